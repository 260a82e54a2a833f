#pragma once
// Pieces every fuzz target shares: fuzz bytes as a file the code under test can
// open by path, and a reader that takes fields off the front of the input.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <fmt/format.h>

namespace fuzz {

/// An anonymous in-memory file holding the given bytes, reachable by path
/// while it lives; no disk is touched, so runs are fast and leave nothing.
struct MemoryFile {
  int fd = -1;

  explicit MemoryFile(std::span<const std::uint8_t> bytes) {
    fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  /// A path that opens the file afresh, at offset 0.
  std::string path() const { return fmt::format("/proc/self/fd/{}", fd); }
};

/// Takes bytes off the front of the fuzz input; past the end every read is 0.
struct ByteReader {
  std::span<const std::uint8_t> rest;

  bool empty() const { return rest.empty(); }

  std::uint8_t byte() {
    if (rest.empty()) return 0;
    const std::uint8_t b = rest.front();
    rest = rest.subspan(1);
    return b;
  }

  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
};

/// A broken promise of the code under test: libFuzzer records the input.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      fmt::print(stderr, "check failed at {}:{}: {}\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                  \
    }                                                                                \
  } while (false)

}  // namespace fuzz
