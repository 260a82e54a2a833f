/*
 * Splits text into numbered content lines and raises the source:line errors the text art readers
 * report. The returned lines view the caller's text, so that text must outlive them.
 */
#include "text_lines.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace cartridge_pack {

std::vector<Line> content_lines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Each line is counted before the skip, so numbers match the file across comments and blank
    // lines.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    lines.push_back({line, number});
  }
  return lines;
}

void fail(std::string_view source, int line, std::string_view what) {
  throw std::runtime_error(fmt::format("{}:{}: {}", source, line, what));
}

}  // namespace cartridge_pack
