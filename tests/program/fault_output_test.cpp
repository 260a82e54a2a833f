// Logging to standard streams that cannot take it: closed, full, or a pipe
// that nobody reads. The program logs one line per instruction here, and must
// still run to its end, keep log lines out of its files, and exit normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/input/record_format.hpp"
#include "logs/logs.hpp"
#include "support/process.hpp"
#include "support/repeated_lines.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::read_file;

const std::string kRunner =
    std::string(EMULATOR_PATH).substr(0, std::string(EMULATOR_PATH).rfind('/')) + "/emulator-dev";

/// A directory with a one-record replay: nothing pressed from cycle 0.
std::string run_dir() {
  const std::string dir = test_support::make_temp_dir();
  const auto record = desktop::encode_records(std::vector<desktop::InputRecord>{{0, 0x0F, 0x0F}});
  std::ofstream(dir + "/replay.rec", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  return dir;
}

/// A short headless run that logs every instruction and records its replayed
/// input. The replay keeps the gamepad out, so the files opened first are the
/// replay and then the record file: with a standard stream closed, the record
/// file would be the one to take its number.
test_support::ProcessResult logging_run(const std::string& dir, const std::string& redirect) {
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(120);
  return test_support::run_process(
      "/bin/sh",
      {"-c", "exec \"$0\" \"$@\" " + redirect, kRunner, "--headless", "--frames", "20", "--speed",
       "100", "--verbosity", "infos,opcode_dump,errors", "--replay-input", "replay.rec",
       "--record-input", "input.rec"},
      options);
}

void expect_a_clean_record(const std::string& dir) {
  EXPECT_EQ(read_file(dir + "/input.rec"), read_file(dir + "/replay.rec"));
}

TEST(FaultOutput, UnusableStreamsNeitherStopTheRunNorLeakIntoFiles) {
  struct Case {
    const char* name;
    const char* redirect;
  };
  const Case cases[] = {
      {"standard output closed", ">&-"},
      {"standard error closed", "2>&-"},
      {"standard input and output closed", "<&- >&-"},
      {"all three closed", "<&- >&- 2>&-"},
      {"standard output on a full disk", ">/dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = run_dir();
    const auto result = logging_run(dir, c.redirect);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
    expect_a_clean_record(dir);
  }
}

TEST(FaultOutput, APipeThatIsNeverReadDoesNotFreezeTheRun) {
  // Our end stays open and unread for the whole run: the pipe fills after
  // 64 KiB, and a blocking write would wait forever.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string dir = run_dir();
  const auto start = Clock::now();
  const auto result = logging_run(dir, ">&" + std::to_string(pipe_fds[1]));
  const auto took = Clock::now() - start;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
  EXPECT_LT(took, std::chrono::seconds(60));
  expect_a_clean_record(dir);
}

// Recording to a disk that is full: every record of a long replay fails with
// two writes. The failures are told once and then counted, not one line each,
// and the count adds up to every failed write.
TEST(FaultOutput, AFullDiskDuringRecordingIsCountedNotLoggedPerRecord) {
  const std::string dir = test_support::make_temp_dir();
  std::string rom(0x8000, '\0');
  const std::string program = {'\x3E', '\x91', '\xE0', '\x40',  // ld a,$91 ; ldh (LCDC),a
                               '\x18', '\xFE'};                  // jr $
  std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  std::ofstream(dir + "/idle.gb", std::ios::binary) << rom;
  // Every record is due at once and changes the bytes: one record per poll.
  constexpr int kRecords = 20'000;
  std::vector<desktop::InputRecord> script;
  for (int i = 0; i < kRecords; ++i) {
    script.push_back({0, static_cast<std::uint8_t>(i % 2 ? 0x0E : 0x0F), 0x0F});
  }
  const auto bytes = desktop::encode_records(script);
  std::ofstream(dir + "/replay.rec", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(120);
  // A file-size limit of one block stands in for the full disk; with SIGXFSZ
  // ignored the write fails with an error instead of ending the process.
  const auto result = test_support::run_process(
      "/bin/sh",
      {"-c", "ulimit -f 1 && trap '' XFSZ && exec \"$0\" \"$@\"", kRunner, "--headless",
       "--skip-bootrom", "--rom", "idle.gb", "--frames", "30", "--speed", "100",
       "--replay-input", "replay.rec", "--record-input", "input.rec"},
      options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
  const std::string recorded = read_file(dir + "/input.rec");
  ASSERT_GT(recorded.size(), 0u);
  ASSERT_LE(recorded.size(), 1024u);
  EXPECT_EQ(recorded.size() % desktop::kRecordBytes, 0u) << "a partial record was left";
  const std::string prefix = "[Error] Failed to write to record file: File too large";
  EXPECT_EQ(result.err.rfind(prefix + "\n", 0), 0u) << result.err.substr(0, 2000);
  const auto failed = test_support::count_repeated_lines(result.err, prefix);
  EXPECT_TRUE(failed.all_in_form) << result.err.substr(0, 2000);
  EXPECT_LE(failed.lines, 4) << result.err.substr(0, 2000);
  const std::uint64_t records_lost = kRecords - recorded.size() / desktop::kRecordBytes;
  EXPECT_EQ(failed.occurrences, records_lost) << "each lost record counted once";
}

/// Standard output replaced by a pipe for the life of the fixture.
struct StdoutOnAPipe : testing::Test {
  int saved = ::dup(STDOUT_FILENO);
  int read_end = -1;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    logs::reset_log_level_for_tests();
    logs::set_log_level("infos");
  }
  void TearDown() override {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(read_end);
  }

  /// Everything waiting in the pipe, read without blocking.
  std::string drain() {
    std::string taken;
    char buffer[65536];
    pollfd request{read_end, POLLIN, 0};
    while (::poll(&request, 1, 0) > 0) {
      const ssize_t n = ::read(read_end, buffer, sizeof buffer);
      if (n <= 0) break;
      taken.append(buffer, static_cast<std::size_t>(n));
    }
    return taken;
  }
};

TEST_F(StdoutOnAPipe, AStalledReaderCostsOneWaitAndLinesFlowAgainOnceItReads) {
  const std::string filler(200, 'x');
  // Fill the pipe; the line that finds it full waits once, then gives up.
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) logs::log(logs::LogLevel::Infos, std::string_view(filler));
  const auto filled = Clock::now();
  EXPECT_LT(filled - start, std::chrono::seconds(5));
  // Stalled: further lines are dropped at once.
  for (int i = 0; i < 10000; ++i) logs::log(logs::LogLevel::Infos, std::string_view(filler));
  EXPECT_LT(Clock::now() - filled, std::chrono::milliseconds(500));
  // Every line that got through is whole.
  const std::string first = drain();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.size() % (filler.size() + 9), 0u);  // "[Infos] " and the line feed
  // The reader is back: the next line arrives.
  logs::log(logs::LogLevel::Infos, "after the stall");
  EXPECT_EQ(drain(), "[Infos] after the stall\n");
}

}  // namespace
