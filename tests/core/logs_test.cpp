/*
 * Tests the logging setup. set_log_level takes a comma-separated list of lowercase category names
 * and may be called only once. log and elog then print "[Level] message" for enabled categories
 * only: errors go to stderr, the rest to stdout. RepeatedError cuts a repeating error down to its
 * first line plus a count at most once a second. The level is process-wide, so each test calls
 * reset_log_level_for_tests before setting it.
 */
#include "logs/logs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "logs/repeated_error.hpp"
#include "logs/stop.hpp"

namespace {

using logs::LogLevel;

struct Captured {
  std::string out;
  std::string err;
};

// Sets the level, then logs "m" through each non-error category and one formatted error while both
// streams are captured. The returned strings show which categories got through.
Captured log_every_category(const std::string& verbosity) {
  logs::reset_log_level_for_tests();
  logs::set_log_level(verbosity);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (auto level : {LogLevel::Infos, LogLevel::Debug, LogLevel::OpcodeDump, LogLevel::HaltCycles,
                     LogLevel::AudioLatency}) {
    logs::log(level, "m");
  }
  // elog formats its arguments: "e {}" with 7 prints "e 7".
  logs::elog(LogLevel::Error, "e {}", 7);
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

TEST(Logs, CategoriesAreEnabledOneByOneByName) {
  struct Case {
    const char* verbosity;
    const char* out;
    const char* err;
  };
  // A repeated name such as "debug,debug" is accepted and prints once. "none" enables nothing, yet
  // "none,errors" still enables errors.
  const Case cases[] = {
      {"infos,errors", "[Infos] m\n", "[Error] e 7\n"},
      {"debug,debug", "[Debug] m\n", ""},
      {"none", "", ""},
      {"none,errors", "", "[Error] e 7\n"},
      {"opcode_dump,halt_cycles,audio_latency",
       "[OpcodeDump] m\n[HaltCycles] m\n[AudioLatency] m\n", ""},
  };
  for (const auto& c : cases) {
    const Captured got = log_every_category(c.verbosity);
    EXPECT_EQ(got.out, c.out) << c.verbosity;
    EXPECT_EQ(got.err, c.err) << c.verbosity;
  }
}

TEST(Logs, UnknownPiecesStopWithTheirName) {
  // Names are case-sensitive and not trimmed. An empty piece, from a trailing comma, an empty
  // string or two commas in a row, stops with "" as its name.
  const std::pair<const char*, const char*> cases[] = {
      {"Infos", "Unknown log level \"Infos\""},
      {" debug", "Unknown log level \" debug\""},
      {"infos,", "Unknown log level \"\""},
      {"", "Unknown log level \"\""},
      {"infos,,errors", "Unknown log level \"\""},
  };
  for (const auto& [verbosity, message] : cases) {
    logs::reset_log_level_for_tests();
    try {
      logs::set_log_level(verbosity);
      ADD_FAILURE() << "no stop for " << verbosity;
    } catch (const logs::Stop& stop) {
      EXPECT_EQ(std::string(stop.what()), message);
    }
  }
}

TEST(Logs, SecondSetStops) {
  logs::reset_log_level_for_tests();
  logs::set_log_level("infos");
  try {
    logs::set_log_level("debug,errors");
    FAIL();
  } catch (const logs::Stop& stop) {
    EXPECT_EQ(std::string(stop.what()), "Log level is already set with value {Debug, Error}");
  }
}

TEST(Logs, NothingPrintedBeforeTheLevelIsSet) {
  logs::reset_log_level_for_tests();
  testing::internal::CaptureStdout();
  logs::log(LogLevel::Infos, "early");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Before any set_log_level, every category is off, Error included.
  EXPECT_FALSE(logs::enabled(LogLevel::Error));
}

// An error that repeats (a byte dropped per transfer, a record per poll):
// first line at once, then the count at most once a second, and whatever is
// still counted when the call site goes away.
TEST(RepeatedError, LogsTheFirstThenACountAtMostOnceASecond) {
  using namespace std::chrono_literals;
  using Time = logs::RepeatedError::Clock::time_point;
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> occurrences;
    const char* err;
  };
  // Times are offsets from a one-hour base. In the two-second case, 0ms prints the full line and
  // 10ms and 999ms are counted. At 1000ms a second has passed, so "(3 more)" prints. 1500ms,
  // 1999ms and 2000ms give the next "(3 more)". 2001ms is still pending when the object goes away
  // and prints as "(1 more)".
  const Case cases[] = {
      {"once", {0ms}, "[Error] full\n"},
      {"a burst", {0ms, 1ms, 2ms, 3ms}, "[Error] full\n[Error] full (3 more)\n"},
      {"one a second apart", {0ms, 1000ms}, "[Error] full\n[Error] full (1 more)\n"},
      {"a burst over two seconds",
       {0ms, 10ms, 999ms, 1000ms, 1500ms, 1999ms, 2000ms, 2001ms},
       "[Error] full\n[Error] full (3 more)\n[Error] full (3 more)\n[Error] full (1 more)\n"},
  };
  for (const Case& c : cases) {
    logs::reset_log_level_for_tests();
    logs::set_log_level("errors");
    testing::internal::CaptureStderr();
    {
      logs::RepeatedError error;
      for (const auto at : c.occurrences) error.report("full", Time(1h + at));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
  }
}

TEST(RepeatedError, CountsHaveThousandsSeparators) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "1"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"}};
  // A comma goes in every three digits from the right, up to the largest 64-bit value.
  for (const auto& [count, text] : cases) EXPECT_EQ(logs::with_thousands(count), text);
}

}  // namespace
