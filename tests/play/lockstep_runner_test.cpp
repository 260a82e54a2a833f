// The developer runner with the event-driven driver and with
// --reference-driver, headless on the same input: the same log lines, the
// same last picture, sound samples, battery save and state dump. Each run
// ends by itself (the game's POWER OFF, a cartridge's STOP), so where it ends
// does not hang on the wall clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"

namespace {

using test_support::InputScript;

/// What one run leaves behind.
struct Run {
  std::vector<std::string> lines;
  std::string picture, samples, save, state;
};

/// Log lines without their wall-clock figures: a halt's line keeps its count.
std::vector<std::string> comparable_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (const auto speed = line.find(" (system average speed: "); speed != std::string::npos) {
      line.erase(speed);
    }
    lines.push_back(line);
  }
  return lines;
}

/// Runs the developer runner in a folder of its own, so that the file names
/// in the log lines are the same for both drivers.
Run run(const std::string& dir, bool reference, std::vector<std::string> args) {
  const std::string folder = dir + (reference ? "/reference" : "/event-driven");
  std::filesystem::create_directory(folder);
  args.insert(args.end(), {"--headless", "--speed", "1000", "--save", "battery.sav", "--state-file",
                           "machine.state", "--stop-dump-state", "--screenshot", "last.png",
                           "--samples", "sound.raw"});
  if (reference) args.push_back("--reference-driver");
  test_support::ProcessOptions options;
  options.working_dir = folder;
  options.timeout = std::chrono::seconds(120);
  const auto result = test_support::run_process(test_support::dev_runner_path(), args, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto file = [&](const char* name) { return test_support::read_file(folder + "/" + name); };
  return {comparable_lines(result.out), file("last.png"), file("sound.raw"), file("battery.sav"),
          file("machine.state")};
}

void expect_same_runs(const std::string& dir, const std::vector<std::string>& args) {
  const Run reference = run(dir, true, args);
  const Run event_driven = run(dir, false, args);
  ASSERT_GT(reference.lines.size(), 100u) << "too few lines to compare";
  const std::size_t common = std::min(reference.lines.size(), event_driven.lines.size());
  for (std::size_t i = 0; i < common; ++i) {
    ASSERT_EQ(reference.lines[i], event_driven.lines[i]) << "first different line, number " << i + 1;
  }
  EXPECT_EQ(reference.lines.size(), event_driven.lines.size());
  EXPECT_FALSE(reference.picture.empty());
  EXPECT_TRUE(reference.picture == event_driven.picture) << "the last picture";
  EXPECT_FALSE(reference.samples.empty());
  EXPECT_TRUE(reference.samples == event_driven.samples) << "the sound samples";
  EXPECT_TRUE(reference.save == event_driven.save) << "the battery save";
  EXPECT_FALSE(reference.state.empty());
  EXPECT_TRUE(reference.state == event_driven.state) << "the state dumped at the stop";
}

struct LockstepRunner : testing::Test {
  std::string dir = test_support::make_temp_dir();
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LockstepRunner, TheAttractModeFromARecordFile) {
  // The title until the demo has played a while, back to the title, POWER OFF.
  InputScript script;
  script.press(28, "Start").press(30, "Start").press(31, "Up").press(32, "A");
  expect_same_runs(dir, {"--replay-input", script.write(dir, "attract.rec"), "--verbosity",
                         "infos,debug,halt_cycles,errors"});
}

TEST_F(LockstepRunner, EveryInstructionOfAShortCartridge) {
  // The timer (256 cycles) and VBlank wake a HALT 255 times, each followed
  // by the register dump; then STOP:
  //   0150 LD SP,0xDFF0; LD A,0x91; LDH (40),A; LD A,0x05; LDH (FF),A
  //   015B LD A,0x07; LDH (07),A; EI; LD B,0
  //   0162 loop: HALT; DUMP (D3); INC B; JR NZ,loop; STOP
  std::vector<char> rom(0x8000, 0);
  rom[0x40] = rom[0x50] = static_cast<char>(0xD9);  // RETI
  const unsigned char entry[] = {0xC3, 0x50, 0x01};  // JP 0x0150
  std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
  const unsigned char program[] = {0x31, 0xF0, 0xDF, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x05, 0xE0,
                                   0xFF, 0x3E, 0x07, 0xE0, 0x07, 0xFB, 0x06, 0x00, 0x76, 0xD3,
                                   0x04, 0x20, 0xFB, 0x10, 0x00};
  std::copy(std::begin(program), std::end(program), rom.begin() + 0x150);
  std::ofstream(dir + "/short.gb", std::ios::binary).write(rom.data(), static_cast<long>(rom.size()));
  expect_same_runs(dir, {"--skip-bootrom", "--rom", dir + "/short.gb", "--verbosity",
                         "infos,debug,opcode_dump,halt_cycles,errors"});
}

}  // namespace
