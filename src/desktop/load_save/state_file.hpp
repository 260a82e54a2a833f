#pragma once
// The state file: a machine state wrapped for keeping. A fixed 32-byte header,
// all numbers little-endian, then the machine's bytes compressed with zlib:
//
//   0  8  "VLMSTATE"
//   8  4  format version (machine_fields.hpp: kStateFormat)
//  12  4  CRC-32 of every byte from offset 16 to the end of the file
//  16  4  CRC-32 of the cartridge image the state belongs to
//  20  4  size of that cartridge image
//  24  4  size of the machine's bytes
//  28  4  size of the compressed bytes that follow
//
// Magic, version and checksum stay where they are in every later version, so
// a state from another version is always named as such. The rewind ring keeps
// its states in the same form.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desktop {

inline constexpr std::size_t kStateHeaderSize = 32;
/// Far above any machine state (about 160 KiB): a larger file is refused unread.
inline constexpr std::size_t kMaxStateFileSize = 8 * 1024 * 1024;

/// Which cartridge a state belongs to.
struct CartridgeId {
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  bool operator==(const CartridgeId&) const = default;
};

CartridgeId cartridge_id(std::span<const std::uint8_t> image);

/// The state file's bytes for a machine state of `cartridge`.
std::vector<std::uint8_t> pack_state(std::span<const std::uint8_t> machine, CartridgeId cartridge);

/// pack_state for one who packs again and again (the rewind ring, six times
/// a second): the compressor is made once, not for every state, which costs
/// more than compressing one.
class StatePacker {
 public:
  StatePacker();
  ~StatePacker();
  StatePacker(const StatePacker&) = delete;
  StatePacker& operator=(const StatePacker&) = delete;

  /// The same bytes as pack_state.
  std::vector<std::uint8_t> pack(std::span<const std::uint8_t> machine, CartridgeId cartridge);

 private:
  struct Compressor;
  std::unique_ptr<Compressor> compressor_;
};

/// The machine's bytes out of a state file, or why the file is refused, worded
/// to follow "it": "is truncated", "was saved from another cartridge" ...
struct UnpackedState {
  std::optional<std::vector<std::uint8_t>> machine;
  std::string refusal;
};
UnpackedState unpack_state(std::span<const std::uint8_t> file, CartridgeId cartridge);

}  // namespace desktop
