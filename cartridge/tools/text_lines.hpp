#pragma once
// The text art files' common reading: the lines that carry content, and the
// error that names a file and a line.

#include <string_view>
#include <vector>

namespace cartridge_pack {

struct Line {
  std::string_view text;
  int number;  // 1-based, for messages
};

/// The lines that carry content: trailing blanks cut, empty lines and lines
/// starting with ';' skipped.
std::vector<Line> content_lines(std::string_view text);

/// Throws std::runtime_error as "source:line: what".
[[noreturn]] void fail(std::string_view source, int line, std::string_view what);

}  // namespace cartridge_pack
