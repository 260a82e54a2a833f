// Command lines of any shape: the parser either hands back options the
// program can run with or an exit status, and a verbosity list either sets
// the categories or stops with its message. Nothing else may happen.
//
// The input is the arguments after the program name, separated by NUL bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "main/cli.hpp"

namespace {

constexpr std::size_t kMostArguments = 64;

std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"emulator"};
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < kMostArguments; ++i) {
    if (data[i] != 0) {
      current += static_cast<char>(data[i]);
      continue;
    }
    args.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty() && args.size() < kMostArguments) args.push_back(std::move(current));
  return args;
}

void check_options(const app::Cli& cli) {
  // The pacing needs a positive, finite factor; anything else must be refused.
  FUZZ_CHECK(std::isfinite(cli.speed) && cli.speed > 0.0f);
  logs::reset_log_level_for_tests();
  try {
    logs::set_log_level(cli.verbosity);
  } catch (const logs::Stop& stop) {
    FUZZ_CHECK(std::string(stop.what()).starts_with("Unknown log level \""));
    return;
  }
  // Nothing but the six category bits and the "set" mark.
  FUZZ_CHECK((logs::detail::log_level.load() & ~0xBFu) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = split_arguments(data, size);
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const app::ParseResult parsed = app::parse_command_line(static_cast<int>(args.size()), argv.data());
  if (const int* status = std::get_if<int>(&parsed)) {
    FUZZ_CHECK(*status == 0 || *status == 2);
    return 0;
  }
  check_options(std::get<app::Cli>(parsed));
  return 0;
}
