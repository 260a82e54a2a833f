/*
 * Packs a machine state into the state file's bytes and unpacks it again, with zlib doing both the
 * compression and the CRC-32. StatePacker keeps one deflate stream and one output buffer alive
 * across calls. pack_state makes a packer for a single call. unpack_state checks the whole header
 * through header_refusal before it inflates anything. Every header number is written by put32 and
 * read by get32 at the offsets below, so both sides agree on the layout.
 */
#include "desktop/load_save/state_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "state/machine_fields.hpp"

namespace desktop {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'L', 'M', 'S', 'T', 'A', 'T', 'E'};
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kChecksumAt = 12;
constexpr std::size_t kCheckedFrom = 16;
constexpr std::size_t kCartridgeAt = 16;
constexpr std::size_t kMachineSizeAt = 24;
constexpr std::size_t kPackedSizeAt = 28;
/// Far above any machine state's own size; a larger claim is damage.
constexpr std::uint32_t kMaxMachineSize = 4 * 1024 * 1024;

// Little-endian: 0x01020304 put at offset 8 lands as 04 03 02 01 in bytes 8 to 11, and get32
// reverses it. Both expect all four bytes to be within range.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{in[at + i]} << (8 * i);
  return value;
}

// Starts from zlib's initial CRC value, so the result depends on the given bytes alone.
std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(
      ::crc32_z(::crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

UnpackedState refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

/// The first refusal the header gives, checked in an order that names each
/// fault by what a user did: the wrong file, another version, a cut copy.
std::optional<std::string> header_refusal(std::span<const std::uint8_t> file) {
  if (file.empty()) return "is empty";
  // Only as much of the magic as the file holds is compared, so a three-byte file that begins with
  // the magic is called truncated, not the wrong file.
  const std::size_t magic_seen = std::min(file.size(), kMagic.size());
  if (!std::equal(kMagic.begin(), kMagic.begin() + magic_seen, file.begin())) {
    return "is not a Vellumar state file";
  }
  // The version is read only once its four bytes exist; a shorter file with the right magic goes
  // straight on to the truncation check.
  if (file.size() >= kVersionAt + 4) {
    const std::uint32_t version = get32(file, kVersionAt);
    if (version != state::kStateFormat) {
      return fmt::format(
          "was saved by another version of Vellumar (state format {}; this one reads format {})",
          version, state::kStateFormat);
    }
  }
  if (file.size() < kStateHeaderSize) {
    return fmt::format("is truncated ({} bytes, shorter than its header)", file.size());
  }
  // The packed size in the header fixes the whole length. A claim of 100 packed bytes expects 132,
  // so a 120-byte file is truncated and a 140-byte one has 8 bytes after its end.
  const std::size_t expected = kStateHeaderSize + get32(file, kPackedSizeAt);
  if (file.size() < expected) {
    return fmt::format("is truncated ({} of {} bytes)", file.size(), expected);
  }
  if (file.size() > expected) {
    return fmt::format("is damaged ({} bytes follow its end)", file.size() - expected);
  }
  // The checksum covers everything after itself, from the cartridge id through the packed bytes.
  // It is checked last, once the length is known to be exact.
  if (get32(file, kChecksumAt) != crc_of(file.subspan(kCheckedFrom))) {
    return "is damaged (its checksum does not match)";
  }
  return std::nullopt;
}

}  // namespace

CartridgeId cartridge_id(std::span<const std::uint8_t> image) {
  return {crc_of(image), static_cast<std::uint32_t>(image.size())};
}

struct StatePacker::Compressor {
  z_stream stream{};
  bool ready = false;
  std::vector<std::uint8_t> scratch;
};

StatePacker::StatePacker() : compressor_(std::make_unique<Compressor>()) {
  // Fast rather than small: the rewind ring packs a state six times a second.
  compressor_->ready = ::deflateInit(&compressor_->stream, Z_BEST_SPEED) == Z_OK;
}

StatePacker::~StatePacker() {
  if (compressor_->ready) ::deflateEnd(&compressor_->stream);
}

std::vector<std::uint8_t> StatePacker::pack(std::span<const std::uint8_t> machine,
                                            CartridgeId cartridge) {
  // Compressed into a buffer kept from state to state (a fresh one would be
  // cleared and faulted in each time), then copied out at its packed size.
  // compressBound leaves room for a whole-buffer deflate in one call.
  std::vector<std::uint8_t>& scratch = compressor_->scratch;
  // The buffer only grows, so once the largest state has been packed, no later call reallocates
  // it.
  scratch.resize(std::max<std::size_t>(scratch.size(), ::compressBound(machine.size())));
  z_stream& stream = compressor_->stream;
  std::size_t packed_size = 0;
  // deflateReset clears the previous state's stream. If this path does not run or does not reach
  // the stream's end, packed_size stays zero and compress2 is used below.
  if (compressor_->ready && ::deflateReset(&stream) == Z_OK) {
    stream.next_in = const_cast<Bytef*>(machine.data());
    stream.avail_in = static_cast<uInt>(machine.size());
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    if (::deflate(&stream, Z_FINISH) == Z_STREAM_END) packed_size = stream.total_out;
  }
  if (packed_size == 0) {
    uLongf size = static_cast<uLongf>(scratch.size());
    ::compress2(scratch.data(), &size, machine.data(), machine.size(), Z_BEST_SPEED);
    packed_size = size;
  }
  std::vector<std::uint8_t> file(kStateHeaderSize + packed_size);
  std::copy_n(scratch.begin(), packed_size, file.begin() + kStateHeaderSize);
  // The header is filled in after the packed bytes are copied, and the checksum after every other
  // field, because it covers the cartridge id and both sizes as well as the payload.
  std::copy(kMagic.begin(), kMagic.end(), file.begin());
  put32(file, kVersionAt, state::kStateFormat);
  put32(file, kCartridgeAt, cartridge.crc);
  put32(file, kCartridgeAt + 4, cartridge.size);
  put32(file, kMachineSizeAt, static_cast<std::uint32_t>(machine.size()));
  put32(file, kPackedSizeAt, static_cast<std::uint32_t>(packed_size));
  put32(file, kChecksumAt, crc_of(std::span(file).subspan(kCheckedFrom)));
  return file;
}

std::vector<std::uint8_t> pack_state(std::span<const std::uint8_t> machine,
                                     CartridgeId cartridge) {
  return StatePacker().pack(machine, cartridge);
}

UnpackedState unpack_state(std::span<const std::uint8_t> file, CartridgeId cartridge) {
  if (auto refusal = header_refusal(file)) return refused(*refusal);
  // The cartridge is compared only after the header passes, so a damaged or other-version file is
  // named as such before it could be called foreign.
  if (CartridgeId{get32(file, kCartridgeAt), get32(file, kCartridgeAt + 4)} != cartridge) {
    return refused("was saved from another cartridge");
  }
  const std::uint32_t machine_size = get32(file, kMachineSizeAt);
  // The size is capped before the buffer is allocated, so a damaged size field cannot ask for an
  // enormous allocation.
  if (machine_size > kMaxMachineSize) return refused("is damaged (its size is impossible)");
  std::vector<std::uint8_t> machine(machine_size);
  uLongf unpacked = machine_size;
  const auto packed = file.subspan(kStateHeaderSize);
  const int result = ::uncompress(machine.data(), &unpacked, packed.data(), packed.size());
  // The inflated output must fill the buffer exactly: more output than machine_size makes
  // uncompress fail, and less leaves unpacked below it.
  if (result != Z_OK || unpacked != machine_size) {
    return refused("is damaged (its machine does not unpack)");
  }
  return {std::move(machine), {}};
}

}  // namespace desktop
