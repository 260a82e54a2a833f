/*
 * Builds the command-line parser, checks option values and turns argv into either a filled Cli or
 * an exit status. add_options binds each option to a field of Cli and sets the rules between the
 * link options. parse_or_exit runs the parser and turns help, version and usage errors into
 * statuses. parse_command_line takes the desktop flag out of argv before the parser sees it.
 */
#include "main/cli.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace app {
namespace {

constexpr std::string_view kFromDesktop = "--from-desktop";

// An empty string accepts the value, as CLI11 validators expect. std::stof throws when there are
// no digits or the value is out of range, and both cases give the positive-number message. "1.5x"
// uses 3 of its 4 characters, so it is refused.
std::string check_speed(const std::string& text) {
  try {
    std::size_t used = 0;
    const float value = std::stof(text, &used);
    if (used != text.size()) return "SPEED must be a number: " + text;
    if (!std::isfinite(value) || value <= 0.0f) {
      return "SPEED must be a positive, finite number: " + text;
    }
  } catch (const std::exception&) {
    return "SPEED must be a positive, finite number: " + text;
  }
  return {};
}

/// A whole decimal number from `low` to `high`, or nothing.
std::optional<unsigned long> whole_number(const std::string& text, unsigned long low,
                                          unsigned long high) {
  // No port has more than five digits, and that limit keeps the sum far from overflow. Leading
  // zeros still pass: "080" gives 80. A sign such as "+1" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string check_listen_port(const std::string& text) {
  // Port 0 passes here; the listener then takes whatever port the system picks.
  if (whole_number(text, 0, 65535)) return {};
  return "LISTEN must be a port number from 0 to 65535: '" + text + "'";
}

/// "host:port" or "[v6]:port" with a port a peer can listen on.
std::string check_connect_address(const std::string& text) {
  // rfind finds the last colon, so "[::1]:80" splits just before 80. A colon at index 0 leaves no
  // address. The address part itself is not checked.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return "CONNECT must be <address:port>: '" + text + "'";
  }
  if (!whole_number(text.substr(colon + 1), 1, 65535)) {
    return "CONNECT's port must be a number from 1 to 65535: '" + text + "'";
  }
  return {};
}

}  // namespace

// Options write straight into the fields of cli, so cli must outlive app's parse.
void add_options(CLI::App& app, Cli& cli) {
  CLI::Option* fifo_input =
      app.add_option("--fifo-input", cli.fifo_input, "Serial communication input from a FIFO file")
          ->option_text("FIFO_INPUT");
  CLI::Option* fifo_output =
      app.add_option("--fifo-output", cli.fifo_output,
                     "Serial communication output from a FIFO file")
          ->option_text("FIFO_OUTPUT");
  app.add_option("--record-input", cli.record_input,
                 "Record the inputs into a file when they happen so it can be replayed with "
                 "--replay-input")
      ->option_text("RECORD_INPUT");
  app.add_option("--replay-input", cli.replay_input,
                 "Replay the inputs from the file recorded by record_input")
      ->option_text("REPLAY_INPUT");
  app.add_option("--state-file", cli.state_file,
                 "The file to which the state will be save when using the X (North) button of "
                 "the controller and loaded from when using the --load-state parameter")
      ->option_text("STATE_FILE");
  app.add_flag("-l,--load-state", cli.load_state,
               "Start at the state defined by --state-file instead of the start of bootrom with "
               "empty mem");
  app.add_option("-s,--speed", cli.speed)
      ->option_text("SPEED [default: 1]")
      ->check(CLI::Validator(check_speed, "SPEED"));
  app.add_flag("--skip-bootrom", cli.skip_bootrom,
               "Skip bootrom (will start the execution at 0x100 with all registers empty");
  app.add_flag("--stop-dump-state", cli.stop_dump_state, "Dump state to files on stop");
  app.add_flag("--headless", cli.headless, "Do not create a window");
  CLI::Option* listen = app.add_option("-L,--listen", cli.listen, "Serial tcp listen port")
                             ->option_text("LISTEN")
                             ->check(CLI::Validator(check_listen_port, "LISTEN"));
  CLI::Option* connect =
      app.add_option("-c,--connect", cli.connect, "Serial tcp connect address <address:port>")
          ->option_text("CONNECT")
          ->check(CLI::Validator(check_connect_address, "CONNECT"));
  // One link at a time, and a FIFO link needs both of its files: any other
  // mix would leave an option silently unused.
  fifo_input->needs(fifo_output);
  fifo_output->needs(fifo_input);
  listen->excludes(connect);
  for (CLI::Option* fifo : {fifo_input, fifo_output}) {
    fifo->excludes(listen);
    fifo->excludes(connect);
  }
  app.add_flag("--no-response", cli.no_response,
               "Don't send (or expect) a byte as a response to a serial transfer");
  app.add_flag("--restart-on-stop", cli.restart_on_stop, "Auto restart on stop or crash");
  app.add_option("-v,--verbosity", cli.verbosity,
                 "Verbosity. Coma separated values (possible values: "
                 "infos,debug,opcode_dump,halt_cycles,audio_latency,errors,none)")
      ->option_text("VERBOSITY [default: infos,errors]");
}

std::optional<int> parse_or_exit(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help or version text and returns its status, 0 here, as ParseResult
    // expects.
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the usage error, but its return value is ignored: the status is always 2.
    app.exit(e);
    return 2;
  }
  return std::nullopt;
}

ParseResult parse_command_line(int argc, const char* const* argv) {
  CLI::App app{"", "emulator"};
  app.set_version_flag("-V,--version", "emulator 0.1.0");
  Cli cli;
  add_options(app, cli);
  // The desktop entry's own option is taken out before the parser sees it:
  // even hidden in an empty group, it would change the help by a line.
  std::vector<const char*> args(argv, argv + argc);
  // Index 0, the program's own name, is never compared. Each argument is compared by content
  // through string_view, every copy of the flag is removed, and one copy is enough to set
  // from_desktop.
  const auto from_desktop = std::remove_if(args.begin() + (args.empty() ? 0 : 1), args.end(),
                                           [](const char* arg) { return arg == kFromDesktop; });
  cli.from_desktop = from_desktop != args.end();
  args.erase(from_desktop, args.end());
  // argc shrinks by the number of flags removed, and args stays alive until parse returns.
  if (auto status = parse_or_exit(app, static_cast<int>(args.size()), args.data())) {
    return *status;
  }
  return cli;
}

}  // namespace app
