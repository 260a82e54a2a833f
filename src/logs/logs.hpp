#pragma once
// Diagnostic log: six categories switched on one by one, set once at start-up.
// A message is formatted only when its category is enabled, so disabled
// categories cost one load and one test on the hot path.

#include <atomic>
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

namespace detail {
/// The set-once categories: bits 0-5 enabled, bit 7 set once stored.
extern std::atomic<unsigned> log_level;
}  // namespace detail

/// True when lines of this category are printed; inline, as the hot path asks.
inline bool enabled(LogLevel level) noexcept {
  return (detail::log_level.load(std::memory_order_relaxed) >> static_cast<unsigned>(level)) & 1u;
}

/// Writes "[Name] message\n" to standard output in one piece when enabled.
void log(LogLevel level, std::string_view message);
/// The same on standard error.
void elog(LogLevel level, std::string_view message);

namespace detail {
template <class... Args>
[[gnu::noinline, gnu::cold]] void format_and_log(bool to_stderr, LogLevel level,
                                                  fmt::format_string<Args...> format,
                                                  Args&&... args) {
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  to_stderr ? elog(level, std::string_view(message)) : log(level, std::string_view(message));
}
}  // namespace detail

template <class... Args>
inline void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  detail::format_and_log(false, level, format, std::forward<Args>(args)...);
}

template <class... Args>
inline void elog(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  detail::format_and_log(true, level, format, std::forward<Args>(args)...);
}

/// Test hook: forgets the stored categories so a test can set them again.
void reset_log_level_for_tests();

}  // namespace logs
