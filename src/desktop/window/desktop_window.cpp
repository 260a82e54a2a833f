#include "desktop/window/desktop_window.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "desktop/window/window_thread.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

/// A frame waits at most this long, beyond the window's own wake-up time,
/// for a window thread that sleeps until it.
constexpr auto kWakeUnneededWithin = std::chrono::milliseconds(3);

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

/// SDL_VIDEODRIVER holds one name or a comma-separated list, matched without case.
bool names_driver(std::string_view list, std::string_view driver) {
  while (true) {
    const std::size_t comma = list.find(',');
    if (same_name(list.substr(0, comma), driver)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

/// Stops the program when SDL found no display and fell back to a driver that
/// shows nothing: a run that plays on unseen would leave the user without a word.
void refuse_driver_without_screen() {
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string driver = current ? current : "";
  if (!refuses_video_driver(driver, std::getenv("SDL_VIDEODRIVER"))) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  logs::stop(fmt::format("Window could not be opened: no display available (SDL fell back to its "
                         "\"{}\" video driver; --headless runs without a window)",
                         driver));
}

bool start_video() {
  // Ctrl-C must end the program, not become a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fmt::print(stderr, "Window could not be opened: {}\n", SDL_GetError());
    return false;
  }
  refuse_driver_without_screen();
  return true;
}

}  // namespace

bool refuses_video_driver(std::string_view driver, const char* chosen_drivers) {
  constexpr std::string_view kDriversWithoutScreen[] = {"offscreen", "dummy"};
  const bool without_screen = std::any_of(std::begin(kDriversWithoutScreen),
                                          std::end(kDriversWithoutScreen),
                                          [&](std::string_view name) { return driver == name; });
  if (!without_screen) return false;
  return chosen_drivers == nullptr || !names_driver(chosen_drivers, driver);
}

DesktopWindow::DesktopWindow(std::string title, WindowOptions options)
    : DesktopWindow(std::move(title), std::move(options), make_channel<io::FramePtr>(),
                    make_channel<io::WindowSignal>(), make_channel<WindowCommand>()) {}

DesktopWindow::DesktopWindow(std::string title, WindowOptions options, FrameChannel frames,
                             SignalChannel signals, CommandChannel commands)
    : frame_sender_(std::move(frames.first)),
      signal_receiver_(std::move(signals.second)),
      held_keys_(std::make_shared<KeySet>()),
      command_sender_(std::move(commands.first)),
      host_actions_(std::make_shared<HostActions>()),
      messages_(std::make_shared<ScreenMessages>()) {
  messages_->wake = wake_window_thread;
  video_started_ = start_video();
  // Without video the thread's channel ends are dropped here: the window side is gone.
  if (!video_started_) return;
  try {
    thread_ = std::thread(run_window_thread,
                          WindowThreadEnds{std::move(title), std::move(frames.second),
                                           std::move(signals.first), held_keys_,
                                           std::move(commands.second), host_actions_,
                                           messages_, std::move(options)});
  } catch (const std::system_error&) {
    logs::stop("failed to spawn thread");
  }
}

DesktopWindow::~DesktopWindow() {
  // A finished frame channel tells the window thread to close the window; it
  // notices at the wake-up.
  frame_sender_.close();
  if (thread_.joinable()) {
    wake_window_thread();
    thread_.join();
  }
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool DesktopWindow::update(io::FramePtr frame) {
  const bool picture = frame != nullptr;
  const bool sent = frame_sender_.send(std::move(frame));
  // A window thread that will look within a moment anyway is not woken through
  // the window system: at a steady pace it wakes by itself as each frame is due.
  if (sent && picture && !frame_sender_.receiver_looks_by(ChannelClock::now() + kWakeUnneededWithin)) {
    wake_window_thread();
  }
  const bool closed = signal_receiver_.try_receive().has_value();
  // A window the user has just closed takes no more frames; that is no fault.
  if (!sent && !closed) {
    logs::elog(logs::LogLevel::Error, "Framebuffer channel send failed with error: {}",
               kClosedChannelError);
  }
  return closed;
}

void DesktopWindow::show_message(std::string_view text) {
  // Without a window thread nobody takes it; nor wakes it.
  if (thread_.joinable()) messages_->post(std::string(text));
}

void DesktopWindow::show_paused(bool paused) {
  // A window that is gone shows nothing; its frames already report that.
  if (command_sender_.send(paused ? WindowCommand::ShowPaused : WindowCommand::ShowRunning)) {
    wake_window_thread();
  }
}

}  // namespace desktop
