/*
 * Serves the boot ROM and game from the byte images StaticRom holds, and moves battery RAM and
 * machine states between memory and files. Battery saves and states are both written through
 * write_save_file, states only as whole replacements. Battery RAM is read with a single read into
 * the caller's buffer. A state file is read through read_state_file, which bounds its size, and
 * then unpack_state checks its bytes. Failures come back as worded text rather than being raised,
 * and state errors carry the state path.
 */
#include "desktop/load_save/static_rom.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cartridge/images.hpp"
#include "desktop/load_save/save_file.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

constexpr std::size_t kCartridgeType = 0x0147;
constexpr std::size_t kColourFlag = 0x0143;

/// A header byte, or 0 when the image is too short to have it.
std::uint8_t header_byte(std::span<const std::uint8_t> image, std::size_t at) {
  // An image too short for the offset logs 00 here; it is neither refused nor read out of range.
  return at < image.size() ? image[at] : 0;
}

/// Copies as much of `image` as fits at the start of `buffer`.
void copy_into(std::span<const std::uint8_t> image, std::span<std::uint8_t> buffer) {
  // A shorter image leaves the rest of the buffer as it was; a longer one is cut to the buffer's
  // size.
  std::copy_n(image.begin(), std::min(image.size(), buffer.size()), buffer.begin());
}

/// Reads a whole state file, refusing one larger than any state can be.
UnpackedState read_state_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const OpenedSave file = open_save_for_reading(path);
  if (file.error) return {std::nullopt, *file.error};
  constexpr std::size_t kChunk = 64 * 1024;
  // Reads 64 KiB at a time until end of file or until the bytes pass the limit, so an oversized
  // file holds at most one chunk beyond the limit in memory.
  while (bytes.size() <= kMaxStateFileSize) {
    const std::size_t done = bytes.size();
    bytes.resize(done + kChunk);
    const ssize_t n = ::read(file.fd, bytes.data() + done, kChunk);
    // The buffer grows for each read and is cut back to what arrived, so a failed or short read
    // leaves only real bytes in it.
    bytes.resize(done + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(file.fd);
      return {std::nullopt, std::strerror(error)};
    }
    if (n == 0) break;
  }
  ::close(file.fd);
  if (bytes.size() > kMaxStateFileSize) {
    return {std::nullopt, fmt::format("it is larger than any state ({} bytes at most)",
                                      kMaxStateFileSize)};
  }
  // Success is an empty refusal. machine stays empty as well, so load_state tests the refusal, not
  // the machine.
  return {};
}

}  // namespace

StaticRom::StaticRom(std::string path)
    : StaticRom(std::move(path), cartridge::boot_rom(), cartridge::game()) {}

void StaticRom::load_bootrom(std::span<std::uint8_t> buffer) const {
  const std::uint8_t colour = header_byte(game_image, kColourFlag);
  logs::log(logs::LogLevel::Debug, "MBC: {:02x}", header_byte(game_image, kCartridgeType));
  logs::log(logs::LogLevel::Debug, "CGB: {:02x}", colour);
  // OR-ing in 0x40 makes both 0x80 and 0xC0 match, and no other value.
  if ((colour | 0x40) == 0xC0) logs::stop("not implemented: CGB Boot rom is not implemented");
  copy_into(boot_image, buffer);
}

void StaticRom::load_rom(std::span<std::uint8_t> buffer) const { copy_into(game_image, buffer); }

std::optional<std::string> StaticRom::load_external_ram(std::span<std::uint8_t> buffer) const {
  const OpenedSave save = open_save_for_reading(save_path);
  if (save.error) return save.error;
  ssize_t n;
  do {
    // One read fills at most the buffer; a save shorter than the buffer leaves the rest of it
    // untouched.
    n = ::read(save.fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    ::close(save.fd);
    return std::strerror(error);
  }
  logs::log(logs::LogLevel::Infos, "Save file loaded from \"{}\"!", save_path);
  ::close(save.fd);
  return std::nullopt;
}

std::optional<std::string> StaticRom::save_external_ram(
    std::span<const std::uint8_t> buffer) const {
  const SaveOutcome outcome = write_save_file(save_path, buffer);
  if (outcome.error) {
    // The driver logs it; the player, who may see no log, is told here.
    if (messages) messages->post("The game's save failed: " + *outcome.error);
    return outcome.error;
  }
  if (outcome.in_place_reason) {
    logs::log(logs::LogLevel::Infos, "Save written in place to \"{}\" ({})", save_path,
              *outcome.in_place_reason);
  } else {
    logs::log(logs::LogLevel::Infos, "Save written to \"{}\"!", save_path);
  }
  return std::nullopt;
}

std::optional<std::string> StaticRom::save_state(std::span<const std::uint8_t> machine) const {
  // Checked at every save: a link made while the program runs counts too.
  for (const GuardedFile& file : guarded) {
    // The guard runs before packing, so a refused state costs no compression and writes nothing.
    if (same_file(state_path, file.path)) {
      return fmt::format("Couldn't save the state to \"{}\": it is {} ({})", state_path,
                         file.what, file.path);
    }
  }
  const std::vector<std::uint8_t> file = pack_state(machine, cartridge_id(game_image));
  // A state can be made again, a torn one cannot be used: never in place.
  const SaveOutcome outcome = write_save_file(state_path, file, Replacement::WholeOnly);
  if (outcome.error) {
    return fmt::format("Couldn't save the state to \"{}\": {}", state_path, *outcome.error);
  }
  if (outcome.in_place_reason) {
    logs::log(logs::LogLevel::Infos, "State saved in place to \"{}\" ({})", state_path,
              *outcome.in_place_reason);
  } else {
    logs::log(logs::LogLevel::Infos, "State saved to \"{}\"", state_path);
  }
  return std::nullopt;
}

UnpackedState StaticRom::load_state() const {
  std::vector<std::uint8_t> bytes;
  UnpackedState read = read_state_file(state_path, bytes);
  // A read refusal is either system text or already begins with "it", so it is used as it is. An
  // unpack refusal begins with a verb such as "is truncated", so it gets "it " added in front.
  if (!read.refusal.empty()) return {std::nullopt, state_refusal(read.refusal)};
  read = unpack_state(bytes, cartridge_id(game_image));
  if (!read.machine) read.refusal = state_refusal("it " + read.refusal);
  return read;
}

bool StaticRom::state_exists() const {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link whose target is missing still counts as
  // existing.
  return ::lstat(state_path.c_str(), &info) == 0;
}

std::string StaticRom::state_refusal(std::string_view reason) const {
  return fmt::format("Couldn't load the state from \"{}\": {}", state_path, reason);
}

}  // namespace desktop
