#include "desktop/window/window_thread.hpp"

// States of the window thread:
//   Starting -> Showing   [Presenter::open made the window]
//   Starting -> ended     [Presenter::open failed: reported on standard error]
//   Showing  -> Closing   [run: a batch held a close request; WindowSignal sent]
//   Showing  -> ended     [run: the frame channel finished, the DesktopWindow was dropped]
//   Closing  -> ended     [the window is destroyed when run_window_thread returns]
// The thread sleeps until something happens: an event from the window, or a
// wake-up event that the machine side pushes with each frame or command it
// queues. Every wake-up takes all waiting frames, so frames never pile up,
// not even while the window is minimised or hidden. The window is drawn only
// when its picture is out of date (a different frame came, or the window
// was exposed, resized or shown again), at most once per redraw spacing;
// presenting the same picture again costs a GPU frame and shows nothing new,
// so a still picture is presented again only once per refresh period.

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/input/keyboard.hpp"
#include "desktop/thread_name.hpp"
#include "desktop/window/on_screen.hpp"
#include "desktop/window/presenter.hpp"
#include "desktop/window/screenshot_file.hpp"
#include "logs/logs.hpp"

namespace desktop {
namespace {

using logs::LogLevel;
using Clock = std::chrono::steady_clock;

/// The shortest time between two redraws: frames may come 120 a second at
/// fast-forward, but a screen shows about 60. It is a little under 16.7 ms, so
/// that a frame of a normal pace that comes a slice early is still drawn at once
/// rather than after one more wake-up.
constexpr auto kRedrawSpacing = std::chrono::milliseconds(15);
/// A still picture is presented again this often all the same: a window system
/// that loses or misplaces it without an event (a resize still settling, a
/// wake-up lost to SDL's full event queue) gets it back soon. It is also the
/// longest sleep; frames, commands and the machine side's goodbye wake the
/// thread before.
constexpr auto kRefreshPeriod = std::chrono::milliseconds(500);
/// Frames that come at a steady pace, this far apart, are waited for without
/// a wake-up from the machine side: the thread sleeps until the next one is
/// due, a little after, so that a frame a bit late still finds it awake.
constexpr auto kShortestPace = std::chrono::milliseconds(4);
constexpr auto kLongestPace = std::chrono::milliseconds(40);
constexpr auto kDueMargin = std::chrono::milliseconds(1);
constexpr const char* kPausedMessage = "Paused";

/// What one batch of events asked for.
struct Batch {
  bool close_requested = false;
  bool resized = false;
};

struct WindowLoop {
  WindowThreadEnds& ends;
  Presenter& presenter;
  io::FramePtr current_frame = std::make_unique<io::Frame>();
  /// The window does not show `current_frame` (at first: it shows nothing yet).
  bool stale = true;
  Clock::time_point next_redraw = Clock::now();
  Clock::time_point next_refresh = Clock::now();
  /// When the last two frames were sent; the pace is their distance.
  Clock::time_point last_frame_sent{};
  Clock::time_point frame_sent_before{};
  /// Another window took the keyboard; the window is minimised. Either
  /// makes the window away, which pauses play.
  bool focus_lost = false;
  bool minimised = false;
  /// The message over the picture and when it came; empty when none shows.
  std::string message{};
  Clock::time_point message_since{};
  bool keys_help_shown = false;

  void run();
  Batch wait_for_batch();
  void handle(const SDL_Event& event, Batch& batch);
  void key_down(const SDL_KeyboardEvent& key);
  void key_up(const SDL_KeyboardEvent& key);
  void toggle_full_screen();
  void window_event(std::uint8_t event);
  void take_newest_frame();
  void take_commands();
  void show_message(std::string text);
  void toggle_keys_help();
  /// Hides a message whose time is over and marks a fading one for redraw.
  void age_message(Clock::time_point now);
  bool ready_to_draw() const { return stale && presenter.visible(); }
  Clock::time_point next_frame_due() const;
  /// When the message next looks different: it starts to fade, or goes.
  Clock::time_point next_message_change() const;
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
      stale = true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= next_refresh) stale = true;
    age_message(now);
    if (ready_to_draw() && now >= next_redraw) redraw();
  }
}

void WindowLoop::show_message(std::string text) {
  const std::string line = text;
  const std::string error = presenter.set_message(std::span(&line, 1));
  if (!error.empty()) logs::elog(LogLevel::Error, "Error during render: {}", error);
  message = std::move(text);
  message_since = Clock::now();
  stale = true;
}

void WindowLoop::toggle_keys_help() {
  keys_help_shown = !keys_help_shown;
  const std::vector<std::string> lines =
      keys_help_shown ? keys_help(*ends.options.keys, ends.options.buttons) : std::vector<std::string>{};
  const std::string error = presenter.set_panel(lines);
  if (!error.empty()) logs::elog(LogLevel::Error, "Error during render: {}", error);
  stale = true;
}

void WindowLoop::age_message(Clock::time_point now) {
  if (message.empty()) return;
  const auto age = now - message_since;
  if (age >= kMessageTime) {
    message.clear();
    presenter.set_message({});
    stale = true;
  } else if (age >= kMessageTime - kMessageFade) {
    stale = true;
  }
}

Clock::time_point WindowLoop::next_message_change() const {
  if (message.empty()) return Clock::time_point::max();
  const Clock::time_point fade_starts = message_since + (kMessageTime - kMessageFade);
  return Clock::now() < fade_starts ? fade_starts : message_since + kMessageTime;
}

Batch WindowLoop::wait_for_batch() {
  Batch batch;
  // A hidden or minimised window waits for the event that shows it again.
  const Clock::time_point now = Clock::now();
  Clock::time_point wake_at = now + kRefreshPeriod;
  if (ready_to_draw()) {
    wake_at = next_redraw;
  } else if (presenter.visible()) {
    wake_at = std::min({next_refresh, next_frame_due(), next_message_change()});
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now);
  const std::int64_t timeout_ms = std::clamp<std::int64_t>(wait.count(), 0, kRefreshPeriod.count());
  ends.frames.will_look_at(now + std::chrono::milliseconds(timeout_ms));
  SDL_Event event;
  const bool woken = SDL_WaitEventTimeout(&event, static_cast<int>(timeout_ms)) != 0;
  // Busy from here on: a frame sent now needs the wake-up, which SDL keeps
  // queued for the next wait.
  ends.frames.will_look_at(Clock::time_point::max());
  if (!woken) return batch;
  handle(event, batch);
  // The wait has just pumped the window system's events: take the rest of the
  // batch from SDL's queue without pumping again for each one.
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    handle(event, batch);
  }
  return batch;
}

void WindowLoop::handle(const SDL_Event& event, Batch& batch) {
  switch (event.type) {
    case SDL_QUIT:
      batch.close_requested = true;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != presenter.window_id()) return;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          batch.close_requested = true;
          return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          batch.resized = true;
          return;
        default:
          window_event(event.window.event);
          return;
      }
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

void WindowLoop::window_event(std::uint8_t event) {
  switch (event) {
    // The window's own picture was lost or hidden meanwhile.
    case SDL_WINDOWEVENT_EXPOSED:
      stale = true;
      return;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      stale = true;
      minimised = false;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      minimised = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focus_lost = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focus_lost = false;
      break;
    default:
      return;
  }
  ends.host_actions->set_window_away(focus_lost || minimised);
}

void WindowLoop::key_down(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  // Alt+Enter is the full-screen key, not Start.
  if (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0) {
    if (!key.repeat) toggle_full_screen();
    return;
  }
  ends.held_keys->press(code);
  // A held key repeats; a host key acts once per press.
  if (key.repeat) return;
  if (code == SDL_SCANCODE_F11) toggle_full_screen();
  if (code == SDL_SCANCODE_F12) show_message(take_screenshot(*current_frame));
  if (code == SDL_SCANCODE_F1) toggle_keys_help();
  const KeyMap& keys = *ends.options.keys;
  if (const auto action = host_action_for_key(code, keys)) ends.host_actions->post(*action);
  if (const auto hold = host_hold_for_key(code, keys)) {
    ends.host_actions->set_held(*hold, HoldSource::Keyboard, true);
  }
}

void WindowLoop::key_up(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  ends.held_keys->release(code);
  if (const auto hold = host_hold_for_key(code, *ends.options.keys)) {
    ends.host_actions->set_held(*hold, HoldSource::Keyboard, false);
  }
}

void WindowLoop::take_commands() {
  while (std::optional<WindowCommand> command = ends.commands.try_receive()) {
    const bool paused = *command == WindowCommand::ShowPaused;
    presenter.set_title(paused ? ends.title + " (paused)" : ends.title);
    if (paused) {
      show_message(kPausedMessage);
    } else if (message == kPausedMessage) {
      // Said while paused; play is on again.
      message_since = Clock::now() - kMessageTime;
    }
  }
  // Only the newest is worth showing; the log has them all.
  std::vector<std::string> lines = ends.messages->take();
  if (!lines.empty()) show_message(std::move(lines.back()));
}

void WindowLoop::toggle_full_screen() {
  presenter.toggle_full_screen();
  stale = true;
}

void WindowLoop::take_newest_frame() {
  bool taken = false;
  while (std::optional<io::FramePtr> frame = ends.frames.try_receive()) {
    if (!*frame) continue;
    taken = true;
    recolour(**frame, ends.options.palette);
    // A still picture (a menu, a pause) is not drawn again and again.
    if (**frame != *current_frame) stale = true;
    current_frame = std::move(*frame);
  }
  if (taken) {
    frame_sent_before = last_frame_sent;
    last_frame_sent = ends.frames.last_sent();
  }
}

Clock::time_point WindowLoop::next_frame_due() const {
  const auto pace = last_frame_sent - frame_sent_before;
  if (pace < kShortestPace || pace > kLongestPace) return Clock::time_point::max();
  const Clock::time_point due = last_frame_sent + pace + kDueMargin;
  // Not come when due: it gets a wake-up when it comes.
  return due > Clock::now() ? due : Clock::time_point::max();
}

void WindowLoop::redraw() {
  const Clock::time_point now = Clock::now();
  next_redraw = now + kRedrawSpacing;
  next_refresh = now + kRefreshPeriod;
  // A failed render leaves the old picture; the next frame or exposure tries again.
  stale = false;
  const std::uint8_t alpha = message.empty() ? 0 : message_alpha(now - message_since);
  const std::string error = presenter.render(*current_frame, alpha);
  if (!error.empty()) logs::elog(LogLevel::Error, "Error during render: {}", error);
}

}  // namespace

void wake_window_thread() {
  // Nothing else in the program uses SDL's user events; the window loop
  // takes this one as a plain wake-up.
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

void run_window_thread(WindowThreadEnds ends) {
  name_this_thread("window");
  // Events left from an earlier window in this process (its quit event above
  // all) must not reach this one.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  OpenedPresenter opened = Presenter::open(ends.title, ends.options.scale);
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
