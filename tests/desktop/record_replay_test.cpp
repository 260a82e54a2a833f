// GamepadRecorder and GamepadReplay on small record files, with a scripted
// joypad source in place of keyboard and controller.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/input/gamepad_recorder.hpp"
#include "desktop/input/gamepad_replay.hpp"
#include "desktop/input/record_format.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "support/process.hpp"

namespace {

using desktop::GamepadRecorder;
using desktop::GamepadReplay;
using desktop::InputRecord;
using io::u128;
using testing::HasSubstr;

// The stamp has bit 100 set plus 0x0102 in its low bytes, so it only round-trips if all 16 bytes
// of the stamp are encoded and decoded.
constexpr u128 kBeyond64Bits = (u128{1} << 100) + 0x0102;

/// Reports the bytes of the last script entry whose cycle the poll has reached.
struct ScriptedInput final : io::Input {
  std::vector<InputRecord> script;
  std::optional<u128> next_event;
  int save_state_calls = 0;
  std::uint8_t action = 0xFF;
  std::uint8_t direction = 0xFF;

  std::optional<u128> update_events(u128 cycles) override {
    for (const InputRecord& entry : script) {
      if (entry.cycle > cycles) break;
      action = entry.action;
      direction = entry.direction;
    }
    return next_event;
  }
  std::uint8_t get_action_gamepad_reg() override { return action; }
  std::uint8_t get_direction_gamepad_reg() override { return direction; }
  bool save_state() override {
    ++save_state_calls;
    return true;
  }
};

// Encodes the records with the production encoder, returning a string that can be compared
// directly with a file read back from disk.
std::string bytes_of(const std::vector<InputRecord>& records) {
  const std::vector<std::uint8_t> bytes = desktop::encode_records(records);
  return std::string(bytes.begin(), bytes.end());
}

class RecordReplayTest : public testing::Test {
 protected:
  void SetUp() override { logs::reset_log_level_for_tests(); }
  void TearDown() override { logs::reset_log_level_for_tests(); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The unnamed ofstream is flushed and closed at the end of the full expression, so the file is
  // complete before its path is returned.
  std::string write(const std::string& name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
    return path(name);
  }

  std::string dir_ = test_support::make_temp_dir();
};

// Returns the text of a logs::Stop thrown by the action, or "(no stop)" if none is thrown. Any
// other exception propagates.
std::string stop_message(const std::function<void()>& action) {
  try {
    action();
  } catch (const logs::Stop& stop) {
    return stop.what();
  }
  return "(no stop)";
}

// gtest uses this as the parameter name, so every case name must consist of letters, digits and
// underscores only.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
  return test.param.name;
}

// ---- recorder --------------------------------------------------------------

struct RecorderCase {
  const char* name;
  std::vector<InputRecord> inner_script;
  std::vector<u128> polls;
  std::vector<InputRecord> expected;
};

// In the third case, the poll at 0 records 0F/0F. The poll at 1000 reaches only the first entry
// and records nothing. The poll at 1024 has passed 1001 through 1003, so only the last bytes,
// 0F/07, are written, stamped 1024; the 0B in between is never seen. In the fourth case, the
// recorder's own starting bytes are 0xFF (see the test below), so an inner source reporting 0xFF
// is no change.
const RecorderCase kRecorderCases[] = {
    {"nothing_pressed_gives_one_record_at_the_first_poll",
     {{0, 0x0F, 0x0F}},
     {0, 70224, 140448},
     {{0, 0x0F, 0x0F}}},
    {"hold_and_release_a",
     {{0, 0x0E, 0x0F}, {1000, 0x0F, 0x0F}},
     {0, 500, 1000, 1500},
     {{0, 0x0E, 0x0F}, {1000, 0x0F, 0x0F}}},
    {"a_change_is_stamped_with_the_poll_that_sees_it",
     {{0, 0x0F, 0x0F}, {1001, 0x0F, 0x0B}, {1002, 0x0F, 0x0F}, {1003, 0x0F, 0x07}},
     {0, 1000, 1024},
     {{0, 0x0F, 0x0F}, {1024, 0x0F, 0x07}}},
    {"a_fresh_replay_reporting_0xff_writes_nothing_until_it_changes",
     {{0, 0xFF, 0xFF}, {500, 0x0F, 0x0F}},
     {0, 100, 500},
     {{500, 0x0F, 0x0F}}},
    {"stamps_beyond_64_bits_are_little_endian",
     {{0, 0x07, 0x0F}},
     {kBeyond64Bits},
     {{kBeyond64Bits, 0x07, 0x0F}}},
};

class RecorderCases : public RecordReplayTest,
                      public testing::WithParamInterface<RecorderCase> {};

TEST_P(RecorderCases, WritesEachChangeOnce) {
  const RecorderCase& c = GetParam();
  auto inner = std::make_unique<ScriptedInput>();
  inner->script = c.inner_script;
  {
    // The recorder goes out of scope before the file is read back.
    GamepadRecorder recorder(std::move(inner), path("out.rec"));
    for (u128 cycle : c.polls) recorder.update_events(cycle);
  }
  EXPECT_EQ(test_support::read_file(path("out.rec")), bytes_of(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderCases, testing::ValuesIn(kRecorderCases),
                         case_name<RecorderCase>);

TEST_F(RecordReplayTest, RecorderReportsWhatItRecordedAndNeverAsksForAStateSave) {
  auto inner = std::make_unique<ScriptedInput>();
  inner->script = {{0, 0x0D, 0x0E}};
  inner->next_event = 4242;
  ScriptedInput& seen = *inner;
  GamepadRecorder recorder(std::move(inner), path("out.rec"));

  // Before the first poll the recorder reports 0xFF. After polling, it reports the inner bytes and
  // passes the inner's next cycle through unchanged.
  EXPECT_EQ(recorder.get_action_gamepad_reg(), 0xFF);
  EXPECT_EQ(recorder.update_events(8), std::optional<u128>(4242));
  EXPECT_EQ(recorder.get_action_gamepad_reg(), 0x0D);
  EXPECT_EQ(recorder.get_direction_gamepad_reg(), 0x0E);
  EXPECT_FALSE(recorder.save_state());
  EXPECT_EQ(seen.save_state_calls, 0);
}

TEST_F(RecordReplayTest, RecorderRecordsWhileTheProgramStillRuns) {
  auto inner = std::make_unique<ScriptedInput>();
  inner->script = {{0, 0x0F, 0x0F}};
  GamepadRecorder recorder(std::move(inner), path("out.rec"));
  recorder.update_events(0);
  // Nothing waits in a buffer: a stop or a kill now keeps the record.
  EXPECT_EQ(test_support::read_file(path("out.rec")), bytes_of({{0, 0x0F, 0x0F}}));
}

// Constructing the recorder truncates the file at once, before any poll.
TEST_F(RecordReplayTest, RecorderEmptiesAnExistingFile) {
  write("out.rec", std::string(100, 'x'));
  GamepadRecorder recorder(std::make_unique<ScriptedInput>(), path("out.rec"));
  EXPECT_EQ(test_support::read_file(path("out.rec")), "");
}

TEST_F(RecordReplayTest, RecorderLogsEachChangeUnderDebug) {
  logs::set_log_level("debug");
  auto inner = std::make_unique<ScriptedInput>();
  inner->script = {{0, 0x0E, 0x0F}};
  GamepadRecorder recorder(std::move(inner), path("out.rec"));
  testing::internal::CaptureStdout();
  // A line is logged only when the bytes change, so the second poll, 4 cycles later with the same
  // bytes, logs nothing. The stamp is printed as the full 128-bit decimal value 2^64.
  recorder.update_events(u128{1} << 64);
  recorder.update_events((u128{1} << 64) + 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Debug] input update on cycle 18446744073709551616 ! 0x0e 0x0f\n");
}

// The folder in the path does not exist, so the constructor stops with the system error text.
TEST_F(RecordReplayTest, RecordFileInAMissingFolderStops) {
  EXPECT_EQ(stop_message([&] {
              GamepadRecorder recorder(std::make_unique<ScriptedInput>(), path("no/out.rec"));
            }),
            "Couldn't create gamepad record file: No such file or directory");
}

TEST_F(RecordReplayTest, FailedWritesAreLoggedAndRecordingGoesOn) {
  logs::set_log_level("errors");
  auto inner = std::make_unique<ScriptedInput>();
  inner->script = {{0, 0x0F, 0x0F}, {10, 0x0E, 0x0F}};
  testing::internal::CaptureStderr();
  {
    // Every write to /dev/full fails with ENOSPC. The recorder still reports the inner bytes.
    GamepadRecorder recorder(std::move(inner), "/dev/full");
    recorder.update_events(0);
    recorder.update_events(10);
    EXPECT_EQ(recorder.get_action_gamepad_reg(), 0x0E);
  }
  // Two records: the first failure at once, the other counted and told when
  // the recording ends.
  const std::string line = "[Error] Failed to write to record file: No space left on device";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n" + line + " (1 more)\n");
}

// A write that stops part way through a record must not shift every later
// record out of step.
TEST_F(RecordReplayTest, APartlyWrittenRecordIsCutBackToTheLastWholeRecord) {
  // Level "none" keeps the expected write error off the output.
  logs::set_log_level("none");
  auto inner = std::make_unique<ScriptedInput>();
  inner->script = {{0, 0x0F, 0x0F}, {10, 0x0E, 0x0F}, {20, 0x0F, 0x0F}};
  GamepadRecorder recorder(std::move(inner), path("out.rec"));
  recorder.update_events(0);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the size limit fail instead of killing the test process.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The file already holds one record, so the second record can put only 10 of its bytes before
  // the limit cuts it short.
  small.rlim_cur = desktop::kRecordBytes + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  recorder.update_events(10);
  // The limits are restored before the third poll, so its record is written in full right after
  // the first.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  recorder.update_events(20);
  EXPECT_EQ(test_support::read_file(path("out.rec")),
            bytes_of({{0, 0x0F, 0x0F}, {20, 0x0F, 0x0F}}));
}

// ---- replay ----------------------------------------------------------------

struct Poll {
  // One poll of a replay: the cycle polled, the bytes expected after the poll, and the next cycle
  // expected back.
  u128 cycle;
  std::uint8_t action;
  std::uint8_t direction;
  std::optional<u128> returned;
};

struct ReplayCase {
  const char* name;
  std::string file;
  std::vector<Poll> polls;
};

// In the second case, the poll at 0 applies stamp 0 and returns the next stamp, 100. Cycle 96
// keeps 0E and still returns 100. Cycle 100 applies the second record and, with nothing left,
// returns nullopt. In the fourth case, only one due record is applied per poll: the poll at 30
// returns stamp 20, already past, so the next poll applies it. Stray tails of 10 or 15 bytes,
// shorter than a stamp, end the replay without an error.
const ReplayCase kReplayCases[] = {
    {"empty_file_keeps_everything_released",
     "",
     {{0, 0xFF, 0xFF, std::nullopt}, {u128{1} << 40, 0xFF, 0xFF, std::nullopt}}},
    {"first_stamp_zero_applies_at_the_first_poll",
     bytes_of({{0, 0x0E, 0x0F}, {100, 0x0F, 0x0F}}),
     {{0, 0x0E, 0x0F, 100}, {96, 0x0E, 0x0F, 100}, {100, 0x0F, 0x0F, std::nullopt},
      {200, 0x0F, 0x0F, std::nullopt}}},
    {"nothing_pressed_before_the_first_stamp",
     bytes_of({{50, 0x0F, 0x0F}}),
     {{0, 0xFF, 0xFF, 50}, {49, 0xFF, 0xFF, 50}, {52, 0x0F, 0x0F, std::nullopt}}},
    {"two_records_due_at_one_poll_take_two_polls",
     bytes_of({{10, 0x0E, 0x0F}, {20, 0x0D, 0x0F}}),
     {{30, 0x0E, 0x0F, 20}, {31, 0x0D, 0x0F, std::nullopt}}},
    {"trailing_stray_bytes_end_the_replay",
     bytes_of({{10, 0x0E, 0x0F}}) + std::string(10, '\x55'),
     {{10, 0x0E, 0x0F, std::nullopt}, {u128{1} << 90, 0x0E, 0x0F, std::nullopt}}},
    {"fifteen_stray_bytes_end_the_replay",
     bytes_of({{10, 0x0E, 0x0F}}) + std::string(15, '\x01'),
     {{10, 0x0E, 0x0F, std::nullopt}}},
    {"stamps_beyond_64_bits",
     bytes_of({{kBeyond64Bits, 0x0B, 0x07}}),
     {{kBeyond64Bits - 1, 0xFF, 0xFF, kBeyond64Bits},
      {kBeyond64Bits, 0x0B, 0x07, std::nullopt}}},
};

class ReplayCases : public RecordReplayTest, public testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayCases, AppliesRecordsFromTheirStamps) {
  const ReplayCase& c = GetParam();
  GamepadReplay replay(write("in.rec", c.file));
  for (const Poll& poll : c.polls) {
    SCOPED_TRACE(static_cast<unsigned long long>(poll.cycle));
    EXPECT_EQ(replay.update_events(poll.cycle), poll.returned);
    EXPECT_EQ(replay.get_action_gamepad_reg(), poll.action);
    EXPECT_EQ(replay.get_direction_gamepad_reg(), poll.direction);
    // A replay never asks for a state save.
    EXPECT_FALSE(replay.save_state());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayCases, testing::ValuesIn(kReplayCases),
                         case_name<ReplayCase>);

// The poll at 4 comes before the stamp and logs nothing. The poll at 13 applies the record and
// logs its own cycle, 13, not the stamp, 10.
TEST_F(RecordReplayTest, ReplayLogsTheCycleOfThePollNotTheStamp) {
  logs::set_log_level("debug");
  GamepadReplay replay(write("in.rec", bytes_of({{10, 0x0E, 0x0F}})));
  testing::internal::CaptureStdout();
  replay.update_events(4);
  replay.update_events(13);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Debug] input update on cycle 13 ! 0x0e 0x0f\n");
}

TEST_F(RecordReplayTest, AFileEndingAfterAStampStopsWhenTheStampIsReached) {
  // The file is cut to a bare stamp, or to a stamp plus one byte. The stamp is still read and
  // returned as the next cycle, 100; the stop comes only when a poll reaches it.
  for (std::size_t length : {desktop::kStampBytes, desktop::kStampBytes + 1}) {
    SCOPED_TRACE(length);
    GamepadReplay replay(write("in.rec", bytes_of({{100, 0x0E, 0x0F}}).substr(0, length)));
    EXPECT_EQ(replay.update_events(96), std::optional<u128>(100));
    EXPECT_EQ(stop_message([&] { replay.update_events(100); }),
              "Unexpected EOF after cycle but before input: the file ends inside a record");
  }
}

// The replay reads its file in blocks; the whole file decoded at once is the
// obvious reference. Records straddle the blocks, many are due at once.
TEST_F(RecordReplayTest, ManyDueRecordsAreAppliedOnePerPollAcrossBlocks) {
  // The fixed seed keeps the run repeatable. About a third of the steps add nothing to the stamp,
  // so many records share one. Polling at a cycle past every stamp then applies them one per poll.
  std::mt19937 random(17);
  std::vector<InputRecord> records;
  u128 stamp = 0;
  for (int i = 0; i < 9000; ++i) {
    stamp += random() % 3 == 0 ? 0 : random() % 5000;
    records.push_back(
        {stamp, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
  }
  // Stray tails of 0, 7 and 15 bytes must all be ignored; the reference decode checks that none of
  // them adds a record.
  for (std::size_t stray : {0, 7, 15}) {
    SCOPED_TRACE(stray);
    const std::string file = bytes_of(records) + std::string(stray, '\x42');
    const auto reference = desktop::decode_records(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_EQ(reference.records.size(), records.size());
    GamepadReplay replay(write("in.rec", file));
    const u128 late = stamp + 1;  // every stamp is in the past
    for (std::size_t i = 0; i < reference.records.size(); ++i) {
      const std::optional<u128> next = replay.update_events(late);
      ASSERT_EQ(replay.get_action_gamepad_reg(), reference.records[i].action) << i;
      ASSERT_EQ(replay.get_direction_gamepad_reg(), reference.records[i].direction) << i;
      // The returned cycle is the next record's stamp even though that stamp is already past,
      // which tells the caller to poll again at once.
      const std::optional<u128> expected =
          i + 1 < reference.records.size() ? std::optional(reference.records[i + 1].cycle)
                                           : std::nullopt;
      ASSERT_EQ(next, expected) << i;
    }
  }
}

TEST_F(RecordReplayTest, AStampThatEndsABlockWithoutItsBytesStops) {
  // 3640 records and a stamp are exactly 64 KiB: the bytes would be the first
  // of the next block, which the file does not have.
  std::vector<InputRecord> records(3640, InputRecord{0, 0x0E, 0x0F});
  records.push_back({5, 0x0F, 0x0F});
  const std::string whole = bytes_of(records);
  // The file keeps the 3640 whole records and only the 16 stamp bytes of the last record.
  GamepadReplay replay(write("in.rec", whole.substr(0, 3640 * desktop::kRecordBytes + 16)));
  // Consumes the 3640 records stamped 0, one per poll.
  for (int i = 0; i < 3640; ++i) replay.update_events(0);
  // A poll at 4 reads the stamp 5 and returns it without needing the record's bytes.
  EXPECT_EQ(replay.update_events(4), std::optional<u128>(5));
  EXPECT_EQ(stop_message([&] { replay.update_events(5); }),
            "Unexpected EOF after cycle but before input: the file ends inside a record");
}

TEST_F(RecordReplayTest, ReplayFromAPipeTakesRecordsAsTheyTrickleIn) {
  const std::vector<InputRecord> records = {
      {0, 0x0F, 0x0F}, {10, 0x0E, 0x0F}, {20, 0x0F, 0x0B}, {u128{1} << 80, 0x07, 0x07}};
  const std::string fifo = path("in.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer sends 7 bytes at a time with 2 ms pauses, so records and stamps arrive split across
  // reads, and the replay must assemble them as they come.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    const std::string bytes = bytes_of(records);
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
      out << bytes.substr(at, 7) << std::flush;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  GamepadReplay replay(fifo);
  std::vector<InputRecord> seen;
  for (const InputRecord& record : records) {
    replay.update_events(record.cycle);
    seen.push_back({record.cycle, replay.get_action_gamepad_reg(),
                    replay.get_direction_gamepad_reg()});
  }
  writer.join();
  EXPECT_EQ(seen, records);
  // Once the writer has closed the pipe, the replay reaches end of file and asks for no further
  // poll.
  EXPECT_EQ(replay.update_events(u128{1} << 90), std::nullopt);
}

TEST_F(RecordReplayTest, ReplayFilesThatCannotBeReadStop) {
  EXPECT_EQ(stop_message([&] { GamepadReplay replay(path("missing.rec")); }),
            "Couldn't open gamepad record file: No such file or directory");
  // A directory opens but cannot be read, and it stops with the bare system error text.
  EXPECT_EQ(stop_message([&] { GamepadReplay replay(dir_); }), "Is a directory");
}

// ---- replay and record together ---------------------------------------------

TEST_F(RecordReplayTest, RecordingAReplayPolledAtEachStampGivesTheSameFile) {
  // The recorder stamps each change with the cycle of the poll that sees it. Polls fall on
  // multiples of 4, including 1000 and 1004, and land exactly on 2^70, so every stamp is
  // reproduced and the output file equals the input script.
  const std::string script = bytes_of(
      {{0, 0x0F, 0x0F}, {1000, 0x0E, 0x0F}, {1004, 0x0F, 0x0F}, {u128{1} << 70, 0x0F, 0x07}});
  {
    GamepadRecorder recorder(std::make_unique<GamepadReplay>(write("in.rec", script)),
                             path("out.rec"));
    // Polls as the driver makes them: at the slice start and, while a stamp
    // is still ahead, after each 4-cycle step up to it.
    std::optional<u128> next = recorder.update_events(0);
    // The loop ends when the replay returns nullopt or the cycle passes 2000. Cycles beyond the
    // next stamp are skipped, matching the driver, which polls only up to a pending stamp.
    for (u128 cycle = 4; next && cycle <= 2000; cycle += 4) {
      if (cycle <= *next) next = recorder.update_events(cycle);
    }
    next = recorder.update_events(u128{1} << 70);
    EXPECT_EQ(next, std::nullopt);
  }
  EXPECT_EQ(test_support::read_file(path("out.rec")), script);
}

}  // namespace
