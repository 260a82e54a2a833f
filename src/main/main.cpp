// emulator: the Vellumar program.

#include <csignal>
#include <cstdio>
#include <string>
#include <variant>

#include "logs/stop.hpp"
#include "main/cli.hpp"
#include "main/run.hpp"

namespace {
constexpr int kStopStatus = 101;

void print_stop(const std::string& message) {
  const std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output or error must never end the program, nor
  // a file-size limit (ulimit -f): the save that meets it fails with an error
  // that is logged, and the old save stays.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const app::ParseResult parsed = app::parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  try {
    return app::run_program(std::get<app::Cli>(parsed));
  } catch (const logs::Stop& stop) {
    print_stop(stop.what());
    return kStopStatus;
  }
}
