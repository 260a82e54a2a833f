#pragma once
// The parsed command line.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace app {

struct Cli {
  std::optional<std::string> fifo_input;
  std::optional<std::string> fifo_output;
  std::optional<std::string> record_input;
  std::optional<std::string> replay_input;
  std::optional<std::string> state_file;
  bool load_state = false;
  float speed = 1.0f;
  bool skip_bootrom = false;
  bool stop_dump_state = false;
  bool headless = false;
  std::optional<std::uint16_t> listen;
  std::optional<std::string> connect;
  bool no_response = false;
  bool restart_on_stop = false;
  std::string verbosity = "infos,errors";
  /// Started by the desktop entry (--from-desktop, which the help does not
  /// list and the developer runner does not take): the run works in the
  /// data folder (main/data_folder.hpp).
  bool from_desktop = false;
};

/// Either the parsed options or the exit status the program ends with
/// (0 after help or version, 2 after a usage error; the parser has printed).
using ParseResult = std::variant<Cli, int>;

ParseResult parse_command_line(int argc, const char* const* argv);

}  // namespace app

namespace CLI {
class App;
}

namespace app {

/// Registers the program's options on a parser; the developer runner adds its own.
void add_options(CLI::App& app, Cli& cli);

/// Parses with a prepared parser; help, version and usage errors become exit statuses.
std::optional<int> parse_or_exit(CLI::App& app, int argc, const char* const* argv);

}  // namespace app
