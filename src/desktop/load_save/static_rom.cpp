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

/// A header byte, or 0 when the image is too short to have it.
std::uint8_t header_byte(std::span<const std::uint8_t> image, std::size_t at) {
  return at < image.size() ? image[at] : 0;
}

/// Copies as much of `image` as fits at the start of `buffer`.
void copy_into(std::span<const std::uint8_t> image, std::span<std::uint8_t> buffer) {
  std::copy_n(image.begin(), std::min(image.size(), buffer.size()), buffer.begin());
}

}  // namespace

StaticRom::StaticRom(std::string path)
    : StaticRom(std::move(path), cartridge::boot_rom(), cartridge::game()) {}

void StaticRom::load_bootrom(std::span<std::uint8_t> buffer) const {
  const std::uint8_t colour = header_byte(game_image, kColourFlag);
  logs::log(logs::LogLevel::Debug, "MBC: {:02x}", header_byte(game_image, kCartridgeType));
  logs::log(logs::LogLevel::Debug, "CGB: {:02x}", colour);
  if ((colour | 0x40) == 0xC0) logs::stop("not implemented: CGB Boot rom is not implemented");
  copy_into(boot_image, buffer);
}

void StaticRom::load_rom(std::span<std::uint8_t> buffer) const { copy_into(game_image, buffer); }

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
