/*
 * Keeps the held keys as one bit per scan code behind a mutex, so the window thread can write
 * while the machine thread copies a consistent snapshot.
 */
#include "desktop/input/key_set.hpp"

#include <SDL2/SDL_scancode.h>

namespace desktop {
namespace {

static_assert(kScanCodeCount == SDL_NUM_SCANCODES);

// Code 0 is rejected, as are negative codes and codes at or past kScanCodeCount.
bool in_range(int scan_code) {
  return scan_code > 0 && static_cast<std::size_t>(scan_code) < kScanCodeCount;
}

}  // namespace

void KeySet::press(int scan_code) {
  if (!in_range(scan_code)) return;
  std::lock_guard guard(lock_);
  held_.set(static_cast<std::size_t>(scan_code));
}

void KeySet::release(int scan_code) {
  if (!in_range(scan_code)) return;
  std::lock_guard guard(lock_);
  held_.reset(static_cast<std::size_t>(scan_code));
}

void KeySet::release_all() {
  std::lock_guard guard(lock_);
  held_.reset();
}

HeldKeys KeySet::snapshot() const {
  std::lock_guard guard(lock_);
  return held_;
}

}  // namespace desktop
