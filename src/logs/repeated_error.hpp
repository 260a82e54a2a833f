#pragma once
// An error line that a peer or a full disk can raise once per byte or per
// record. The first occurrence is logged as it is; later ones are counted and
// reported with the same text at most once a second, as "{message} (12,345
// more)". Counts still pending are reported when the limiter is destroyed, so
// none go unmentioned. Nothing here runs unless the error occurs.
//
// One limiter belongs to one call site on one thread; it takes no lock.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace logs {

struct RepeatedError {
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kCountPeriod = std::chrono::seconds(1);

  RepeatedError() = default;
  ~RepeatedError();
  RepeatedError(const RepeatedError&) = delete;
  RepeatedError& operator=(const RepeatedError&) = delete;

  /// Logs `message` under Error now, or counts it for a later line.
  void report(std::string_view message) { report(message, Clock::now()); }
  void report(std::string_view message, Clock::time_point now);
  /// Logs the pending count, if any, whatever the time.
  void flush();

  bool logged_once = false;
  std::uint64_t pending = 0;
  Clock::time_point last_line{};
  std::string last_message;
};

/// 12345 as "12,345".
std::string with_thousands(std::uint64_t count);

}  // namespace logs
