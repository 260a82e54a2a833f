/*
 * Counts how often a message occurred in rate-limited output: a bare message line counts one, a
 * line ending " (N more)" counts N, and any other text after the message marks the output as not
 * in form.
 */
#include "support/repeated_lines.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace test_support {
namespace {

constexpr std::string_view kOpen = " (";
constexpr std::string_view kClose = " more)";

/// N of " (N more)"; false when `rest` is not in that form.
bool parse_count(const std::string& rest, std::uint64_t& count) {
  // There must be room for at least one character between " (" and " more)"; " (12,345 more)"
  // yields "12,345", then 12345 once commas go.
  if (rest.size() <= kOpen.size() + kClose.size() || rest.rfind(kOpen, 0) != 0 ||
      rest.compare(rest.size() - kClose.size(), kClose.size(), kClose) != 0) {
    return false;
  }
  std::string digits = rest.substr(kOpen.size(), rest.size() - kOpen.size() - kClose.size());
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  // A count made only of commas is empty here and is refused.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
  count = std::stoull(digits);
  return true;
}

}  // namespace

RepeatedLines count_repeated_lines(const std::string& text, const std::string& message) {
  RepeatedLines counted;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Lines that do not start with the message are ignored entirely.
    if (line.rfind(message, 0) != 0) continue;
    ++counted.lines;
    const std::string rest = line.substr(message.size());
    std::uint64_t count = 0;
    if (rest.empty()) {
      ++counted.occurrences;
    } else if (parse_count(rest, count)) {
      counted.occurrences += count;
    } else {
      counted.all_in_form = false;
    }
  }
  return counted;
}

}  // namespace test_support
