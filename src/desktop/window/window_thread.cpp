#include "desktop/window/window_thread.hpp"

// States of the window thread:
//   Starting -> Showing   [Presenter::open made the window]
//   Starting -> ended     [Presenter::open failed: reported on standard error]
//   Showing  -> Closing   [run: a batch held a close request; WindowSignal sent]
//   Showing  -> ended     [run: the frame channel finished, the DesktopWindow was dropped]
//   Closing  -> ended     [the window is destroyed when run_window_thread returns]
// Every wake-up, at least one per redraw period, takes all waiting frames, so
// frames never pile up, not even while the window is minimised or hidden.

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "desktop/input/keyboard.hpp"
#include "desktop/window/presenter.hpp"
#include "desktop/window/screenshot_file.hpp"
#include "logs/logs.hpp"

namespace desktop {
namespace {

using logs::LogLevel;
using Clock = std::chrono::steady_clock;

constexpr auto kRedrawPeriod = std::chrono::nanoseconds(16'666'000);

/// What one batch of events asked for.
struct Batch {
  bool close_requested = false;
  bool resized = false;
};

struct WindowLoop {
  WindowThreadEnds& ends;
  Presenter& presenter;
  io::FramePtr current_frame = std::make_unique<io::Frame>();
  Clock::time_point next_redraw = Clock::now();

  void run();
  Batch wait_for_batch();
  void handle(const SDL_Event& event, Batch& batch);
  void key_down(const SDL_KeyboardEvent& key);
  void key_up(const SDL_KeyboardEvent& key);
  void take_newest_frame();
  void take_commands();
  void redraw();
};

void WindowLoop::run() {
  while (true) {
    const Batch batch = wait_for_batch();
    take_newest_frame();
    take_commands();
    if (batch.close_requested) {
      if (!ends.signals.send(io::WindowSignal{})) {
        logs::elog(LogLevel::Error, "window signal send failed with error {}",
                   kClosedChannelError);
      }
      return;
    }
    if (ends.frames.finished()) return;
    if (batch.resized) {
      const std::string error = presenter.resize();
      if (!error.empty()) {
        logs::elog(LogLevel::Error, "Error during resize: {}", error);
        continue;
      }
    }
    if (Clock::now() >= next_redraw) redraw();
  }
}

Batch WindowLoop::wait_for_batch() {
  Batch batch;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_redraw - Clock::now());
  const int timeout_ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 17));
  SDL_Event event;
  if (!SDL_WaitEventTimeout(&event, timeout_ms)) return batch;
  handle(event, batch);
  while (SDL_PollEvent(&event)) handle(event, batch);
  return batch;
}

void WindowLoop::handle(const SDL_Event& event, Batch& batch) {
  switch (event.type) {
    case SDL_QUIT:
      batch.close_requested = true;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != presenter.window_id()) return;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) batch.close_requested = true;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) batch.resized = true;
      return;
    case SDL_KEYDOWN:
      key_down(event.key);
      return;
    case SDL_KEYUP:
      key_up(event.key);
      return;
    default:
      return;
  }
}

void WindowLoop::key_down(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  // Alt+Enter is the full-screen key, not Start.
  if (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0) {
    if (!key.repeat) presenter.toggle_full_screen();
    return;
  }
  ends.held_keys->press(code);
  // A held key repeats; a host key acts once per press.
  if (key.repeat) return;
  if (code == SDL_SCANCODE_F11) presenter.toggle_full_screen();
  if (code == SDL_SCANCODE_F12) take_screenshot(*current_frame);
  if (const auto action = host_action_for_key(code)) ends.host_actions->post(*action);
  if (const auto hold = host_hold_for_key(code)) {
    ends.host_actions->set_held(*hold, HoldSource::Keyboard, true);
  }
}

void WindowLoop::key_up(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  ends.held_keys->release(code);
  if (const auto hold = host_hold_for_key(code)) {
    ends.host_actions->set_held(*hold, HoldSource::Keyboard, false);
  }
}

void WindowLoop::take_commands() {
  while (std::optional<WindowCommand> command = ends.commands.try_receive()) {
    presenter.set_title(*command == WindowCommand::ShowPaused ? ends.title + " (paused)"
                                                               : ends.title);
  }
}

void WindowLoop::take_newest_frame() {
  while (std::optional<io::FramePtr> frame = ends.frames.try_receive()) {
    if (*frame) current_frame = std::move(*frame);
  }
}

void WindowLoop::redraw() {
  const Clock::time_point start = Clock::now();
  next_redraw += kRedrawPeriod;
  // Never catch up on missed redraws in a burst.
  if (next_redraw <= start) next_redraw = start + kRedrawPeriod;
  if (!presenter.visible()) return;
  const std::string error = presenter.render(*current_frame);
  if (!error.empty()) logs::elog(LogLevel::Error, "Error during render: {}", error);
}

}  // namespace

void run_window_thread(WindowThreadEnds ends) {
  // Events left from an earlier window in this process (its quit event above
  // all) must not reach this one.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  OpenedPresenter opened = Presenter::open(ends.title);
  if (!opened.presenter) {
    fmt::print(stderr, "Window could not be opened: {}\n", opened.error);
    return;
  }
  std::unique_ptr<Presenter> presenter = std::move(opened.presenter);
  WindowLoop loop{ends, *presenter};
  loop.run();
  // From here on a frame cannot be shown: refuse it at once.
  ends.frames.close();
  ends.held_keys->release_all();
  ends.host_actions->release_all(HoldSource::Keyboard);
  presenter.reset();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace desktop
