/*
 * Tests how the logging module parses a verbosity string and what it then prints. Each case resets
 * the level, sets it from comma-separated lower-case category names, logs once per category and
 * compares what reached stdout and stderr. In these cases `log` output lands on stdout and the
 * `elog` error on stderr. Unknown or empty names and a second set throw `logs::Stop`.
 */
#include "logs/logs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "logs/stop.hpp"

namespace {

using logs::LogLevel;

struct Captured {
  std::string out;
  std::string err;
};

// The reset comes first because a second `set_log_level` stops. Both streams are captured before
// any logging so each message lands in its buffer.
Captured log_every_category(const std::string& verbosity) {
  logs::reset_log_level_for_tests();
  logs::set_log_level(verbosity);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (auto level : {LogLevel::Infos, LogLevel::Debug, LogLevel::OpcodeDump, LogLevel::HaltCycles,
                     LogLevel::AudioLatency}) {
    logs::log(level, "m");
  }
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
  // "debug,debug" shows a repeated name is accepted, and only listed categories print: Error needs
  // "errors".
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
  // Names must match exactly in case and spacing. An empty piece, from a stray comma or an empty
  // string, is reported as "".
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
    // The message lists the categories already enabled, in braces.
    EXPECT_EQ(std::string(stop.what()), "Log level is already set with value {Debug, Error}");
  }
}

TEST(Logs, NothingPrintedBeforeTheLevelIsSet) {
  logs::reset_log_level_for_tests();
  testing::internal::CaptureStdout();
  logs::log(LogLevel::Infos, "early");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Until a level is set even Error is off.
  EXPECT_FALSE(logs::enabled(LogLevel::Error));
}

}  // namespace
