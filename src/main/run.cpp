#include "main/run.hpp"

#include <memory>
#include <string>

#include "desktop/audio/headless_audio.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/serial/serial_log.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "desktop/window/headless.hpp"
#include "io/gameboy.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "main/screenshot.hpp"

namespace app {
namespace {

using DesktopGameboy =
    io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>, desktop::StaticRom>;

/// The joypad until keyboard and gamepad exist: nothing is ever held.
struct NoButtons final : io::Input {
  std::optional<io::u128> update_events(io::u128) override { return std::nullopt; }
  std::uint8_t get_action_gamepad_reg() override { return 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return 0x0F; }
  bool save_state() override { return false; }
};

/// The title in its quoted debug form: quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct RunDevices {
  std::unique_ptr<io::Window> window;
  std::unique_ptr<io::Audio> audio;
  std::unique_ptr<io::Serial> serial;
  std::unique_ptr<io::Input> input;
};

std::unique_ptr<io::Serial> build_serial(const Cli&, const RunnerOptions& runner) {
  if (runner.serial_log) return std::make_unique<desktop::SerialLog>();
  return std::make_unique<desktop::UnconnectedSerial>();
}

RunDevices build_devices(const Cli& cli, const RunnerOptions& runner) {
  RunDevices devices;
  devices.window = std::make_unique<desktop::Headless>();
  devices.audio = std::make_unique<desktop::HeadlessAudio>();
  devices.serial = build_serial(cli, runner);
  devices.input = std::make_unique<NoButtons>();
  return devices;
}

desktop::StaticRom build_storage(const RunnerOptions& runner) {
  desktop::StaticRom storage(kSaveFile);
  if (runner.rom) storage.game_image = *runner.rom;
  if (runner.bootrom) storage.boot_image = *runner.bootrom;
  return storage;
}

bool frames_done(const DesktopGameboy& gameboy, const RunnerOptions& runner) {
  return runner.frames && gameboy.state->mem.display->frames_completed >= *runner.frames;
}

void take_screenshot(DesktopGameboy& gameboy, const RunnerOptions& runner) {
  if (!runner.screenshot) return;
  const auto& display = *gameboy.state->mem.display;
  write_png(display.frames_completed > 0 ? *display.completed_frame : *display.frame,
            *runner.screenshot);
}

/// One machine run; returns when the machine stopped or the window was closed.
void run_machine(const Cli& cli, const RunnerOptions& runner) {
  logs::log(logs::LogLevel::Infos, "Starting {}...", quoted(kTitle));
  RunDevices devices = build_devices(cli, runner);
  auto gameboy = std::make_unique<DesktopGameboy>(
      std::move(devices.input), std::move(devices.serial), std::move(devices.audio),
      build_storage(runner), static_cast<double>(cli.speed));
  if (runner.screenshot) gameboy->state->mem.display->completed_frame = std::make_unique<io::Frame>();
  if (cli.load_state) gameboy->load_state();
  if (cli.skip_bootrom) gameboy->state->skip_bootrom();
  while (gameboy->run_until_next_sleep() && !frames_done(*gameboy, runner)) {
    io::FramePtr frame = gameboy->sleep_and_draw();
    if (frame && devices.window->update(std::move(frame))) break;
  }
  take_screenshot(*gameboy, runner);
  if (cli.stop_dump_state) gameboy->dump_state();
  gameboy.reset();
  devices.window.reset();
}

}  // namespace

int run_program(const Cli& cli, const RunnerOptions& runner) {
  logs::set_log_level(cli.verbosity);
  do {
    run_machine(cli, runner);
  } while (cli.restart_on_stop && !runner.frames);
  return 0;
}

}  // namespace app
