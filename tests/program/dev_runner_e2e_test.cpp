// The developer runner as game developers use it: ROM files, frame limit,
// screenshots, the serial printout, and the save a test ROM writes.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

// The runner sits beside the main program: everything in EMULATOR_PATH before its last '/', plus
// "/emulator-dev". For example, "out/bin/emu" gives "out/bin/emu-dev"-style siblings such as
// "out/bin/emulator-dev".
const std::string kRunner = std::string(EMULATOR_PATH).substr(0, std::string(EMULATOR_PATH).rfind('/')) + "/emulator-dev";

// Each run starts in `dir`, so relative ROM, save and screenshot paths in `args` land in that
// test's own temporary folder. A hung run is ended after 60 s.
test_support::ProcessResult run_runner(const std::vector<std::string>& args, const std::string& dir) {
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(60);
  return test_support::run_process(kRunner, args, options);
}

// Raw bytes, with no text translation. An empty vector leaves a zero-length file, which the
// "empty.gb" case relies on.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every case must exit with code 101 and put its message somewhere in standard error. The sizes
// are chosen around the limits: 3 * 1024 * 1024 = 3145728 bytes for the oversized ROM, and 255
// bytes, one short of the required 256, for the boot ROM.
TEST(DevRunner, BadRomFilesAreRejectedWithAClearMessage) {
  const std::string dir = test_support::make_temp_dir();
  write_file(dir + "/empty.gb", {});
  write_file(dir + "/huge.gb", std::vector<std::uint8_t>(3 * 1024 * 1024, 0));
  write_file(dir + "/boot.bin", std::vector<std::uint8_t>(255, 0));
  std::filesystem::create_directory(dir + "/folder");
  // The FIFO has no writer at all, so a plain blocking open for reading would hang until the 60 s
  // timeout instead of failing.
  ASSERT_EQ(::mkfifo((dir + "/fifo.gb").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--headless", "--rom", "missing.gb"}, "Couldn't open ROM file \"missing.gb\""},
      {{"--headless", "--rom", "empty.gb"}, "ROM file \"empty.gb\" is empty"},
      {{"--headless", "--rom", "huge.gb"}, "ROM file \"huge.gb\" is 3145728 bytes"},
      {{"--headless", "--bootrom", "boot.bin"}, "must be exactly 256"},
      {{"--headless", "--rom", "folder"}, "Couldn't open ROM file \"folder\": Is a directory"},
      {{"--headless", "--bootrom", "folder"},
       "Couldn't open boot ROM file \"folder\": Is a directory"},
      {{"--headless", "--rom", "/dev/zero"},
       "Couldn't open ROM file \"/dev/zero\": Not a regular file"},
      // A FIFO nobody writes to: refused at once, never waited on.
      {{"--headless", "--rom", "fifo.gb"}, "Couldn't open ROM file \"fifo.gb\": Not a regular file"},
      {{"--headless", "--bootrom", "fifo.gb"},
       "Couldn't open boot ROM file \"fifo.gb\": Not a regular file"},
  };
  // Each case is a separate process in the same folder, so one rejection cannot affect the next.
  for (const auto& c : cases) {
    const auto result = run_runner(c.args, dir);
    EXPECT_EQ(result.exit_code, 101) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

// Exit code 2 is expected for all six inputs. The message's upper bound is 2^64 - 1, so the twenty
// nines overflow it. The empty string reaches the runner as an empty argument.
TEST(DevRunner, FrameCountsOtherThanWholePositiveNumbersAreRefusedPlainly) {
  const std::string dir = test_support::make_temp_dir();
  for (const char* frames : {"0", "abc", "-3", "1.5", "", "99999999999999999999"}) {
    const auto result = run_runner({"--headless", "--frames", frames}, dir);
    EXPECT_EQ(result.exit_code, 2) << frames;
    EXPECT_NE(result.err.find("N must be a whole number of frames, from 1 to "
                              "18446744073709551615: " + std::string(frames)),
              std::string::npos)
        << result.err;
  }
}

// --- Whose battery save a run writes ----------------------------------------------

/// Writes 'B' over the first byte of its cartridge RAM, then idles, so the
/// run saves once: the test ROM that once turned the game's VELM into BELM.
std::vector<std::uint8_t> b_writing_rom() {
  // A 32 KiB zero-filled cartridge image. The program is copied to 0x100, where execution begins
  // when the boot ROM is skipped.
  std::vector<std::uint8_t> rom(0x8000, 0x00);
  const std::vector<std::uint8_t> program = {
      0x3E, 0x91, 0xE0, 0x40,        // ld a,$91 ; ldh ($40),a   LCD on: frames count
      0x3E, 0x0A, 0xEA, 0x00, 0x00,  // ld a,$0a ; ld ($0000),a   RAM on
      0x3E, 'B',  0xEA, 0x00, 0xA0,  // ld a,'B' ; ld ($a000),a
      0xAF, 0xEA, 0x00, 0x00,        // xor a ; ld ($0000),a     RAM off: save
      0x18, 0xFE,                    // jr @
  };
  std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  return rom;
}

// The ROM as a string, to compare byte for byte with what read_file returns after a run.
std::string rom_bytes() {
  const auto rom = b_writing_rom();
  return {rom.begin(), rom.end()};
}

// The save name follows the ROM name: its extension is replaced, ".sav" is added when there is
// none, and a ROM already ending in ".sav" gets a second ".sav" so the save never overwrites it.
// --save overrides the derived name.
TEST(DevRunner, ATestRomSavesUnderItsOwnNameNeverIntoTheGamesSave) {
  const std::string game_save = "VELM and the scores";
  const struct {
    const char* name;
    std::string rom;  // relative to the working folder
    std::vector<std::string> extra;
    std::string save;  // where the 'B' must land
  } cases[] = {
      {"beside the ROM", "roms/test.gb", {}, "roms/test.sav"},
      {"no extension", "roms/test", {}, "roms/test.sav"},
      {"ROM named .sav", "roms/test.sav", {}, "roms/test.sav.sav"},
      {"--save", "roms/test.gb", {"--save", "mine.sav"}, "mine.sav"},
  };
  for (const auto& c : cases) {
    const std::string dir = test_support::make_temp_dir();
    std::filesystem::create_directory(dir + "/roms");
    write_file(dir + "/" + c.rom, b_writing_rom());
    // A save beside the working folder's default name must come out of every case unchanged.
    std::ofstream(dir + "/vellumar.sav") << game_save;
    // Skipping the boot ROM lets the program run from the first frame. Ten frames are enough for
    // it to switch RAM off, which triggers the save.
    std::vector<std::string> args = {"--headless", "--skip-bootrom", "--frames", "10",
                                     "--rom", c.rom};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto result = run_runner(args, dir);
    ASSERT_EQ(result.exit_code, 0) << c.name << "\n" << result.err;
    EXPECT_NE(result.out.find("Save written to \"" + c.save + "\"!"), std::string::npos)
        << c.name << "\n" << result.out;
    const std::string saved = test_support::read_file(dir + "/" + c.save);
    // The whole 32 KiB of cartridge RAM is written, not just the byte that changed.
    ASSERT_EQ(saved.size(), 32768u) << c.name;
    EXPECT_EQ(saved[0], 'B') << c.name;
    EXPECT_EQ(test_support::read_file(dir + "/vellumar.sav"), game_save) << c.name;
    EXPECT_EQ(test_support::read_file(dir + "/" + c.rom), rom_bytes()) << c.name << ": ROM intact";
  }
}

// "./test.gb" is a different spelling of the ROM's path. The refusal must come before anything is
// written, so the ROM compares equal afterwards.
TEST(DevRunner, ASaveThatIsTheRomItselfIsRefused) {
  const std::string dir = test_support::make_temp_dir();
  write_file(dir + "/test.gb", b_writing_rom());
  const auto result =
      run_runner({"--headless", "--frames", "10", "--rom", "test.gb", "--save", "./test.gb"}, dir);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("The save file \"./test.gb\" is the ROM file"), std::string::npos)
      << result.err;
  EXPECT_EQ(test_support::read_file(dir + "/test.gb"), rom_bytes());
}

// Without --rom the boot ROM runs on its own. By frame 60 the logo is partly drawn, so at least
// two of the four palette shades must appear, and no other colour may.
TEST(DevRunner, ScreenshotAfterSixtyFramesHoldsOnlyTheFourShades) {
  const std::string dir = test_support::make_temp_dir();
  const auto result = run_runner(
      {"--headless", "--speed", "20", "--frames", "60", "--screenshot", "shot.png"}, dir);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/shot.png").c_str()));
  EXPECT_EQ(image.width, 160u);
  EXPECT_EQ(image.height, 144u);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  const std::set<std::uint32_t> shades = {0xE0F8D0, 0x88C070, 0x346856, 0x081820};
  std::set<std::uint32_t> seen;
  // Each RGB triple is packed as 0xRRGGBB, to match the shade constants above.
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    seen.insert(static_cast<std::uint32_t>(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]));
  }
  for (auto colour : seen) EXPECT_TRUE(shades.count(colour)) << std::hex << colour;
  EXPECT_GE(seen.size(), 2u) << "the boot logo is on screen";
}

// Reads the whole file as bytes. A missing file yields an empty string, which would then fail the
// equality checks.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tests that look at every frame of a stretch take them from one run: each
// must be the picture a run to that frame alone ends with, the first and
// the last of the stretch included. The boot logo moves every few frames.
TEST(DevRunner, ScreenshotsOfAStretchAreTheFramesThatRunsToEachOneEndWith) {
  // A single 40-frame run with --screenshots-from 30 must write stretch.30.png through
  // stretch.40.png, nothing outside that range, and also the plain stretch.png.
  const std::string dir = test_support::make_temp_dir();
  const auto stretch = run_runner({"--headless", "--speed", "100000", "--frames", "40", "--screenshot",
                                   "stretch.png", "--screenshots-from", "30"},
                                  dir);
  ASSERT_EQ(stretch.exit_code, 0) << stretch.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/stretch.29.png"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/stretch.41.png"));
  std::set<std::string> pictures;
  // Eleven separate runs, one for each frame from 30 to 40. Each run's final screenshot must match
  // the same-numbered file from the stretch byte for byte.
  for (int frame = 30; frame <= 40; ++frame) {
    const std::string alone = "alone" + std::to_string(frame) + ".png";
    const auto run = run_runner(
        {"--headless", "--speed", "100000", "--frames", std::to_string(frame), "--screenshot", alone}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string picture = file_bytes(dir + "/stretch." + std::to_string(frame) + ".png");
    EXPECT_EQ(picture, file_bytes(dir + "/" + alone)) << "frame " << frame;
    pictures.insert(picture);
  }
  EXPECT_GT(pictures.size(), 1u) << "the stretch shows the logo moving";
  // The plain screenshot name holds the last frame, the same as a run without a stretch would
  // produce.
  EXPECT_EQ(file_bytes(dir + "/stretch.png"), file_bytes(dir + "/stretch.40.png"));
}

// Each byte is loaded into the serial data register at 0x01, then 0x81 is written to the control
// register at 0x02, which starts a transfer on the internal clock. STOP ends the program.
TEST(DevRunner, SerialLogPrintsWhatTheCartridgeSends) {
  // LD A,'H'; LDH (01),A; LD A,0x81; LDH (02),A; LD A,'I'; LDH (01),A; LD A,0x81; LDH (02),A; STOP
  std::vector<std::uint8_t> rom(0x8000, 0x00);
  const std::vector<std::uint8_t> program = {0x3E, 'H', 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02,
                                             0x3E, 'I', 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02, 0x10};
  std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  const std::string dir = test_support::make_temp_dir();
  write_file(dir + "/hi.gb", rom);
  const auto result = run_runner(
      {"--headless", "--skip-bootrom", "--rom", "hi.gb", "--serial-log", "--verbosity", "none"}, dir);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // With verbosity "none", standard output holds only the serial bytes, with no log lines and no
  // line feed.
  EXPECT_EQ(result.out, "HI");
}

}  // namespace
