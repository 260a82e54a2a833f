#pragma once
// Reads back what a rate-limited error line left on standard error: the first
// occurrence as it is, later ones as "{message} (12,345 more)".

#include <cstdint>
#include <string>

namespace test_support {

struct RepeatedLines {
  int lines = 0;                  // lines that start with the message
  std::uint64_t occurrences = 0;  // one for a plain line, N for a "(N more)" line
  bool all_in_form = true;        // every line is the message, alone or with its count
};

/// The lines of `text` that start with `message` ("[Error] ..." included).
RepeatedLines count_repeated_lines(const std::string& text, const std::string& message);

}  // namespace test_support
