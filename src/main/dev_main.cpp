// emulator-dev: the developer runner. Every option of the program, plus a
// cartridge or boot ROM from a file (with a save of its own), a frame limit,
// a screenshot at exit, a printout of the bytes the cartridge sends over
// the link and the reference driver.

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/load_save/save_file.hpp"
#include "logs/stop.hpp"
#include "main/cli.hpp"
#include "main/run.hpp"

namespace {

constexpr int kStopStatus = 101;
constexpr std::size_t kMaxRomBytes = 2 * 1024 * 1024;
constexpr std::size_t kBootRomBytes = 256;
constexpr std::size_t kReadChunk = 64 * 1024;

/// The file's bytes, but no more than `limit` + 1 of them: enough to refuse
/// an oversized file. Only a regular file is read, opened as saves are: a
/// FIFO nobody writes to would block the start for good.
std::vector<std::uint8_t> read_image(const std::string& path, const char* what,
                                     std::size_t limit) {
  const desktop::OpenedSave image = desktop::open_save_for_reading(path);
  if (image.error) {
    logs::stop(fmt::format("Couldn't open {} file \"{}\": {}", what, path, *image.error));
  }
  const int fd = image.fd;
  std::vector<std::uint8_t> bytes;
  while (bytes.size() <= limit) {
    const std::size_t done = bytes.size();
    bytes.resize(done + kReadChunk);
    const ssize_t n = ::read(fd, bytes.data() + done, kReadChunk);
    bytes.resize(done + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      logs::stop(fmt::format("Couldn't read {} file \"{}\": {}", what, path, std::strerror(error)));
    }
    if (n == 0) break;
  }
  ::close(fd);
  return bytes;
}

/// The file's size for a message; read_image stops reading past `limit`.
std::string size_of(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::size_t limit) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size >= bytes.size()) return std::to_string(size);
  if (bytes.size() > limit) return fmt::format("more than {}", limit);
  return std::to_string(bytes.size());
}

std::vector<std::uint8_t> read_rom(const std::string& path) {
  auto bytes = read_image(path, "ROM", kMaxRomBytes);
  if (bytes.empty()) logs::stop(fmt::format("ROM file \"{}\" is empty", path));
  if (bytes.size() > kMaxRomBytes) {
    logs::stop(fmt::format("ROM file \"{}\" is {} bytes; at most {} fit the cartridge", path,
                           size_of(path, bytes, kMaxRomBytes), kMaxRomBytes));
  }
  return bytes;
}

std::vector<std::uint8_t> read_bootrom(const std::string& path) {
  auto bytes = read_image(path, "boot ROM", kBootRomBytes);
  if (bytes.size() != kBootRomBytes) {
    logs::stop(fmt::format("Boot ROM file \"{}\" is {} bytes; it must be exactly {}", path,
                           size_of(path, bytes, kBootRomBytes), kBootRomBytes));
  }
  return bytes;
}

/// A frame number named `name` in the help and the message. CLI11's own range
/// check would show the type's whole range as a float.
CLI::Validator whole_frames(const std::string& name) {
  return CLI::Validator(
      [name](const std::string& text) -> std::string {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value > 0) return {};
        return fmt::format("{} must be a whole number of frames, from 1 to {}: {}", name,
                           std::numeric_limits<std::uint64_t>::max(), text);
      },
      name);
}

/// The runner's own options, beside the program's.
struct DevOptions {
  std::optional<std::string> rom, bootrom, screenshot, save, samples;
  std::optional<std::uint64_t> frames, screenshots_from;
  bool serial_log = false;
  bool reference_driver = false;
};

void add_dev_options(CLI::App& parser, DevOptions& dev) {
  parser.add_option("--rom", dev.rom, "Cartridge image to run instead of the game (up to 2 MiB)")
      ->option_text("FILE");
  parser.add_option("--bootrom", dev.bootrom, "256-byte boot ROM to run instead of ours")
      ->option_text("FILE");
  parser.add_option("--save", dev.save,
                    "Battery save file (default: vellumar.sav, or ROMNAME.sav beside --rom FILE)")
      ->option_text("FILE");
  parser.add_option("--frames", dev.frames, "End the run after N frames have been completed")
      ->option_text("N")
      ->check(whole_frames("N"));
  parser.add_option("--screenshot", dev.screenshot,
                    "Write the last completed frame as a PNG at exit")
      ->option_text("FILE");
  parser.add_option("--screenshots-from", dev.screenshots_from,
                    "With --screenshot FILE and --frames N: also write every frame from this "
                    "one to N, as FILE with the frame number before its extension")
      ->option_text("FRAME")
      ->check(whole_frames("FRAME"))
      ->needs("--screenshot")
      ->needs("--frames");
  parser.add_option("--samples", dev.samples,
                    "Write every sound sample as 32-bit floats, left and right in turn, "
                    "65536 pairs per emulated second, instead of playing them")
      ->option_text("FILE");
  parser.add_flag("--serial-log", dev.serial_log,
                  "Without a link, print each byte the cartridge sends to standard output");
  parser.add_flag("--reference-driver", dev.reference_driver,
                  "Run the instruction-by-instruction reference driver (for checking the "
                  "event-driven one)");
}

/// A test ROM must never write the game's save: its battery RAM goes to
/// --save, else to ROMNAME.sav beside the ROM.
std::optional<std::string> save_file_for(const DevOptions& dev) {
  if (dev.save) return dev.save;
  if (!dev.rom) return std::nullopt;
  std::filesystem::path save(*dev.rom);
  if (save.extension() == ".sav") return *dev.rom + ".sav";
  return save.replace_extension(".sav").string();
}

/// Saving over an image the run was started from would destroy it.
void refuse_save_over_image(const std::string& save, const std::optional<std::string>& image,
                            const char* what) {
  std::error_code ignored;
  if (image && std::filesystem::equivalent(save, *image, ignored)) {
    logs::stop(fmt::format("The save file \"{}\" is the {} file; choose another with --save",
                           save, what));
  }
}

int run(int argc, char** argv) {
  CLI::App parser{"Vellumar developer runner", "emulator-dev"};
  parser.set_version_flag("-V,--version", "emulator-dev 0.1.0");
  app::Cli cli;
  app::add_options(parser, cli);
  DevOptions dev;
  add_dev_options(parser, dev);
  if (auto status = app::parse_or_exit(parser, argc, argv)) return *status;

  std::vector<std::uint8_t> rom, bootrom;
  app::RunnerOptions runner;
  runner.frames = dev.frames;
  runner.screenshot = dev.screenshot;
  runner.screenshots_from = dev.screenshots_from;
  runner.samples = dev.samples;
  runner.serial_log = dev.serial_log;
  runner.reference_driver = dev.reference_driver;
  runner.save_file = save_file_for(dev);
  if (dev.rom) {
    rom = read_rom(*dev.rom);
    runner.rom = rom;
    runner.images.push_back({*dev.rom, "the ROM file"});
  }
  if (dev.bootrom) {
    bootrom = read_bootrom(*dev.bootrom);
    runner.bootrom = bootrom;
    runner.images.push_back({*dev.bootrom, "the boot ROM file"});
  }
  if (runner.save_file) {
    refuse_save_over_image(*runner.save_file, dev.rom, "ROM");
    refuse_save_over_image(*runner.save_file, dev.bootrom, "boot ROM");
  }
  return app::run_program(cli, runner);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must not end the program, nor a file-size limit (ulimit -f):
  // the write that meets it fails and is reported instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const logs::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return kStopStatus;
  }
}
