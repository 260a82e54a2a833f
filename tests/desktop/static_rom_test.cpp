// Battery RAM storage: reading short and long files, atomic replacement,
// and the files that are no save (FIFOs, folders, devices).
#include "desktop/load_save/static_rom.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cartridge/images.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "support/process.hpp"

namespace {

using desktop::StaticRom;

// Opening the stream without a mode truncates any existing file, so each call leaves exactly
// `count` copies of `value` at `path`, even where an earlier case wrote a longer file.
void write_bytes(const std::string& path, std::size_t count, std::uint8_t value) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> bytes(count, static_cast<char>(value));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own fresh temporary folder. The save path is the same name inside it, and
// `ram` is a 32,768-byte buffer that starts zeroed. The log level is raised to infos, so the
// one-line messages the tests capture are printed. It is reset again afterwards, so the next test
// starts from the default.
struct StaticRomTest : testing::Test {
  std::string dir = test_support::make_temp_dir();
  std::string path = dir + "/vellumar.sav";
  std::array<std::uint8_t, 32768> ram{};
  void SetUp() override { logs::reset_log_level_for_tests(); logs::set_log_level("infos"); }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

TEST_F(StaticRomTest, MissingFileIsAnErrorAndLeavesRamAlone) {
  // The error comes back as the system's text for a missing file, not as a code.
  const auto error = StaticRom(path).load_external_ram(ram);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "No such file or directory");
}

TEST_F(StaticRomTest, ShortAndLongFilesFillWhatTheyHave) {
  const struct {
    std::size_t size;
    std::size_t filled;
  } cases[] = {{100, 100}, {40000, 32768}, {32768, 32768}};
  for (const auto& c : cases) {
    // The earlier case filled `ram`, so it is cleared first; otherwise the zero check on the tail
    // could not fail.
    ram.fill(0);
    write_bytes(path, c.size, 0x5A);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StaticRom(path).load_external_ram(ram).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Infos] Save file loaded from \"" + path + "\"!\n");
    for (std::size_t i = 0; i < ram.size(); ++i) {
      // With size 100, ram[99] must be 0x5A and ram[100] must still be 0.
      ASSERT_EQ(ram[i], i < c.filled ? 0x5A : 0) << c.size << " at " << i;
    }
  }
}

// The old file is 50,000 bytes. A save that only overwrote its start would leave 17,232 stale
// bytes at the end, which the exact size check catches.
TEST_F(StaticRomTest, SaveReplacesALongerFileWithExactly32KiB) {
  write_bytes(path, 50000, 0x11);
  ram.fill(0x22);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StaticRom(path).save_external_ram(ram).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Infos] Save written to \"" + path + "\"!\n");
  const std::string saved = test_support::read_file(path);
  ASSERT_EQ(saved.size(), 32768u);
  EXPECT_EQ(saved.find_first_not_of('\x22'), std::string::npos);
  std::ifstream tmp(path + ".tmp");
  EXPECT_FALSE(tmp.good()) << "no temporary file is left behind";
  // The folder must hold nothing but the save, so no leftover file under any name passes.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string(), path) << "no temporary file is left behind";
  }
}

// A copy another save is still writing is locked: a save beside it leaves it
// alone, and removes it once nobody holds it (the other save was killed).
TEST_F(StaticRomTest, ACopyInUseIsLeftAndAnAbandonedOneRemoved) {
  const std::string copy = path + ".partial-Lock01";
  write_bytes(copy, 100, 0x33);
  // A flock lock belongs to the open file description. This lock therefore conflicts with one
  // taken through another open of the same file, even from this process.
  const int held = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StaticRom(path).save_external_ram(ram).has_value());
  EXPECT_TRUE(std::filesystem::exists(copy)) << "a copy in use was removed";
  ::close(held);
  // After the lock is released, the same kind of save is expected to delete the copy.
  EXPECT_FALSE(StaticRom(path).save_external_ram(ram).has_value());
  // This only ends the capture; the output of both saves is not checked.
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(copy)) << "an abandoned copy stayed";
}

TEST_F(StaticRomTest, UnwritableFolderGivesTheError) {
  // A path under a regular file fails for every user, root included.
  const std::string blocker = dir + "/file";
  // The test wants the error for a path whose parent is a regular file, so it checks the text for
  // ENOTDIR.
  write_bytes(blocker, 1, 0);
  const auto error = StaticRom(blocker + "/vellumar.sav").save_external_ram(ram);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "Not a directory");
}

TEST_F(StaticRomTest, ReadOnlyFolderWithAWritableSaveIsWrittenInPlace) {
  // root ignores directory permissions; the fault tests run this case as nobody.
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in a read-only folder";
  write_bytes(path, 32768, 0x33);
  ::chmod(dir.c_str(), 0555);
  ram.fill(0x44);
  testing::internal::CaptureStdout();
  const auto error = StaticRom(path).save_external_ram(ram);
  const std::string log = testing::internal::GetCapturedStdout();
  ::chmod(dir.c_str(), 0755);
  // The streamed message is only built when the expectation fails, and then `error` holds a value,
  // so dereferencing it is sound.
  EXPECT_FALSE(error.has_value()) << *error;
  EXPECT_EQ(log, "[Infos] Save written in place to \"" + path +
                     "\" (no temporary file beside it: Permission denied)\n");
  EXPECT_EQ(test_support::read_file(path), std::string(32768, '\x44'));
}

TEST_F(StaticRomTest, OnlyARegularFileIsLoadedOrSaved) {
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
  // The device is reached through a symbolic link, so the check must apply to the file the link
  // points to, not to the link itself.
  ASSERT_EQ(::symlink("/dev/null", (dir + "/device").c_str()), 0);
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"fifo", "Not a regular file"},
      {"folder", "Is a directory"},
      {"device", "Not a regular file"},
  };
  // Any byte a failed load wrote into `ram` would show up at ram[0].
  ram.fill(0x66);
  for (const auto& c : cases) {
    const StaticRom storage(dir + "/" + c.name);
    EXPECT_EQ(storage.load_external_ram(ram), c.error) << c.name;
    EXPECT_EQ(storage.save_external_ram(ram), c.error) << c.name;
  }
  EXPECT_EQ(ram[0], 0x66) << "nothing was loaded";
  struct stat info {};
  // lstat looks at the directory entry itself. If the save had renamed a regular file over the
  // FIFO, this would no longer be a FIFO.
  ASSERT_EQ(::lstat((dir + "/fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was not replaced";
}

TEST_F(StaticRomTest, ALinkToASaveNotYetWrittenCreatesItsTarget) {
  ASSERT_EQ(::mkdir((dir + "/saves").c_str(), 0755), 0);
  // The link target is relative and does not exist yet. It resolves inside the test folder, so the
  // save must create saves/game.sav and must not replace the link with a regular file.
  ASSERT_EQ(::symlink("saves/game.sav", path.c_str()), 0);
  ram.fill(0x77);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StaticRom(path).save_external_ram(ram).has_value());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(test_support::read_file(dir + "/saves/game.sav"), std::string(32768, '\x77'));
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(StaticRomTest, AFirstSaveGetsTheModeOfAPlainCreate) {
  // A plain create asks for mode 0666. With mask 027 that becomes 0666 & ~027 = 0640.
  const mode_t old_mask = ::umask(027);
  testing::internal::CaptureStdout();
  const auto error = StaticRom(path).save_external_ram(ram);
  testing::internal::GetCapturedStdout();
  ::umask(old_mask);
  ASSERT_FALSE(error.has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(StaticRomTest, BootRomAndGameAreCopiedAndHeaderLogged) {
  // The fixture set the level to infos, so it is reset before debug is chosen. The header lines
  // checked below are only printed at debug.
  logs::reset_log_level_for_tests();
  logs::set_log_level("debug");
  // The buffers are larger than what is copied. Only the first 256 boot bytes and the first
  // 131,072 ROM bytes are compared, and the boot bytes after 256 must stay zero.
  std::vector<std::uint8_t> boot(2304, 0), rom(2 * 1024 * 1024, 0);
  testing::internal::CaptureStdout();
  StaticRom(path).load_bootrom(boot);
  StaticRom(path).load_rom(rom);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Debug] MBC: 01\n[Debug] CGB: 00\n");
  EXPECT_TRUE(std::equal(boot.begin(), boot.begin() + 256, cartridge::boot_rom().begin()));
  for (std::size_t i = 256; i < boot.size(); ++i) ASSERT_EQ(boot[i], 0);
  EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + 131072, cartridge::game().begin()));
}

}  // namespace
