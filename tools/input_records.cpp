// input_records: reads and writes input record files by hand, so a tester can
// script the joypad for --replay-input and read what --record-input wrote.
//
//   input_records list FILE
//   input_records build TEXT_FILE OUTPUT_FILE      ("-": standard input, output)
//
// Text form, one record per line: "cycle action direction", e.g.
// "4194304 0x0e 0x0f". Numbers are decimal or 0x-hexadecimal; '#' starts a
// comment. docs/input-records.md describes the format and the button bits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "desktop/input/record_format.hpp"
#include "desktop/load_save/file_paths.hpp"
#include "desktop/load_save/save_file.hpp"

namespace {

using desktop::InputRecord;

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  input_records list FILE\n"
    "      Print the records of an input record file, one \"cycle action direction\"\n"
    "      line each, followed by a comment naming the held buttons.\n"
    "  input_records build TEXT_FILE OUTPUT_FILE\n"
    "      Build an input record file from \"cycle action direction\" lines.\n"
    "      TEXT_FILE \"-\" reads standard input, OUTPUT_FILE \"-\" writes standard\n"
    "      output. Numbers are decimal or 0x-hex, '#' starts a comment, blank lines\n"
    "      are skipped, cycles must not decrease. Nothing is written when a line\n"
    "      is malformed.\n"
    "  input_records --help\n";

void print_error(std::string_view message) {
  std::cerr << "input_records: " << message << '\n';
}

// ---- list ----------------------------------------------------------------

std::string held_buttons(const InputRecord& record) {
  static constexpr std::string_view kAction[] = {"A", "B", "Select", "Start"};
  static constexpr std::string_view kDirection[] = {"Right", "Left", "Up", "Down"};
  std::string held;
  for (int bit = 0; bit < 4; ++bit) {
    if ((record.action >> bit & 1) == 0) held += fmt::format(" {}", kAction[bit]);
  }
  for (int bit = 0; bit < 4; ++bit) {
    if ((record.direction >> bit & 1) == 0) held += fmt::format(" {}", kDirection[bit]);
  }
  return held.empty() ? "nothing held" : "held:" + held;
}

/// The whole file, or nullopt with errno set.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  const desktop::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  while (true) {
    const desktop::ReadResult read = desktop::read_exact(file.fd, chunk);
    bytes.insert(bytes.end(), chunk, chunk + read.bytes_read);
    if (read.outcome == desktop::ReadOutcome::EndOfFile) return bytes;
    if (read.outcome == desktop::ReadOutcome::Failed) {
      errno = read.error;
      return std::nullopt;
    }
  }
}

/// Explains bytes after the last whole record; returns false when a replay of
/// the file would stop the emulator.
bool report_trailing_bytes(const std::string& path, const desktop::DecodedRecords& decoded) {
  const std::size_t extra = decoded.trailing_bytes;
  if (extra == 0) return true;
  if (extra < desktop::kStampBytes) {
    print_error(fmt::format("{}: note: {} stray bytes after the last whole record; a replay "
                            "ignores them",
                            path, extra));
    return true;
  }
  print_error(fmt::format("{}: the file ends {} bytes into record {} (after its cycle stamp); a "
                          "replay stops with \"Unexpected EOF after cycle but before input\" "
                          "when it reaches that stamp",
                          path, extra, decoded.records.size() + 1));
  return false;
}

void report_decreasing_stamps(const std::string& path, const std::vector<InputRecord>& records) {
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].cycle >= records[i - 1].cycle) continue;
    print_error(fmt::format("{}: note: record {} (cycle {}) is earlier than the record before it",
                            path, i + 1, records[i].cycle));
  }
}

int list_records(const std::string& path) {
  const auto bytes = read_whole_file(path);
  if (!bytes) {
    print_error(fmt::format("couldn't read {}: {}", path, desktop::error_text(errno)));
    return kExitBadInput;
  }
  const desktop::DecodedRecords decoded = desktop::decode_records(*bytes);
  std::string out;
  for (const InputRecord& record : decoded.records) {
    out += fmt::format("{} 0x{:02x} 0x{:02x}  # {}\n", record.cycle, record.action,
                       record.direction, held_buttons(record));
  }
  std::cout << out << std::flush;
  report_decreasing_stamps(path, decoded.records);
  return report_trailing_bytes(path, decoded) ? 0 : kExitBadInput;
}

// ---- build ---------------------------------------------------------------

constexpr io::u128 kMaxU128 = ~io::u128{0};

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class NumberError { None, NotANumber, TooLarge };

/// Decimal, or hexadecimal after "0x"; no sign, no separators.
NumberError parse_number(std::string_view text, io::u128& value) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return NumberError::NotANumber;
  value = 0;
  for (char c : text) {
    const int digit = digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return NumberError::NotANumber;
    if (value > (kMaxU128 - static_cast<unsigned>(digit)) / base) return NumberError::TooLarge;
    value = value * base + static_cast<unsigned>(digit);
  }
  return NumberError::None;
}

struct LineError {
  std::size_t line = 0;
  std::string problem;
};

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r\v\f", at);
    if (at == std::string_view::npos) return fields;
    const std::size_t end = std::min(line.find_first_of(" \t\r\v\f", at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
}

std::optional<std::string> parse_field(std::string_view name, std::string_view text,
                                        io::u128 limit, io::u128& value) {
  switch (parse_number(text, value)) {
    case NumberError::NotANumber:
      return fmt::format("{} \"{}\" is not a decimal or 0x-hexadecimal number", name, text);
    case NumberError::TooLarge:
      return fmt::format("{} {} is larger than {}", name, text, limit);
    case NumberError::None:
      break;
  }
  if (value > limit) return fmt::format("{} {} is larger than {}", name, text, limit);
  return std::nullopt;
}

/// Parses one line without its comment; nullopt for a blank line.
std::optional<InputRecord> parse_line(std::string_view line, std::string& problem) {
  const std::vector<std::string_view> fields = split_fields(line);
  if (fields.empty()) return std::nullopt;
  if (fields.size() != 3) {
    problem = fmt::format("expected three fields \"cycle action direction\", found {}",
                          fields.size());
    return std::nullopt;
  }
  io::u128 cycle = 0, action = 0, direction = 0;
  for (auto [name, text, limit, value] :
       {std::tuple{"cycle", fields[0], kMaxU128, &cycle},
        std::tuple{"action byte", fields[1], io::u128{0xFF}, &action},
        std::tuple{"direction byte", fields[2], io::u128{0xFF}, &direction}}) {
    if (auto error = parse_field(name, text, limit, *value)) {
      problem = *error;
      return std::nullopt;
    }
  }
  return InputRecord{cycle, static_cast<std::uint8_t>(action),
                     static_cast<std::uint8_t>(direction)};
}

/// Every record of the text, or the first malformed line.
std::variant<std::vector<InputRecord>, LineError> parse_text(std::istream& in) {
  std::vector<InputRecord> records;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const std::string_view content = std::string_view(line).substr(0, line.find('#'));
    std::string problem;
    const std::optional<InputRecord> record = parse_line(content, problem);
    if (!problem.empty()) return LineError{number, problem};
    if (!record) continue;
    if (!records.empty() && record->cycle < records.back().cycle) {
      return LineError{number, fmt::format("cycle {} is earlier than cycle {} before it; cycles "
                                           "must not decrease",
                                           record->cycle, records.back().cycle)};
    }
    records.push_back(*record);
  }
  return records;
}

// ---- output --------------------------------------------------------------
//
// "-" (or any name of the file standard output goes to) is standard output. A
// special file that exists (a FIFO, a terminal, a device) is written as it
// is: it cannot be replaced.
// Anything else ends at a regular file, possibly through symbolic links, and
// is written as the battery save is: replaced whole through a temporary file
// beside the file the links name, so a failure leaves the earlier file
// untouched and the links stay links; a file with other hard links is written
// in place, so that they all get the records.

int write_special_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // A FIFO waits here for its reader, as any writer of one does.
  const desktop::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) return errno;
  return desktop::write_all(file.fd, bytes);
}

/// True when `path` names the file standard output goes to ("-",
/// /dev/stdout, or the file it was redirected to).
bool is_standard_output(const std::string& path) {
  if (path == "-") return true;
  struct stat output {}, standard {};
  if (::stat(path.c_str(), &output) != 0 || ::fstat(STDOUT_FILENO, &standard) != 0) return false;
  return output.st_dev == standard.st_dev && output.st_ino == standard.st_ino;
}

/// The system's text for a failed write, or nothing.
std::optional<std::string> failure_text(int error) {
  if (error == 0) return std::nullopt;
  return desktop::error_text(error);
}

/// Writes `bytes` to `path` as the comment above describes. Returns the
/// error text on failure.
std::optional<std::string> write_output(const std::string& path,
                                        const std::vector<std::uint8_t>& bytes) {
  // Reopening standard output by name may be refused (a pipe made by another
  // user) and would lose an append; the descriptor we have is what was meant.
  if (is_standard_output(path)) return failure_text(desktop::write_all(STDOUT_FILENO, bytes));
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return failure_text(errno);
  if (exists && !S_ISREG(info.st_mode)) return failure_text(write_special_file(path, bytes));
  return desktop::write_save_file(path, bytes).error;
}

// ---- build (continued) ---------------------------------------------------

int build_records(const std::string& text_path, const std::string& output_path) {
  const bool from_stdin = text_path == "-";
  std::ifstream file_in;
  if (!from_stdin) {
    file_in.open(text_path);
    if (!file_in) {
      print_error(fmt::format("couldn't read {}: {}", text_path, desktop::error_text(errno)));
      return kExitBadInput;
    }
  }
  std::istream& in = from_stdin ? std::cin : file_in;
  const auto parsed = parse_text(in);
  const std::string source = from_stdin ? "standard input" : text_path;
  if (const LineError* error = std::get_if<LineError>(&parsed)) {
    print_error(fmt::format("{} line {}: {}; nothing was written", source, error->line,
                            error->problem));
    return kExitBadInput;
  }
  if (in.bad()) {
    print_error(fmt::format("couldn't read {}; nothing was written", source));
    return kExitBadInput;
  }
  const auto& records = std::get<std::vector<InputRecord>>(parsed);
  const bool to_standard_output = is_standard_output(output_path);
  if (const auto error = write_output(output_path, desktop::encode_records(records))) {
    print_error(fmt::format("couldn't write {}: {}", output_path, *error));
    return kExitBadInput;
  }
  const std::string report = fmt::format("wrote {} records to {}\n", records.size(), output_path);
  (to_standard_output ? std::cerr : std::cout) << report;
  return 0;
}

int usage_error(std::string_view problem) {
  print_error(problem);
  std::cerr << kUsage;
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.empty()) return usage_error("missing command");
  if (args[0] == "list") {
    if (args.size() != 2) return usage_error("list takes one FILE");
    return list_records(args[1]);
  }
  if (args[0] == "build") {
    if (args.size() != 3) return usage_error("build takes TEXT_FILE and OUTPUT_FILE");
    return build_records(args[1], args[2]);
  }
  return usage_error(fmt::format("unknown command \"{}\"", args[0]));
}
