#pragma once
// Lines for the player, to be shown over the picture: any thread posts (the
// run loop, the gamepad, the battery save), the window thread takes them. A
// run without a window has no board, and its devices post nothing.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

struct ScreenMessages {
  /// Called after each post, from the posting thread; set before the board is shared.
  std::function<void()> wake;

  void post(std::string text) {
    {
      std::lock_guard guard(lock_);
      lines_.push_back(std::move(text));
    }
    if (wake) wake();
  }

  /// Every line posted since the last take, oldest first.
  std::vector<std::string> take() {
    std::lock_guard guard(lock_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace desktop
