// Save files of any length and content: loading fills the start of the
// battery RAM with the file and leaves the rest alone; saving it again and
// loading that back gives the same 32,768 bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "desktop/load_save/static_rom.hpp"
#include "fuzz_support.hpp"
#include "logs/logs.hpp"
#include "state/memory.hpp"

namespace {

using Ram = std::array<std::uint8_t, state::kExternalRamSize>;

/// A directory of our own for the round trip, on a memory file system when
/// there is one; removed with its file when the fuzzer ends.
struct ScratchDir {
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/vellumar-fuzz-XXXXXX"
                                                    : "/tmp/vellumar-fuzz-XXXXXX";
  ScratchDir() {
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
  }
  ~ScratchDir() {
    ::unlink((dir + "/vellumar.sav").c_str());
    ::rmdir(dir.c_str());
  }
};

const std::string& scratch_dir() {
  static const ScratchDir scratch;
  return scratch.dir;
}

void check_round_trip(const Ram& ram) {
  const desktop::StaticRom storage(scratch_dir() + "/vellumar.sav");
  FUZZ_CHECK(!storage.save_external_ram(ram));
  struct stat info {};
  FUZZ_CHECK(::stat(storage.save_path.c_str(), &info) == 0);
  FUZZ_CHECK(info.st_size == static_cast<off_t>(state::kExternalRamSize));
  auto again = std::make_unique<Ram>();
  FUZZ_CHECK(!storage.load_external_ram(*again));
  FUZZ_CHECK(*again == ram);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logs::set_log_level("none");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::MemoryFile file(std::span(data, size));
  const desktop::StaticRom storage(file.path());
  auto ram = std::make_unique<Ram>();
  ram->fill(0xA5);
  FUZZ_CHECK(!storage.load_external_ram(*ram));
  const std::size_t loaded = std::min(size, ram->size());
  FUZZ_CHECK(std::equal(data, data + loaded, ram->begin()));
  FUZZ_CHECK(std::all_of(ram->begin() + static_cast<std::ptrdiff_t>(loaded), ram->end(),
                         [](std::uint8_t b) { return b == 0xA5; }));
  check_round_trip(*ram);
  return 0;
}
