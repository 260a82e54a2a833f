#pragma once
// Diagnostic log: six categories switched on one by one, set once at start-up.
// A message is formatted only when its category is enabled, so disabled
// categories cost one load and one test on the hot path.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace logs {

enum class LogLevel : std::uint8_t {
  Infos = 0,
  Debug = 1,
  OpcodeDump = 2,
  HaltCycles = 3,
  AudioLatency = 4,
  Error = 5,
};

/// Name printed between the square brackets of a line.
std::string_view printed_name(LogLevel level);

/// Parses a comma separated list of category names and stores it; stops the
/// program on an unknown name or when called a second time.
void set_log_level(std::string_view verbosity);

/// True when lines of this category are printed.
bool enabled(LogLevel level) noexcept;

/// Writes "[Name] message\n" to standard output in one piece when enabled.
void log(LogLevel level, std::string_view message);
/// The same on standard error.
void elog(LogLevel level, std::string_view message);

template <class... Args>
void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  log(level, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

template <class... Args>
void elog(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  elog(level, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

/// Test hook: forgets the stored categories so a test can set them again.
void reset_log_level_for_tests();

}  // namespace logs
