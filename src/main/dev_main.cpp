// emulator-dev: the developer runner. Every option of the program, plus a
// cartridge or boot ROM from a file, a frame limit, a screenshot at exit and
// a printout of the bytes the cartridge sends over the link.

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logs/stop.hpp"
#include "main/cli.hpp"
#include "main/run.hpp"

namespace {

constexpr int kStopStatus = 101;
constexpr std::size_t kMaxRomBytes = 2 * 1024 * 1024;
constexpr std::size_t kBootRomBytes = 256;

std::vector<std::uint8_t> read_image(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) logs::stop(fmt::format("Couldn't open {} file \"{}\"", what, path));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) logs::stop(fmt::format("Couldn't read {} file \"{}\"", what, path));
  return bytes;
}

std::vector<std::uint8_t> read_rom(const std::string& path) {
  auto bytes = read_image(path, "ROM");
  if (bytes.empty()) logs::stop(fmt::format("ROM file \"{}\" is empty", path));
  if (bytes.size() > kMaxRomBytes) {
    logs::stop(fmt::format("ROM file \"{}\" is {} bytes; at most {} fit the cartridge", path,
                           bytes.size(), kMaxRomBytes));
  }
  return bytes;
}

std::vector<std::uint8_t> read_bootrom(const std::string& path) {
  auto bytes = read_image(path, "boot ROM");
  if (bytes.size() != kBootRomBytes) {
    logs::stop(fmt::format("Boot ROM file \"{}\" is {} bytes; it must be exactly {}", path,
                           bytes.size(), kBootRomBytes));
  }
  return bytes;
}

int run(int argc, char** argv) {
  CLI::App parser{"Vellumar developer runner", "emulator-dev"};
  parser.set_version_flag("-V,--version", "emulator-dev 0.1.0");
  app::Cli cli;
  app::add_options(parser, cli);
  std::optional<std::string> rom_path, bootrom_path, screenshot;
  std::optional<std::uint64_t> frames;
  bool serial_log = false;
  parser.add_option("--rom", rom_path, "Cartridge image to run instead of the game (up to 2 MiB)")
      ->option_text("FILE");
  parser.add_option("--bootrom", bootrom_path, "256-byte boot ROM to run instead of ours")
      ->option_text("FILE");
  parser.add_option("--frames", frames, "End the run after N frames have been completed")
      ->option_text("N")
      ->check(CLI::PositiveNumber);
  parser.add_option("--screenshot", screenshot, "Write the last completed frame as a PNG at exit")
      ->option_text("FILE");
  parser.add_flag("--serial-log", serial_log,
                  "Without a link, print each byte the cartridge sends to standard output");
  if (auto status = app::parse_or_exit(parser, argc, argv)) return *status;

  std::vector<std::uint8_t> rom, bootrom;
  app::RunnerOptions runner;
  runner.frames = frames;
  runner.screenshot = screenshot;
  runner.serial_log = serial_log;
  if (rom_path) {
    rom = read_rom(*rom_path);
    runner.rom = rom;
  }
  if (bootrom_path) {
    bootrom = read_bootrom(*bootrom_path);
    runner.bootrom = bootrom;
  }
  return app::run_program(cli, runner);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const logs::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return kStopStatus;
  }
}
