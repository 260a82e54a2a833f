/*
 * Rate-limits one repeated error line: the first report is logged at once, and later ones only
 * raise a count that flush prints beside the latest text, once per period or at destruction.
 */
#include "logs/repeated_error.hpp"

#include <fmt/format.h>

#include "logs/logs.hpp"

namespace logs {

RepeatedError::~RepeatedError() { flush(); }

void RepeatedError::report(std::string_view message, Clock::time_point now) {
  if (!logged_once) {
    logged_once = true;
    last_line = now;
    elog(LogLevel::Error, message);
    return;
  }
  ++pending;
  last_message = message;
  if (now - last_line >= kCountPeriod) {
    last_line = now;
    flush();
  }
}

void RepeatedError::flush() {
  if (pending == 0) return;
  elog(LogLevel::Error, fmt::format("{} ({} more)", last_message, with_thousands(pending)));
  pending = 0;
}

std::string with_thousands(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Commas go in from the right, so the positions still to come stay valid: 1234567 gets one at 4,
  // then one at 1, giving 1,234,567.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return digits;
}

}  // namespace logs
