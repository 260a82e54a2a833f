#pragma once
// The body of a DesktopWindow's thread and what the machine side hands to it.

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/input/host_actions.hpp"
#include "desktop/input/key_map.hpp"
#include "desktop/input/key_set.hpp"
#include "desktop/screen_messages.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/window/channel.hpp"
#include "io/interfaces.hpp"

namespace desktop {

/// What the machine side asks of the window beyond showing frames.
enum class WindowCommand : std::uint8_t { ShowPaused, ShowRunning };

/// What the player's settings ask of the window.
struct WindowOptions {
  /// The host keys; the joypad's are the Keyboard's business.
  std::shared_ptr<const KeyMap> keys = std::make_shared<KeyMap>();
  /// The pad's buttons, for the keys panel alone (the Gamepad reads them).
  ButtonBindings buttons = default_button_bindings();
  /// The window's starting size, in multiples of the picture.
  int scale = 4;
  /// The shades the player sees (and F12 saves) for the machine's four.
  PaletteShades palette = palettes().front().shades;
};

struct WindowThreadEnds {
  std::string title;
  Receiver<io::FramePtr> frames;
  Sender<io::WindowSignal> signals;
  std::shared_ptr<KeySet> held_keys;
  Receiver<WindowCommand> commands;
  std::shared_ptr<HostActions> host_actions;
  std::shared_ptr<ScreenMessages> messages;
  WindowOptions options{};
};

/// Wakes the window thread to take what was just queued for it. Any thread
/// may call it while SDL's video subsystem runs.
void wake_window_thread();

/// Opens the window and runs its event loop until the user closes it (one
/// WindowSignal is sent) or the machine side drops its end of the frame
/// channel; then closes the window. SDL's video subsystem must be running.
void run_window_thread(WindowThreadEnds ends);

}  // namespace desktop
