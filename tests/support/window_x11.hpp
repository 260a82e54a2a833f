#pragma once
// Looks at our windows the way a desktop does: through the X server. Every
// test process starts an X server of its own, so windows of tests running side
// by side never overlap and a screenshot shows only the window under test.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace window_test {

/// Polls `check` every 10 ms until it holds or `timeout` passes.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// A private Xvfb; DISPLAY points at it while it runs, and at what it pointed
/// at before once it stops.
class PrivateXServer {
 public:
  void start() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      // The server goes with the test process, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const std::string fd = std::to_string(pipe_fds[1]);
      // -noreset: by default the server resets when its last client leaves and
      // refuses the next test's clients meanwhile.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(pipe_fds[1]);
    std::string number;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe_fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    const char* before = std::getenv("DISPLAY");
    display_before_ = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (display_before_) {
      ::setenv("DISPLAY", display_before_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> display_before_;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

/// The 160 x 144 picture shown at `scale` from (left, top); empty when a
/// scaled pixel is not one uniform block or the picture does not fit.
inline std::vector<std::uint32_t> picture(const Screenshot& shot, int scale, int left, int top) {
  if (left + 160 * scale > shot.width || top + 144 * scale > shot.height) return {};
  std::vector<std::uint32_t> pixels(160 * 144);
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 160; ++x) {
      const std::uint32_t value = shot.at(left + scale * x, top + scale * y);
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          if (shot.at(left + scale * x + dx, top + scale * y + dy) != value) return {};
        }
      }
      pixels[static_cast<std::size_t>(y * 160 + x)] = value;
    }
  }
  return pixels;
}

inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

/// A connection to the X server that finds, inspects and drives windows.
class XClient {
 public:
  XClient() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the X display");
    // A window that vanished between two calls must not end the test process.
    XSetErrorHandler(ignore_x_errors);
  }
  ~XClient() { XCloseDisplay(display_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  /// A mapped top-level window with this title, if one exists now; under a
  /// window manager, inside the frame it was reparented into.
  std::optional<Window> find(const std::string& title) {
    return find_below(DefaultRootWindow(display_), title, 2);
  }

  /// Waits for the window to appear.
  Window wait_for(const std::string& title) {
    std::optional<Window> window;
    if (!eventually([&] { return (window = find(title)).has_value(); })) {
      throw std::runtime_error("no window titled " + title);
    }
    return *window;
  }

  std::string name_of(Window window) {
    char* name = nullptr;
    if (!XFetchName(display_, window, &name) || !name) return {};
    std::string text(name);
    XFree(name);
    return text;
  }

  bool viewable(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state == IsViewable;
  }

  Size size_of(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return {};
    return {attributes.width, attributes.height};
  }

  Size minimum_size(Window window) {
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return {};
    if (!(hints.flags & PMinSize)) return {};
    return {hints.min_width, hints.min_height};
  }

  /// Width and height of the first image in _NET_WM_ICON.
  Size icon_size(Window window) {
    const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, icon, 0, 2, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        !data || count < 2) {
      if (data) XFree(data);
      return {};
    }
    const long* values = reinterpret_cast<const long*>(data);
    Size size{static_cast<int>(values[0]), static_cast<int>(values[1])};
    XFree(data);
    return size;
  }

  /// The process that owns the window (_NET_WM_PID), 0 when unknown.
  long process_of(Window window) {
    const Atom pid = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = 0;
    if (XGetWindowProperty(display_, window, pid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1) {
      value = *reinterpret_cast<const long*>(data);
    }
    if (data) XFree(data);
    return value;
  }

  std::optional<Screenshot> capture(Window window) {
    const Size size = size_of(window);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(size.width),
                              static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Screenshot shot{size.width, size.height, {}};
    shot.pixels.reserve(static_cast<std::size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
      }
    }
    XDestroyImage(image);
    return shot;
  }

  /// From now on, top-level windows made and destroyed are reported to wait_for_destroy.
  void watch_top_level() {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XFlush(display_);
  }

  /// Waits until the window is destroyed; needs watch_top_level first. Window
  /// ids may be reused, so a vanished id is the only proof of a new window.
  bool wait_for_destroy(Window window) {
    return eventually([&] {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) return true;
      }
      return false;
    });
  }

  /// What a window manager's close button sends.
  void request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  /// Moves the window to the screen's corner so that all of it can be captured.
  void resize(Window window, int width, int height) {
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(display_);
  }

  void hide(Window window) {
    XUnmapWindow(display_, window);
    XFlush(display_);
  }

  void show(Window window) {
    XMapWindow(display_, window);
    XFlush(display_);
  }

  /// The keyboard goes to `window`.
  void focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XFlush(display_);
  }

  /// The keyboard goes nowhere: as when the player turns to another program.
  void focus_nowhere() {
    XSetInputFocus(display_, None, RevertToNone, CurrentTime);
    XFlush(display_);
  }

  /// A key press or release, by key symbol, sent to the focused window.
  void send_key(Window window, KeySym symbol, bool press) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display_;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display_);
    event.xkey.subwindow = 0;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display_, symbol);
    XSendEvent(display_, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(display_);
  }

 private:
  std::optional<Window> find_below(Window parent_window, const std::string& title, int depth) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parent_window, &root_return, &parent, &children, &count)) {
      return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      if (name_of(children[i]) == title && viewable(children[i])) found = children[i];
    }
    for (unsigned i = 0; i < count && !found && depth > 1; ++i) {
      found = find_below(children[i], title, depth - 1);
    }
    if (children) XFree(children);
    return found;
  }

  Display* display_ = nullptr;
};

/// True once a window manager has taken the root window's SubstructureRedirect.
inline bool window_manager_running() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XWindowAttributes root;
  const bool managed = XGetWindowAttributes(display, DefaultRootWindow(display), &root) &&
                       (root.all_event_masks & SubstructureRedirectMask) != 0;
  XCloseDisplay(display);
  return managed;
}

/// What the tests of one source file need of the private X server.
struct DisplayNeeds {
  /// A small window manager: a full screen is the window manager's to grant,
  /// as on a desktop.
  bool window_manager = false;
};

/// The private X server of a test process that holds the tests of several
/// files: started before the first test of a file that asked for it and kept
/// to the end, with a window manager only while the tests of a file that
/// needs one run. A process that runs no such test starts no server.
class PrivateDisplay : public ::testing::EmptyTestEventListener {
 public:
  void need(const char* file, DisplayNeeds needs) { files_[file] = needs; }

  void OnTestStart(const ::testing::TestInfo& test) override {
    const auto found = files_.find(test.file());
    if (found == files_.end()) return;
    if (!keeper_) start_server();
    if (found->second.window_manager) {
      start_window_manager();
    } else {
      stop_window_manager();
    }
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    stop_window_manager();
    keeper_.reset();
    server_.stop();
  }

 private:
  void start_server() {
    server_.start();
    // The server resets whenever its last client leaves, and refuses new ones
    // meanwhile; one client kept for the whole run keeps it up between tests.
    keeper_ = std::make_unique<XClient>();
    // Mesa's software GL driver is unloaded at exit still holding a few
    // blocks, which a leak check would then report from an unknown module;
    // kept loaded, they stay reachable and our own leaks remain visible.
    ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
  }

  void start_window_manager() {
    if (window_manager_ > 0) return;
    window_manager_ = ::fork();
    if (window_manager_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // "fixed" is built into every X server.
      ::execlp("evilwm", "evilwm", "-fn", "fixed", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!eventually(window_manager_running)) throw std::runtime_error("evilwm did not start");
  }

  void stop_window_manager() {
    if (window_manager_ <= 0) return;
    ::kill(window_manager_, SIGTERM);
    ::waitpid(window_manager_, nullptr, 0);
    window_manager_ = -1;
    // Until the redirect is released, new windows would still wait for it.
    eventually([] { return !window_manager_running(); });
  }

  std::map<std::string, DisplayNeeds> files_;
  PrivateXServer server_;
  std::unique_ptr<XClient> keeper_;
  pid_t window_manager_ = -1;
};

/// Asks for the private X server for the tests in `file` (pass __FILE__);
/// returns true so that a file can ask at namespace scope.
inline bool use_private_display(const char* file, DisplayNeeds needs = {}) {
  // gtest owns its listeners; this one lives as long as the process.
  static PrivateDisplay* const display = [] {
    auto* listener = new PrivateDisplay;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);
    return listener;
  }();
  display->need(file, needs);
  return true;
}

}  // namespace window_test
