// The battery save under faults tried for real: saves killed at random
// moments, and a disk that fills up during a save. The save file must always
// be exactly a whole old or a whole new 32,768 bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/load_save/static_rom.hpp"
#include "support/process.hpp"

namespace {

using test_support::make_temp_dir;
using test_support::read_file;

constexpr std::size_t kSaveBytes = 32768;
using Ram = std::array<std::uint8_t, kSaveBytes>;

/// Save number `generation`: the number in the first four bytes, then bytes
/// that depend on it and on their place, so a mix of two saves shows.
Ram generation_bytes(std::uint32_t generation) {
  Ram ram;
  for (std::size_t i = 0; i < ram.size(); ++i) {
    ram[i] = static_cast<std::uint8_t>(i < 4 ? generation >> (8 * i) : generation * 131 + i * 7);
  }
  return ram;
}

/// The generation a whole save holds, or -1 for anything else.
long generation_in(const std::string& file) {
  if (file.size() != kSaveBytes) return -1;
  std::uint32_t generation = 0;
  for (int i = 3; i >= 0; --i) generation = generation << 8 | static_cast<std::uint8_t>(file[i]);
  const Ram expected = generation_bytes(generation);
  if (!std::equal(expected.begin(), expected.end(), file.begin(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return -1;
  }
  return generation;
}

/// In a child: saves generations from `first` on, forever, reporting each
/// finished one on `done_fd`. Never returns.
[[noreturn]] void save_forever(const std::string& path, std::uint32_t first, int done_fd) {
  const desktop::StaticRom storage(path);
  for (std::uint32_t generation = first;; ++generation) {
    const Ram ram = generation_bytes(generation);
    if (storage.save_external_ram(ram)) _exit(3);
    if (::write(done_fd, &generation, sizeof generation) != sizeof generation) _exit(4);
  }
}

/// The last generation the child reported finished, if any.
std::optional<std::uint32_t> last_reported(int fd) {
  std::optional<std::uint32_t> last;
  std::uint32_t generation;
  while (::read(fd, &generation, sizeof generation) == sizeof generation) last = generation;
  return last;
}

/// How long one save takes here, so the kills can be spread over a few of them.
std::chrono::microseconds time_of_one_save(const std::string& path) {
  const desktop::StaticRom storage(path);
  const Ram ram = generation_bytes(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(storage.save_external_ram(ram));
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start) / 5;
}

TEST(FaultSave, KilledSavesLeaveExactlyTheOldOrTheNewFile) {
  const std::string path = make_temp_dir() + "/vellumar.sav";
  const auto one_save = time_of_one_save(path);
  std::uint32_t old_generation = 0;
  std::mt19937 random(20261216);
  // Kills land before, inside and between the first few saves of each child.
  std::uniform_int_distribution<long> delay_us(0, 3 * one_save.count() + 200);
  int rounds_with_saves = 0;
  int rounds_without = 0;
  for (int round = 0; round < 1000; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      save_forever(path, old_generation + 1, done[1]);
    }
    ::close(done[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed to save: " << WEXITSTATUS(status);
    const auto reported = last_reported(done[0]);
    ::close(done[0]);

    // The last finished save, or the one after it if its rename got through
    // before the kill but its report did not.
    const std::uint32_t old_one = reported.value_or(old_generation);
    const long found = generation_in(read_file(path));
    ASSERT_TRUE(found == old_one || found == old_one + 1)
        << "round " << round << ": found generation " << found << ", expected " << old_one
        << " or " << old_one + 1;
    (reported ? rounds_with_saves : rounds_without) += 1;
    old_generation = static_cast<std::uint32_t>(found);
  }
  // Both kinds of kill happened: inside a child's first save, and after some.
  // How often each happens depends on the machine's load, so only a floor.
  EXPECT_GT(rounds_with_saves, 10);
  EXPECT_GT(rounds_without, 10);
}

// --- Through the program --------------------------------------------------

const std::string kRunner =
    std::string(EMULATOR_PATH).substr(0, std::string(EMULATOR_PATH).rfind('/')) + "/emulator-dev";

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A cartridge that saves without pause: it takes its generation from the
/// save, then forever fills RAM bank 0 with the next generation and disables
/// the RAM, which makes the program write the save file at its next slice.
std::string saving_cartridge() {
  std::string rom(0x8000, '\0');
  const std::vector<std::uint8_t> program = {
      0x31, 0xFE, 0xFF,              //       ld sp,$fffe
      0x3E, 0x0A, 0xEA, 0x00, 0x00,  //       ld a,$0a ; ld ($0000),a   RAM on
      0xFA, 0x00, 0xA0, 0x47,        //       ld a,($a000) ; ld b,a
      0x04,                          // next: inc b
      0x3E, 0x0A, 0xEA, 0x00, 0x00,  //       ld a,$0a ; ld ($0000),a
      0x21, 0x00, 0xA0,              //       ld hl,$a000
      0x11, 0x00, 0x20,              //       ld de,$2000
      0x78, 0x22, 0x1B,              // fill: ld a,b ; ld (hl+),a ; dec de
      0x7A, 0xB3, 0x20, 0xF9,        //       ld a,d ; or e ; jr nz,fill
      0xAF, 0xEA, 0x00, 0x00,        //       xor a ; ld ($0000),a     RAM off: save
      0x11, 0x00, 0x10,              //       ld de,$1000   stay off a while, so that
      0x1B, 0x7A, 0xB3, 0x20, 0xFB,  // wait: dec de ; ld a,d ; or e ; jr nz,wait
      0x18, 0xDF,                    //       jr next       a slice starts meanwhile
  };
  std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  return rom;
}

/// Bank 0 all one generation, the other banks as loaded (zero): its generation, else -1.
int cartridge_generation(const std::string& file) {
  if (file.size() != kSaveBytes) return -1;
  const char generation = file[0];
  for (std::size_t i = 0; i < kSaveBytes; ++i) {
    if (file[i] != (i < 0x2000 ? generation : '\0')) return -1;
  }
  return static_cast<std::uint8_t>(generation);
}

TEST(FaultSave, TheProgramKilledWhileSavingLeavesAWholeSave) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/saving.gb", saving_cartridge());
  std::mt19937 random(7);
  // Long enough for a start and a few saves in a sanitizer build.
  std::uniform_int_distribution<int> lifetime_ms(400, 1500);
  int generation = 0;
  int changes = 0;
  for (int round = 0; round < 12; ++round) {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    // The run never ends by itself: the timeout is the kill.
    options.timeout = std::chrono::milliseconds(lifetime_ms(random));
    const auto result = test_support::run_process(
        kRunner, {"--headless", "--skip-bootrom", "--speed", "5", "--verbosity", "errors",
                  "--rom", "saving.gb"},
        options);
    ASSERT_TRUE(result.timed_out) << result.err;
    const std::string file = read_file(dir + "/vellumar.sav");
    if (file.empty() && changes == 0) continue;  // killed before its first save
    const int found = cartridge_generation(file);
    ASSERT_GE(found, 0) << "round " << round << ": not a whole save";
    // Generations wrap at 256; a run saves far fewer than 128 times, forward.
    EXPECT_LT((found - generation + 256) % 256, 128) << "round " << round;
    changes += found != generation;
    generation = found;
  }
  EXPECT_GT(changes, 3) << "the runs should have saved";
}

// --- A disk that fills up during a save ----------------------------------

/// Runs the game in `dir` over an old save through `shell`, a command prefix
/// that sets up the fault; the save must fail with `error` and leave the old
/// file as it was, with no temporary file behind.
void expect_failed_save_keeps_the_old_one(const std::string& dir, const std::string& shell,
                                          const std::string& error) {
  const std::string old_save(kSaveBytes, '\x5A');
  write_file(dir + "/vellumar.sav", old_save);
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(120);
  const auto result = test_support::run_process(
      "/bin/sh",
      {"-c", shell + " exec \"$0\" \"$@\"", kRunner, "--headless", "--skip-bootrom", "--speed",
       "50", "--frames", "120"},
      options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("[Error] Failed to save external RAM (" + error + ")"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(dir + "/vellumar.sav"), old_save);
  struct stat info {};
  EXPECT_NE(::stat((dir + "/vellumar.sav.tmp").c_str(), &info), 0) << "temporary file left";
}

/// A small memory file system mounted over a fresh directory while it lives.
struct SmallTmpfs {
  std::string dir = make_temp_dir();
  bool mounted = false;
  explicit SmallTmpfs(const char* size) {
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
  }
  ~SmallTmpfs() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST(FaultSave, AFullDiskKeepsTheOldSave) {
  // Room for the old save and a quarter of the new one.
  const SmallTmpfs disk("size=40k");
  if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  expect_failed_save_keeps_the_old_one(disk.dir, "", "No space left on device");
}

TEST(FaultSave, AFileSizeLimitKeepsTheOldSave) {
  // The same fault without privileges: files may not grow past 8 KiB (16
  // blocks; 16 KiB for shells that count in kilobytes), and the signal that
  // would end the program is ignored, so the write fails instead.
  expect_failed_save_keeps_the_old_one(make_temp_dir(), "ulimit -f 16 && trap '' XFSZ &&",
                                       "File too large");
}

}  // namespace
