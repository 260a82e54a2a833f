// Recording and replay through the built programs: the stop messages of the
// shipped program, exact repeats of a scripted run, and exact repeats of a run
// played live in a window.
//
// The exact repeats use the developer runner with tiny cartridges: one samples
// both joypad groups in a fixed-length loop and logs every sample to cartridge
// RAM, so the saved RAM shows when each change reached the game; the other
// counts in a loop and reports, over the link, where each joypad interrupt
// broke into it.

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/input/record_format.hpp"
#include "support/process.hpp"
#include "support/window_x11.hpp"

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

// Entered at 0x0100 with --skip-bootrom. With the action buttons selected
// and only the joypad interrupt enabled, DE counts in a tight loop. The
// handler sends the address of the interrupted instruction and the count over
// the link, so an interrupt taken one instruction early or late shows; the
// eighth stops the machine.
const std::vector<std::uint8_t> kCounterMain = {
    0xF3,              // 0150 DI
    0x31, 0xF0, 0xDF,  // 0151 LD SP,0xDFF0
    0x3E, 0x91,        // 0154 LD A,0x91
    0xE0, 0x40,        // 0156 LDH (0x40),A      ; LCD on, so a frame limit ends a run
    0x3E, 0x10,        // 0158 LD A,0x10
    0xE0, 0x00,        // 015A LDH (0x00),A      ; select the action buttons
    0xE0, 0xFF,        // 015C LDH (0xFF),A      ; IE: the joypad interrupt alone
    0xAF,              // 015E XOR A
    0xE0, 0x0F,        // 015F LDH (0x0F),A      ; nothing pending
    0x06, 0x08,        // 0161 LD B,8            ; interrupts until the stop
    0x11, 0x00, 0x00,  // 0163 LD DE,0
    0xFB,              // 0166 EI
    0x1C,              // 0167 loop: INC E
    0x20, 0xFD,        // 0168 JR NZ,loop
    0x14,              // 016A INC D
    0x18, 0xFA,        // 016B JR loop
};
const std::vector<std::uint8_t> kCounterHandler = {
    0xF5,              // 0200 PUSH AF
    0xE5,              // 0201 PUSH HL
    0xF8, 0x04,        // 0202 LD HL,SP+4        ; the return address
    0x2A,              // 0204 LD A,(HL+)
    0xCD, 0x20, 0x02,  // 0205 CALL send
    0x7E,              // 0208 LD A,(HL)
    0xCD, 0x20, 0x02,  // 0209 CALL send
    0x7A,              // 020C LD A,D
    0xCD, 0x20, 0x02,  // 020D CALL send
    0x7B,              // 0210 LD A,E
    0xCD, 0x20, 0x02,  // 0211 CALL send
    0x05,              // 0214 DEC B             ; before POP AF: the loop's flags stay
    0x28, 0x03,        // 0215 JR Z,done
    0xE1,              // 0217 POP HL
    0xF1,              // 0218 POP AF
    0xD9,              // 0219 RETI
    0x10, 0x00,        // 021A done: STOP
};
const std::vector<std::uint8_t> kCounterSend = {
    0xE0, 0x01,  // 0220 send: LDH (0x01),A
    0x3E, 0x81,  // 0222 LD A,0x81
    0xE0, 0x02,  // 0224 LDH (0x02),A     ; as clock master: the byte goes out
    0xC9,        // 0226 RET
};
constexpr std::size_t kCounterInterrupts = 8;

std::string counter_rom() {
  std::string rom(32 * 1024, '\0');
  const auto place = [&rom](std::size_t at, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
  };
  place(0x60, {0xC3, 0x00, 0x02});  // joypad vector: JP 0x0200
  place(0x100, {0x00, 0xC3, 0x50, 0x01});
  place(0x150, kCounterMain);
  place(0x200, kCounterHandler);
  place(0x220, kCounterSend);
  return rom;
}

/// Each report as "address:count", the address of the interrupted instruction.
std::string hex(const std::string& reports) {
  std::string text;
  for (std::size_t at = 0; at + 4 <= reports.size(); at += 4) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(reports[at + i]); };
    text += fmt::format("{:02x}{:02x}:{:02x}{:02x} ", byte(1), byte(0), byte(2), byte(3));
  }
  return text + fmt::format("({} bytes)", reports.size());
}

struct CounterRun {
  ProcessResult result;
  std::string recording;
};

/// The counter played live in the developer runner's window: A pressed and
/// released until the cartridge stops, Right (the other group, never an
/// interrupt) pressed now and then, each change waited for in the record.
CounterRun play_counter_live(const std::string& dir) {
  window_test::PrivateXServer server;
  server.start();
  CounterRun live;
  {
    window_test::XClient x;
    ProcessOptions options;
    options.working_dir = dir;
    options.env = {{"SDL_AUDIODRIVER", "dummy"}, {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout = std::chrono::seconds(120);
    auto run = std::async(std::launch::async, [options] {
      return test_support::run_process(
          kDevRunner, {"--skip-bootrom", "--rom", "counter.gb", "--serial-log", "--verbosity",
                       "errors", "--record-input", "live.rec"},
          options);
    });
    const Window window = x.wait_for("Vellumar");
    const auto recorded = [&](std::uint8_t action, std::uint8_t direction) {
      return window_test::eventually([&] {
        // The recorder may be between the two writes of a record.
        const std::string bytes = test_support::read_file(dir + "/live.rec");
        const auto records = desktop::decode_records(std::span(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).records;
        return !records.empty() && records.back().action == action &&
               records.back().direction == direction;
      }, std::chrono::seconds(30));
    };
    EXPECT_TRUE(recorded(0x0F, 0x0F)) << "the machine never polled the joypad";
    for (std::size_t press = 0; press < kCounterInterrupts; ++press) {
      if (press % 3 == 1) {
        x.send_key(window, XK_Right, true);
        EXPECT_TRUE(recorded(0x0F, 0x0E));
        x.send_key(window, XK_Right, false);
        EXPECT_TRUE(recorded(0x0F, 0x0F));
      }
      x.send_key(window, XK_a, true);
      if (press + 1 == kCounterInterrupts) break;  // the cartridge stops at this one
      EXPECT_TRUE(recorded(0x0E, 0x0F));
      x.send_key(window, XK_a, false);
      EXPECT_TRUE(recorded(0x0F, 0x0F));
    }
    EXPECT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    live.result = run.get();
  }
  server.stop();
  live.recording = test_support::read_file(dir + "/live.rec");
  return live;
}

TEST(JoypadInterruptReplay, ALiveRunIsRepeatedByteForByteAtEverySpeed) {
  ASSERT_TRUE(exists(kDevRunner)) << kDevRunner << " is missing; build emulator-dev";
  const std::string dir = test_support::make_temp_dir();
  write(dir + "/counter.gb", counter_rom());
  const CounterRun live = play_counter_live(dir);
  ASSERT_EQ(live.result.exit_code, 0) << live.result.err;
  ASSERT_EQ(live.result.out.size(), 4 * kCounterInterrupts) << "one report per interrupt";
  ASSERT_GE(records_of(live.recording).size(), 2 * kCounterInterrupts);

  // A frame limit past the last press ends a replay that misses the stop.
  const auto last_stamp = static_cast<std::uint64_t>(records_of(live.recording).back().cycle);
  const std::string frames = std::to_string(last_stamp / 70224 + 120);
  for (const char* speed : {"1", "4", "7", "1000000"}) {
    SCOPED_TRACE(speed);
    ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(120);
    const ProcessResult replay = test_support::run_process(
        kDevRunner, {"--headless", "--skip-bootrom", "--rom", "counter.gb", "--serial-log",
                     "--verbosity", "errors", "--speed", speed, "--frames", frames,
                     "--replay-input", "live.rec", "--record-input", "replayed.rec"},
        options);
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(hex(replay.out), hex(live.result.out)) << "the interrupts broke in elsewhere";
    EXPECT_TRUE(test_support::read_file(dir + "/replayed.rec") == live.recording)
        << "the replay recorded other changes";
  }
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
