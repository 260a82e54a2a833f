/*
 * Encodes and decodes the fixed-size input records, and wraps the raw descriptor calls used for
 * them. Each read or write loop retries after EINTR. Short results report how many bytes did
 * arrive, so a caller can tell a torn record from a clean end.
 */
#include "desktop/input/record_format.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace desktop {

StampBytes encode_stamp(io::u128 cycle) {
  StampBytes bytes{};
  for (std::size_t i = 0; i < kStampBytes; ++i) {
    // The stamp is little-endian: byte i holds bits 8i to 8i+7. So cycle 0x0102 gives 0x02, 0x01
    // and fourteen zero bytes.
    bytes[i] = static_cast<std::uint8_t>(cycle >> (8 * i));
  }
  return bytes;
}

io::u128 decode_stamp(std::span<const std::uint8_t, kStampBytes> bytes) {
  io::u128 cycle = 0;
  // Walks from the most significant byte down, shifting the total left by one byte at each step;
  // this is the inverse of encode_stamp.
  for (std::size_t i = kStampBytes; i-- > 0;) cycle = (cycle << 8) | bytes[i];
  return cycle;
}

DecodedRecords decode_records(std::span<const std::uint8_t> bytes) {
  DecodedRecords decoded;
  while (bytes.size() >= kRecordBytes) {
    InputRecord record;
    record.cycle = decode_stamp(bytes.first<kStampBytes>());
    record.action = bytes[kStampBytes];
    record.direction = bytes[kStampBytes + 1];
    decoded.records.push_back(record);
    bytes = bytes.subspan(kRecordBytes);
  }
  // A torn tail is not decoded: 40 bytes give two records and 4 trailing bytes.
  decoded.trailing_bytes = bytes.size();
  return decoded;
}

std::vector<std::uint8_t> encode_records(std::span<const InputRecord> records) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(records.size() * kRecordBytes);
  for (const InputRecord& record : records) {
    const StampBytes stamp = encode_stamp(record.cycle);
    bytes.insert(bytes.end(), stamp.begin(), stamp.end());
    bytes.push_back(record.action);
    bytes.push_back(record.direction);
  }
  return bytes;
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd(std::exchange(other.fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check, a self-move would close the descriptor it keeps.
  if (this == &other) return *this;
  if (fd >= 0) ::close(fd);
  fd = std::exchange(other.fd, -1);
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

ReadResult read_exact(int fd, std::span<std::uint8_t> buffer) {
  ReadResult result;
  while (result.bytes_read < buffer.size()) {
    const ssize_t got =
        ::read(fd, buffer.data() + result.bytes_read, buffer.size() - result.bytes_read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {ReadOutcome::Failed, result.bytes_read, errno};
    // A zero-byte read means the file ended; bytes_read tells how much of the buffer was filled.
    if (got == 0) return {ReadOutcome::EndOfFile, result.bytes_read, 0};
    result.bytes_read += static_cast<std::size_t>(got);
  }
  return result;
}

BlockReader::BlockReader(FileDescriptor opened)
    : file(std::move(opened)), block(kBlockBytes) {}

ReadResult BlockReader::read_exact(std::span<std::uint8_t> buffer) {
  ReadResult result;
  while (result.bytes_read < buffer.size()) {
    // Copies from the current block and refills only once it is spent, so one system call serves
    // many small reads.
    if (next == filled) {
      const long got = refill();
      // refill returns -errno, which is turned back into a positive errno here.
      if (got < 0) return {ReadOutcome::Failed, result.bytes_read, static_cast<int>(-got)};
      if (got == 0) return {ReadOutcome::EndOfFile, result.bytes_read, 0};
    }
    const std::size_t count = std::min(filled - next, buffer.size() - result.bytes_read);
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(next), count,
                buffer.begin() + static_cast<std::ptrdiff_t>(result.bytes_read));
    next += count;
    result.bytes_read += count;
  }
  return result;
}

long BlockReader::refill() {
  // Reset first, so a failed or empty read leaves no stale bytes to hand out.
  next = 0;
  filled = 0;
  while (true) {
    const ssize_t got = ::read(file.fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -errno;
    filled = static_cast<std::size_t>(got);
    return got;
  }
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A write that makes no progress would repeat forever; a full disk is
    // the usual cause.
    if (written == 0) return ENOSPC;
    // After a short write, the loop resumes with the bytes not yet written.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string error_text(int error) { return std::system_category().message(error); }

}  // namespace desktop
