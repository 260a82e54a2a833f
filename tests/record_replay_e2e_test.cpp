// Recording and replay through the built programs, headless: the stop messages
// of the shipped program, and exact repeats of a scripted run.
//
// The exact repeats use the developer runner with a tiny cartridge that samples
// both joypad groups in a fixed-length loop and logs every sample to cartridge
// RAM, so the saved RAM shows when each change reached the game.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/input/record_format.hpp"
#include "support/process.hpp"

namespace {

using desktop::InputRecord;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using testing::HasSubstr;

constexpr int kStopStatus = 101;

const std::string kDevRunner = [] {
  const std::string emulator = EMULATOR_PATH;
  return emulator.substr(0, emulator.rfind('/') + 1) + "emulator-dev";
}();

// Entered at 0x0100 with --skip-bootrom. 8192 passes of 128 cycles each fill
// A000-BFFF with (action << 4 | direction) as the game reads them; then the RAM
// is disabled, which has the emulator save it, and the program waits.
const std::vector<std::uint8_t> kSamplerCode = {
    0xF3,              // 0150 DI
    0x3E, 0x91,        // 0151 LD A,0x91
    0xE0, 0x40,        // 0153 LDH (0x40),A      ; LCD on, so frames complete
    0x3E, 0x0A,        // 0155 LD A,0x0A
    0xEA, 0x00, 0x00,  // 0157 LD (0x0000),A     ; enable cartridge RAM
    0x21, 0x00, 0xA0,  // 015A LD HL,0xA000
    0x3E, 0x10,        // 015D loop: LD A,0x10
    0xE0, 0x00,        // 015F LDH (0x00),A      ; select the action buttons
    0xF0, 0x00,        // 0161 LDH A,(0x00)
    0xE6, 0x0F,        // 0163 AND 0x0F
    0x47,              // 0165 LD B,A
    0x3E, 0x20,        // 0166 LD A,0x20
    0xE0, 0x00,        // 0168 LDH (0x00),A      ; select the directions
    0xF0, 0x00,        // 016A LDH A,(0x00)
    0xE6, 0x0F,        // 016C AND 0x0F
    0xCB, 0x30,        // 016E SWAP B
    0xB0,              // 0170 OR B
    0x22,              // 0171 LD (HL+),A
    0x7C,              // 0172 LD A,H
    0xFE, 0xC0,        // 0173 CP 0xC0
    0x20, 0xE6,        // 0175 JR NZ,loop
    0xAF,              // 0177 XOR A
    0xEA, 0x00, 0x00,  // 0178 LD (0x0000),A     ; disable RAM: saved at the next slice
    0x18, 0xFE,        // 017B JR 017B
};
constexpr std::size_t kSampleCount = 8192;

std::string sampler_rom() {
  std::string rom(32 * 1024, '\0');
  const std::uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};  // 0100 NOP; JP 0x0150
  std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
  std::copy(kSamplerCode.begin(), kSamplerCode.end(), rom.begin() + 0x150);
  return rom;
}

// Changes spread over the sampling loop, which runs from about cycle 0 to
// 1,048,600; the first applies at the very first poll.
const std::vector<InputRecord> kScript = {
    {0, 0x0F, 0x0F},       // nothing held
    {100000, 0x0E, 0x0F},  // A
    {300000, 0x0E, 0x0B},  // A and Up
    {500000, 0x0F, 0x0F},  // nothing
    {700000, 0x07, 0x07},  // Start and Down
    {900000, 0x0F, 0x0F},  // nothing
};
// The same changes as the sampler logs them, in order. A change that lands
// between the loop's two reads adds a mixed sample between two of these.
const std::vector<std::uint8_t> kSampledChanges = {0xFF, 0xEF, 0xEB, 0xFF, 0x77, 0xFF};

std::string bytes_of(const std::vector<InputRecord>& records) {
  const std::vector<std::uint8_t> bytes = desktop::encode_records(records);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<InputRecord> records_of(const std::string& bytes) {
  const auto decoded = desktop::decode_records(std::span(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(decoded.trailing_bytes, 0u);
  return decoded.records;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void write(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

/// True when `wanted` appears in `values` in order, possibly with values between.
bool appear_in_order(const std::vector<std::uint8_t>& wanted,
                     const std::vector<std::uint8_t>& values) {
  std::size_t found = 0;
  for (std::uint8_t value : values) {
    if (found < wanted.size() && value == wanted[found]) ++found;
  }
  return found == wanted.size();
}

/// The distinct values in a run of samples, in order.
std::vector<std::uint8_t> changes_in(const std::string& samples) {
  std::vector<std::uint8_t> changes;
  for (char sample : samples) {
    const auto value = static_cast<std::uint8_t>(sample);
    if (changes.empty() || changes.back() != value) changes.push_back(value);
  }
  return changes;
}

struct SamplerRun {
  ProcessResult result;
  std::string recording;
  std::string saved_ram;
};

class RecordReplayEndToEnd : public testing::Test {
 protected:
  /// One headless run of the sampler in a fresh folder, replaying `replay`
  /// and recording at the same time.
  SamplerRun run_sampler(const std::string& replay) {
    const std::string dir = test_support::make_temp_dir();
    write(dir + "/sampler.gb", sampler_rom());
    write(dir + "/in.rec", replay);
    ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(60);
    SamplerRun run;
    run.result = test_support::run_process(
        kDevRunner, {"--headless", "--skip-bootrom", "--rom", "sampler.gb", "--frames", "30",
                     "--speed", "2", "--replay-input", "in.rec", "--record-input", "out.rec"},
        options);
    run.recording = test_support::read_file(dir + "/out.rec");
    run.saved_ram = test_support::read_file(dir + "/sampler.sav");
    return run;
  }

  ProcessResult run_shipped(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.working_dir = dir_;
    options.timeout = std::chrono::seconds(20);
    return test_support::run_emulator(args, options);
  }

  std::string dir_ = test_support::make_temp_dir();
};

TEST_F(RecordReplayEndToEnd, RecordPathInAMissingFolderStops) {
  const ProcessResult result = run_shipped({"--headless", "--record-input", "missing/out.rec"});
  EXPECT_EQ(result.exit_code, kStopStatus);
  EXPECT_THAT(result.err,
              HasSubstr("Couldn't create gamepad record file: No such file or directory"));
}

TEST_F(RecordReplayEndToEnd, MissingReplayFileStops) {
  const ProcessResult result = run_shipped({"--headless", "--replay-input", "missing.rec"});
  EXPECT_EQ(result.exit_code, kStopStatus);
  EXPECT_THAT(result.err,
              HasSubstr("Couldn't open gamepad record file: No such file or directory"));
}

TEST_F(RecordReplayEndToEnd, AReplayFileCutAfterAStampStopsWhenTheStampIsReached) {
  write(dir_ + "/cut.rec", bytes_of({{4096, 0x0E, 0x0F}}).substr(0, 17));
  const ProcessResult result = run_shipped({"--headless", "--replay-input", "cut.rec"});
  EXPECT_EQ(result.exit_code, kStopStatus);
  EXPECT_THAT(result.err, HasSubstr("Unexpected EOF after cycle but before input"));
}

TEST_F(RecordReplayEndToEnd, ReplayingAScriptWhileRecordingWritesTheScriptedChanges) {
  ASSERT_TRUE(exists(kDevRunner)) << kDevRunner << " is missing; build emulator-dev";
  const SamplerRun run = run_sampler(bytes_of(kScript));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  // A hand-written stamp may fall inside an instruction; the change then
  // lands at a later poll, never earlier.
  const std::vector<InputRecord> recorded = records_of(run.recording);
  ASSERT_EQ(recorded.size(), kScript.size());
  for (std::size_t i = 0; i < kScript.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorded[i].action, kScript[i].action);
    EXPECT_EQ(recorded[i].direction, kScript[i].direction);
    EXPECT_GE(recorded[i].cycle, kScript[i].cycle);
  }
  EXPECT_EQ(recorded.front().cycle, 0u);

  ASSERT_EQ(run.saved_ram.size(), 32768u);
  EXPECT_PRED2(appear_in_order, kSampledChanges,
               changes_in(run.saved_ram.substr(0, kSampleCount)));
}

TEST_F(RecordReplayEndToEnd, ReplayingARecordingRepeatsTheRunCycleForCycle) {
  ASSERT_TRUE(exists(kDevRunner)) << kDevRunner << " is missing; build emulator-dev";
  // The first run turns the script into stamps at which the changes really
  // took effect; every replay of that recording must then be identical.
  const SamplerRun scripted = run_sampler(bytes_of(kScript));
  ASSERT_EQ(scripted.result.exit_code, 0) << scripted.result.err;

  const SamplerRun first = run_sampler(scripted.recording);
  const SamplerRun second = run_sampler(scripted.recording);
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
  ASSERT_EQ(second.result.exit_code, 0) << second.result.err;

  EXPECT_EQ(first.recording, scripted.recording);
  EXPECT_EQ(second.recording, scripted.recording);
  ASSERT_EQ(first.saved_ram.size(), 32768u);
  EXPECT_TRUE(first.saved_ram == second.saved_ram) << "the saved cartridge RAM differs";
  EXPECT_PRED2(appear_in_order, kSampledChanges,
               changes_in(first.saved_ram.substr(0, kSampleCount)));
}

TEST_F(RecordReplayEndToEnd, TheGameRecordsAReplayAndTheRecordOutlivesAKill) {
  write(dir_ + "/in.rec", bytes_of(kScript));
  ProcessOptions options;
  options.working_dir = dir_;
  options.timeout = std::chrono::seconds(3);
  const ProcessResult result = test_support::run_emulator(
      {"--headless", "--speed", "2", "--replay-input", "in.rec", "--record-input", "out.rec"},
      options);
  ASSERT_TRUE(result.timed_out || result.exit_code == 0) << result.err;

  const std::vector<InputRecord> recorded = records_of(test_support::read_file(dir_ + "/out.rec"));
  ASSERT_EQ(recorded.size(), kScript.size());
  for (std::size_t i = 0; i < kScript.size(); ++i) {
    EXPECT_EQ(recorded[i].action, kScript[i].action);
    EXPECT_EQ(recorded[i].direction, kScript[i].direction);
  }
}

}  // namespace

namespace {

TEST(RecordReplaySameFile, RecordingOverTheReplayedFileStopsAndKeepsIt) {
  const std::string dir = test_support::make_temp_dir();
  const std::string script = dir + "/script.rec";
  const std::string one_record(16, '\0');
  {
    std::ofstream out(script, std::ios::binary);
    out << one_record << '\x0f' << '\x0f';
  }
  test_support::ProcessOptions options;
  options.working_dir = dir;
  const auto result = test_support::run_emulator(
      {"--headless", "--replay-input", script, "--record-input", dir + "/./script.rec"}, options);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.err.find("it is the file being replayed"), std::string::npos) << result.err;
  EXPECT_EQ(test_support::read_file(script).size(), 18u) << "the script must survive";
}

}  // namespace
