#include "main/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <memory>
#include <string>

#include "desktop/audio/headless_audio.hpp"
#include "desktop/audio/sample_file.hpp"
#include "desktop/audio/stream_audio.hpp"
#include "desktop/input/gamepad.hpp"
#include "desktop/input/gamepad_recorder.hpp"
#include "desktop/input/gamepad_replay.hpp"
#include "desktop/input/input_combiner.hpp"
#include "desktop/input/key_set.hpp"
#include "desktop/input/keyboard.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/serial/fifo_serial.hpp"
#include "desktop/serial/serial_log.hpp"
#include "desktop/serial/tcp_serial.hpp"
#include "desktop/serial/tcp_sockets.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/window/desktop_window.hpp"
#include "desktop/window/headless.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "main/data_folder.hpp"
#include "main/desktop_gameboy.hpp"
#include "main/host_control.hpp"
#include "main/run_files.hpp"
#include "main/screenshot.hpp"
#include "main/state_control.hpp"
#include "main/stop_signals.hpp"

namespace app {
namespace {

/// How often the held rewind key is looked at: a frame's time.
constexpr std::chrono::microseconds kRewindPoll{16667};

using DesktopGameboy =
    io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>, desktop::StaticRom>;

/// The title in its quoted debug form: quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

/// Lives across machine runs: the listening socket of --listen, bound once.
struct Listener {
  int fd = -1;
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

struct RunDevices {
  std::unique_ptr<io::Window> window;
  std::shared_ptr<desktop::KeySet> keys;
  std::unique_ptr<io::Audio> audio;
  std::unique_ptr<io::Serial> serial;
  std::unique_ptr<io::Input> input;
  std::shared_ptr<desktop::HostActions> host_actions;
  /// Lines for the window to show; null without a window.
  std::shared_ptr<desktop::ScreenMessages> messages;
  /// Inside `input`, read by the run loop while paused; null during a replay.
  desktop::Gamepad* pad = nullptr;
  /// The sound device inside the machine, for the mute key; null without one.
  desktop::StreamAudio* sound = nullptr;
  /// The replay inside `input`, which a loaded state moves on to its cycle count.
  desktop::GamepadReplay* replay = nullptr;
};

/// First match wins: listener, connect, a complete FIFO pair, no cable.
std::unique_ptr<io::Serial> build_serial(const Cli& cli, const RunnerOptions& runner,
                                         const Listener& listener,
                                         std::shared_ptr<desktop::ScreenMessages> messages) {
  if (listener.fd >= 0) {
    return desktop::TcpSerial::new_listener(desktop::duplicate_listener(listener.fd),
                                            cli.no_response, std::move(messages));
  }
  if (cli.connect) {
    return desktop::TcpSerial::connect(*cli.connect, cli.no_response, std::move(messages));
  }
  if (cli.fifo_input && cli.fifo_output) {
    return std::make_unique<desktop::FIFOSerial>(*cli.fifo_input, *cli.fifo_output,
                                                 cli.no_response, std::move(messages));
  }
  if (runner.serial_log) return std::make_unique<desktop::SerialLog>();
  return std::make_unique<desktop::UnconnectedSerial>();
}

/// A replay alone, else gamepad then keyboard; optionally recorded.
std::unique_ptr<io::Input> build_input(const Cli& cli, RunDevices& devices,
                                       std::shared_ptr<const desktop::KeyMap> key_map,
                                       const desktop::ButtonBindings& buttons) {
  std::shared_ptr<desktop::KeySet> keys = devices.keys;
  std::unique_ptr<io::Input> input;
  if (cli.replay_input) {
    auto replayed = std::make_unique<desktop::GamepadReplay>(*cli.replay_input);
    devices.replay = replayed.get();
    input = std::move(replayed);
  } else {
    std::vector<std::unique_ptr<io::Input>> sources;
    auto pad =
        std::make_unique<desktop::Gamepad>(devices.host_actions, devices.messages, buttons);
    devices.pad = pad.get();
    sources.push_back(std::move(pad));
    sources.push_back(std::make_unique<desktop::Keyboard>(std::move(keys), std::move(key_map)));
    input = std::make_unique<desktop::InputCombiner>(std::move(sources));
  }
  if (cli.record_input) {
    input = std::make_unique<desktop::GamepadRecorder>(std::move(input), *cli.record_input);
  }
  return input;
}

RunDevices build_devices(const Cli& cli, const RunnerOptions& runner, const Listener& listener,
                         const desktop::Settings& settings) {
  RunDevices devices;
  auto key_map = std::make_shared<const desktop::KeyMap>(settings.keys);
  if (cli.headless) {
    devices.window = std::make_unique<desktop::Headless>();
    devices.keys = std::make_shared<desktop::KeySet>();
    devices.host_actions = std::make_shared<desktop::HostActions>();
    devices.audio = std::make_unique<desktop::HeadlessAudio>();
  } else {
    auto window = std::make_unique<desktop::DesktopWindow>(
        kTitle, desktop::WindowOptions{key_map, settings.buttons, settings.scale,
                                       settings.palette_shades()});
    devices.keys = window->keys();
    devices.host_actions = window->host_actions();
    devices.messages = window->messages();
    devices.window = std::move(window);
    auto sound = std::make_unique<desktop::StreamAudio>();
    sound->set_volume(settings.volume);
    devices.sound = sound.get();
    devices.audio = std::move(sound);
  }
  if (runner.samples) {
    devices.audio = std::make_unique<desktop::SampleFile>(*runner.samples);
    devices.sound = nullptr;
  }
  devices.serial = build_serial(cli, runner, listener, devices.messages);
  devices.input = build_input(cli, devices, std::move(key_map), settings.buttons);
  return devices;
}

desktop::StaticRom build_storage(const Cli& cli, const RunnerOptions& runner,
                                 std::shared_ptr<desktop::ScreenMessages> messages) {
  desktop::StaticRom storage(save_path(runner));
  storage.messages = std::move(messages);
  storage.state_path = state_path(cli, runner);
  storage.guarded = files_not_for_states(cli, runner);
  if (runner.rom) storage.game_image = *runner.rom;
  if (runner.bootrom) storage.boot_image = *runner.bootrom;
  return storage;
}

bool frames_done(const DesktopGameboy& gameboy, const RunnerOptions& runner) {
  return runner.frames && gameboy.state->mem.display->frames_completed >= *runner.frames;
}

/// "shot.png" and 12 give "shot.12.png".
std::string numbered_screenshot(const std::string& path, std::uint64_t frame) {
  const std::filesystem::path name(path);
  std::filesystem::path numbered = name;
  numbered.replace_extension(std::to_string(frame) + name.extension().string());
  return numbered.string();
}

void take_screenshot(DesktopGameboy& gameboy, const RunnerOptions& runner) {
  if (!runner.screenshot) return;
  const auto& display = *gameboy.state->mem.display;
  write_png(display.frames_completed > 0 ? *display.completed_frame : *display.frame,
            *runner.screenshot);
  if (!display.kept_frames) return;
  std::uint64_t number = display.kept_frames_from;
  for (const io::Frame& kept : *display.kept_frames) {
    write_png(kept, numbered_screenshot(*runner.screenshot, number++));
  }
}

/// --load-state: the run starts where the state file left the machine, and a
/// replay goes on from there. A state that cannot be loaded ends the program:
/// the run asked for would not be the one made.
void start_from_state(DesktopGameboy& gameboy, desktop::GamepadReplay* replay) {
  if (auto refusal = gameboy.load_state()) logs::stop(*refusal);
  logs::log(logs::LogLevel::Infos, "State loaded from \"{}\"", gameboy.load_save.state_path);
  if (replay) replay->skip_to(gameboy.cycles);
}

/// One machine run; returns when the machine stopped or the window was closed.
/// `start_fault`: the first fault of the start (the data folder, then the
/// settings file), for the window to
/// show once; cleared when shown.
void run_machine(const Cli& cli, const RunnerOptions& runner, const Listener& listener,
                 const desktop::Settings& settings, std::optional<std::string>& start_fault) {
  logs::log(logs::LogLevel::Infos, "Starting {}...", quoted(kTitle));
  RunDevices devices = build_devices(cli, runner, listener, settings);
  if (devices.messages && start_fault) {
    devices.messages->post(*std::exchange(start_fault, std::nullopt));
  }
  auto gameboy = std::make_unique<DesktopGameboy>(
      std::move(devices.input), std::move(devices.serial), std::move(devices.audio),
      build_storage(cli, runner, devices.messages), static_cast<double>(cli.speed));
  if (runner.reference_driver) {
    gameboy->event_driven = false;
    gameboy->fast_halt = false;
  }
  // A run to a frame count keeps slices that end as soon as they are ahead,
  // so its last samples and state stay where they always were.
  const bool linked = cli.fifo_input || cli.fifo_output || cli.listen || cli.connect;
  gameboy->frame_paced = !linked && !runner.frames && !runner.reference_driver;
  if (runner.screenshot) {
    auto& display = *gameboy->state->mem.display;
    display.completed_frame = std::make_unique<io::Frame>();
    if (runner.frames) display.completed_frame_limit = *runner.frames;
    if (runner.frames && runner.screenshots_from) {
      display.kept_frames = std::make_unique<std::vector<io::Frame>>();
      display.kept_frames_from = *runner.screenshots_from;
    }
  }
  if (cli.load_state) {
    start_from_state(*gameboy, devices.replay);
  } else if (cli.skip_bootrom) {
    gameboy->state->skip_bootrom();
  }
  HostControl host{*devices.host_actions, *devices.window, devices.pad,
                   static_cast<double>(cli.speed)};
  host.pause_when_away = !linked && settings.pause_when_away;
  host.sound = devices.sound;
  StateControl<DesktopGameboy> states;
  states.one_timeline = cli.record_input || cli.replay_input;
  states.rewind_on = !cli.headless && !states.one_timeline;
  states.rewinder.ring.keep_seconds(settings.rewind_seconds);
  auto& display = *gameboy->state->mem.display;
  // Rewind keeps every picture of play, which the display copies out as made.
  if (states.rewind_on && !display.completed_frame) {
    display.completed_frame = std::make_unique<io::Frame>();
  }
  while (!stop_requested()) {
    host.apply(*gameboy);
    if (states.apply(host, *gameboy)) {
      // Rewinding: a step back now and then, its picture shown meanwhile. The
      // machine polls no joypad, so the pad's shoulder is read here.
      if (host.pad) host.pad->poll_host_buttons();
      std::this_thread::sleep_for(kRewindPoll);
      if (devices.window->update(gameboy->take_frame())) break;
      continue;
    }
    if (host.standing_still()) {
      // Nothing runs, but a state loaded meanwhile brings its picture.
      if (devices.window->update(gameboy->take_frame())) break;
      host.wait_while_paused();
      continue;
    }
    const std::uint64_t frames_before = display.frames_completed;
    if (!gameboy->run_until_next_sleep() || frames_done(*gameboy, runner)) break;
    states.after_slice(*gameboy, frames_before);
    io::FramePtr frame = gameboy->sleep_and_draw();
    // A lead longer than a frame is slept off in pieces: the window is asked
    // between them, so a close ends the run at once even at a tiny speed.
    const bool serve_window = frame || gameboy->time_debt > 0.0;
    if (serve_window && devices.window->update(std::move(frame))) break;
  }
  take_screenshot(*gameboy, runner);
  states.select_first_slot(*gameboy);
  if (cli.stop_dump_state) {
    if (auto error = gameboy->dump_state()) logs::stop(*error);
  }
  gameboy.reset();
  devices.keys.reset();
  devices.window.reset();
}

/// The settings file, its faults logged one line each.
desktop::SettingsRead read_player_settings() {
  desktop::SettingsRead read = desktop::read_settings(desktop::settings_path());
  for (const std::string& message : read.messages) {
    logs::elog(logs::LogLevel::Error, "Settings file {}", message);
  }
  return read;
}

/// A fault as the window shows it, short enough for its line: without the
/// folder and the default used (the log has both).
std::string on_screen(const std::string& fault) {
  const std::string path = desktop::settings_path().string();
  const std::string name = desktop::settings_path().filename().string();
  std::string shown = fault.starts_with(path) ? name + fault.substr(path.size()) : fault;
  return shown.substr(0, shown.find("; using "));
}

/// A standard stream the caller closed is reopened on /dev/null: otherwise the
/// next file the run opens (the record file, a save, a device) takes its number
/// and the log lines are written into it.
void keep_standard_streams_open() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0 || opened == fd) continue;
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

int run_program(const Cli& cli, const RunnerOptions& runner) {
  keep_standard_streams_open();
  catch_stop_signals();
  logs::set_log_level(cli.verbosity);
  std::optional<std::string> start_fault;
  if (cli.from_desktop) start_fault = enter_data_folder();
  refuse_shared_files(cli, runner);
  const desktop::SettingsRead settings = read_player_settings();
  if (!start_fault && !settings.messages.empty()) {
    start_fault = on_screen(settings.messages.front());
  }
  Listener listener;
  if (cli.listen) {
    listener.fd = desktop::bind_listener(*cli.listen);
    // The real port, which the system chose when asked for port 0.
    logs::log(logs::LogLevel::Infos, "Listening for a link partner on 0.0.0.0:{}",
              desktop::bound_port(listener.fd));
  }
  do {
    run_machine(cli, runner, listener, settings.settings, start_fault);
  } while (cli.restart_on_stop && !runner.frames && !stop_requested());
  return 0;
}

}  // namespace app
