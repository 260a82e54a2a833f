// Build helper for the boot ROM and the game: converts the ASCII-art sources
// into assembler data, seals the cartridge header and turns the finished
// images into C++ sources. Every failure names the file and ends the build.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "art.hpp"
#include "cartridge/images.hpp"
#include "memory_map.hpp"
#include "rom.hpp"
#include "sheet.hpp"

namespace {

using cartridge_pack::assembler_bytes;

// Printed to stderr when the command word is unknown or the word count is wrong; main then returns
// 2.
constexpr const char* kUsage =
    "usage: cartridge_pack tiles <rows-per-tile> <art.txt> <out.inc>\n"
    "       cartridge_pack font <font.txt> <out.inc>\n"
    "       cartridge_pack sheet <first-tile> <sheet.txt> <array> <out.c> <out.h>\n"
    "       cartridge_pack check-map <game.map>\n"
    "       cartridge_pack seal <game.bin> <out.bin>\n"
    "       cartridge_pack embed <image.bin> <boot_rom|game> <out.cpp>\n"
    "       cartridge_pack render-boot <boot.bin>\n";

struct ImageKind {
  std::size_t size;
  const char* size_constant;
};

// For embed: the exact size the image file must have, and the name of the size constant written
// into the generated source.
const std::map<std::string, ImageKind> kImages{
    {"boot_rom", {cartridge::kBootRomBytes, "kBootRomBytes"}},
    {"game", {cartridge::kGameBytes, "kGameBytes"}},
};

std::string read_text(const std::string& path) {
  // Opened in binary mode, so the image bytes come through unchanged; rdbuf reads the whole file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot open \"{}\"", path));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> read_image(const std::string& path, std::size_t expected) {
  const std::string text = read_text(path);
  // The size must match exactly; a short or overlong image fails rather than being padded or cut.
  if (text.size() != expected) {
    throw std::runtime_error(
        fmt::format("\"{}\" is {} bytes, expected exactly {}", path, text.size(), expected));
  }
  return {text.begin(), text.end()};
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing before the check makes a failed final flush show in the stream state, and a path that
  // cannot be opened is already failed.
  out.close();
  if (!out) throw std::runtime_error(fmt::format("cannot write \"{}\"", path));
}

int positive_number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must use the whole text. "12x" fails the end check, "0" fails value <= 0, and
  // out-of-range input reports an error.
  if (error != std::errc{} || end != text.data() + text.size() || value <= 0) {
    throw std::runtime_error(fmt::format("\"{}\" is not a positive number", text));
  }
  return value;
}

int tiles(const std::vector<std::string>& args) {
  const int rows_per_tile = positive_number(args[0]);
  const auto bitmap = cartridge_pack::parse_bitmap(read_text(args[1]), args[1]);
  std::vector<std::uint8_t> bytes;
  // tile_rows errors carry no file name, so the art path is put in front of them. parse_bitmap
  // errors already name it through fail.
  try {
    bytes = cartridge_pack::tile_rows(bitmap, rows_per_tile);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(fmt::format("{}: {}", args[1], error.what()));
  }
  write_file(args[2], assembler_bytes(bytes));
  return 0;
}

int font(const std::vector<std::string>& args) {
  write_file(args[1], assembler_bytes(cartridge_pack::parse_font(read_text(args[0]), args[0])));
  return 0;
}

/// The file name of a path, for the #include of a generated header.
std::string file_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int sheet(const std::vector<std::string>& args) {
  const int first_tile = positive_number(args[0]);
  const auto parsed = cartridge_pack::parse_sheet(read_text(args[1]), args[1]);
  // Patterns take 16 bytes per tile. Example: first tile 200 with 60 tiles reaches 260 > 256 and
  // fails. positive_number rules out tile 0 as a start.
  if (first_tile + static_cast<int>(parsed.patterns.size() / 16) > 256) {
    throw std::runtime_error(fmt::format("{}: tiles {} and on do not fit below 256", args[1], first_tile));
  }
  // The source gets only the header's file name for its #include, without its directory.
  write_file(args[3], cartridge_pack::sheet_source(parsed, args[2], file_name(args[4])));
  write_file(args[4], cartridge_pack::sheet_header(parsed, args[2], first_tile));
  return 0;
}

/// Room for the stack at the top of work RAM.
constexpr unsigned kStackBytes = 512;

int check_map(const std::vector<std::string>& args) {
  const auto use = cartridge_pack::memory_use(read_text(args[0]), kStackBytes);
  // Any overflow ends the command with all the overflows in one message; the usage table is
  // printed only when nothing overflows.
  const auto over = cartridge_pack::overflows(use);
  if (!over.empty()) throw std::runtime_error(fmt::format("{}: {}", args[0], fmt::join(over, ", ")));
  for (const auto& area : use) {
    // A negative bank marks the work RAM area.
    const std::string what = area.bank < 0 ? std::string("work RAM") : fmt::format("bank {}", area.bank);
    fmt::print("{:>9}: {:5} of {:5} bytes\n", what, area.used, area.limit);
  }
  return 0;
}

int seal(const std::vector<std::string>& args) {
  // The image must be exactly kGameBytes. seal_header changes it in memory, and the result goes to
  // a separate output file.
  auto rom = read_image(args[0], cartridge::kGameBytes);
  cartridge_pack::seal_header(rom);
  write_file(args[1], std::string(rom.begin(), rom.end()));
  return 0;
}

int embed(const std::vector<std::string>& args) {
  const auto kind = kImages.find(args[1]);
  // An unknown image name fails before the file is read.
  if (kind == kImages.end()) throw std::runtime_error(fmt::format("no image named {}", args[1]));
  const auto image = read_image(args[0], kind->second.size);
  write_file(args[2], cartridge_pack::embed_source(image, args[1], kind->second.size_constant));
  return 0;
}

int render_boot(const std::vector<std::string>& args) {
  const auto boot = read_image(args[0], cartridge::kBootRomBytes);
  for (const std::string& row : cartridge_pack::render_boot_logo(boot)) fmt::print("{}\n", row);
  return 0;
}

struct Command {
  // Counts the words after the command name; main compares it with the words it was given.
  std::size_t arguments;
  int (*run)(const std::vector<std::string>&);
};

const std::map<std::string, Command> kCommands{
    {"tiles", {3, tiles}},
    {"font", {2, font}},
    {"sheet", {5, sheet}},
    {"check-map", {1, check_map}},
    {"seal", {2, seal}},
    {"embed", {3, embed}},
    {"render-boot", {1, render_boot}},
};

}  // namespace

int main(int argc, char** argv) {
  // Leaves out argv[0] when there is one; std::min keeps argc 0 from reading past argv. Example:
  // "cartridge_pack seal a.bin b.bin" gives three words, which is seal's 2 plus the name.
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  const auto command = words.empty() ? kCommands.end() : kCommands.find(words[0]);
  if (command == kCommands.end() || words.size() != command->second.arguments + 1) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  // Exit codes: a command's own result (0) on success, 1 for any exception with its message, and 2
  // for usage.
  try {
    return command->second.run({words.begin() + 1, words.end()});
  } catch (const std::exception& error) {
    fmt::print(stderr, "cartridge_pack: {}\n", error.what());
    return 1;
  }
}
