#pragma once
// The picture output: an SDL window on a thread of its own. The machine side
// only queues frames and title changes and looks for the close signal; it
// never waits for the window. The window thread fills the set of held keys
// and posts the host keys to the run loop. See window_thread.cpp for the
// thread's states.
//
// SDL's subsystem start and stop (reference counted and not thread-safe) stay
// on the machine thread, like those of the gamepad and the sound: the
// constructor starts the video subsystem, the destructor closes the window,
// waits for the thread and stops the subsystem again. The window itself, its
// renderer and the event loop live on the window thread alone.

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "desktop/input/host_actions.hpp"
#include "desktop/input/key_set.hpp"
#include "desktop/screen_messages.hpp"
#include "desktop/window/channel.hpp"
#include "desktop/window/window_thread.hpp"
#include "io/interfaces.hpp"

namespace desktop {

struct DesktopWindow final : io::Window {
  /// Starts the window thread without waiting for the window. When the
  /// window cannot be opened, the failure goes to standard error and every
  /// update logs the closed frame channel. Stops the program when SDL finds
  /// no display and falls back to a driver that shows nothing.
  explicit DesktopWindow(std::string title, WindowOptions options = {});
  /// Closes the window.
  ~DesktopWindow() override;
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  /// Queues the frame; true exactly once, after the user closed the window.
  /// A frame the window side cannot take is logged, except at that close.
  bool update(io::FramePtr frame) override;
  /// The title gains " (paused)" while the machine is paused.
  void show_paused(bool paused) override;
  /// Shown over the picture for a moment.
  void show_message(std::string_view text) override;

  /// The keys held down in the window, for the Keyboard.
  std::shared_ptr<KeySet> keys() const { return held_keys_; }
  /// The host keys pressed in the window, for the run loop.
  std::shared_ptr<HostActions> host_actions() const { return host_actions_; }
  /// Where any thread posts a line to show over the picture.
  std::shared_ptr<ScreenMessages> messages() const { return messages_; }

 private:
  using FrameChannel = std::pair<Sender<io::FramePtr>, Receiver<io::FramePtr>>;
  using SignalChannel = std::pair<Sender<io::WindowSignal>, Receiver<io::WindowSignal>>;
  using CommandChannel = std::pair<Sender<WindowCommand>, Receiver<WindowCommand>>;
  DesktopWindow(std::string title, WindowOptions options, FrameChannel frames,
                SignalChannel signals, CommandChannel commands);

  Sender<io::FramePtr> frame_sender_;
  Receiver<io::WindowSignal> signal_receiver_;
  std::shared_ptr<KeySet> held_keys_;
  Sender<WindowCommand> command_sender_;
  std::shared_ptr<HostActions> host_actions_;
  std::shared_ptr<ScreenMessages> messages_;
  bool video_started_ = false;
  std::thread thread_;
};

/// True for SDL's video drivers that show nothing ("offscreen", "dummy"),
/// unless the user named `driver` in SDL_VIDEODRIVER (`chosen_drivers`, or null).
bool refuses_video_driver(std::string_view driver, const char* chosen_drivers);

}  // namespace desktop
