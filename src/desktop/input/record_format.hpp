#pragma once
// The input record file: a bare sequence of 18-byte records, each a 16-byte
// little-endian cycle stamp followed by the action and direction bytes. The
// recorder, the replay and the record tool share these pieces. Files are used
// through plain descriptors so a written record is in the file at once, with no
// buffer that a stop or a kill could lose.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/types.hpp"

namespace desktop {

inline constexpr std::size_t kStampBytes = 16;
inline constexpr std::size_t kRecordBytes = kStampBytes + 2;

using StampBytes = std::array<std::uint8_t, kStampBytes>;

StampBytes encode_stamp(io::u128 cycle);
io::u128 decode_stamp(std::span<const std::uint8_t, kStampBytes> bytes);

struct InputRecord {
  io::u128 cycle = 0;
  std::uint8_t action = 0xFF;
  std::uint8_t direction = 0xFF;
  bool operator==(const InputRecord&) const = default;
};

/// The whole records of a file's contents and what follows the last of them.
struct DecodedRecords {
  std::vector<InputRecord> records;
  std::size_t trailing_bytes = 0;
};

DecodedRecords decode_records(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_records(std::span<const InputRecord> records);

/// An open file descriptor, closed when released; -1 when none is held.
struct FileDescriptor {
  int fd = -1;

  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
};

enum class ReadOutcome { Complete, EndOfFile, Failed };

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Complete;
  std::size_t bytes_read = 0;
  int error = 0;  // errno when Failed
};

/// Reads until `buffer` is full, the file ends or a read fails.
ReadResult read_exact(int fd, std::span<std::uint8_t> buffer);

/// A file read in blocks. A replay takes a record in two small pieces, at
/// every instruction while stamps are due; a system call per piece would cost
/// far more than the instruction.
struct BlockReader {
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  FileDescriptor file;
  std::vector<std::uint8_t> block;
  std::size_t next = 0;    // first byte of `block` not yet handed out
  std::size_t filled = 0;  // bytes of `block` read from the file

  explicit BlockReader(FileDescriptor opened);
  /// As read_exact on the file: until `buffer` is full, the file ends or a read fails.
  ReadResult read_exact(std::span<std::uint8_t> buffer);

 private:
  /// Reads the next block; the byte count, 0 at the end of the file, or -errno.
  long refill();
};

/// Writes all of `bytes`; returns 0 or the errno of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes);

/// The system's text for an errno value.
std::string error_text(int error);

}  // namespace desktop
