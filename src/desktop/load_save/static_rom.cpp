#include "desktop/load_save/static_rom.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cartridge/images.hpp"

namespace desktop {
namespace {

constexpr std::size_t kCartridgeType = 0x0147;
constexpr std::size_t kColourFlag = 0x0143;

std::string system_error_text(int error) { return std::strerror(error); }

/// Writes all of `data`; false with errno set on failure.
bool write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void StaticRom::load_bootrom(std::span<std::uint8_t> buffer) const {
  const auto game = cartridge::game();
  logs::log(logs::LogLevel::Debug, "MBC: {:02x}", game[kCartridgeType]);
  logs::log(logs::LogLevel::Debug, "CGB: {:02x}", game[kColourFlag]);
  if ((game[kColourFlag] | 0x40) == 0xC0) {
    logs::stop("not implemented: CGB Boot rom is not implemented");
  }
  const auto boot = cartridge::boot_rom();
  std::copy(boot.begin(), boot.end(), buffer.begin());
}

void StaticRom::load_rom(std::span<std::uint8_t> buffer) const {
  const auto game = cartridge::game();
  std::copy(game.begin(), game.end(), buffer.begin());
}

std::optional<std::string> StaticRom::load_external_ram(std::span<std::uint8_t> buffer) const {
  const int fd = ::open(save_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error_text(errno);
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    ::close(fd);
    return system_error_text(error);
  }
  logs::log(logs::LogLevel::Infos, "Save file loaded from \"{}\"!", save_path);
  ::close(fd);
  return std::nullopt;
}

std::optional<std::string> StaticRom::save_external_ram(
    std::span<const std::uint8_t> buffer) const {
  const std::string temporary = save_path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return system_error_text(errno);
  if (!write_all(fd, buffer) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return system_error_text(error);
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), save_path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return system_error_text(error);
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const int dir = ::open(directory_of(save_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  logs::log(logs::LogLevel::Infos, "Save written to \"{}\"!", save_path);
  return std::nullopt;
}

}  // namespace desktop
