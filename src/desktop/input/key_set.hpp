#pragma once
// The physical keys held down. The window thread presses and releases keys;
// the Keyboard reads them on the machine thread. Keys are SDL scan codes,
// which name key positions whatever the keyboard layout.

#include <bitset>
#include <cstdint>
#include <mutex>

namespace desktop {

/// Every SDL scan code is below this (SDL_NUM_SCANCODES).
inline constexpr std::size_t kScanCodeCount = 512;

using HeldKeys = std::bitset<kScanCodeCount>;

struct KeySet {
  /// A repeated press of a held key changes nothing; out-of-range codes are ignored.
  void press(int scan_code);
  void release(int scan_code);
  void release_all();
  /// The keys held at one moment, taken under the lock.
  HeldKeys snapshot() const;

 private:
  mutable std::mutex lock_;
  HeldKeys held_;
};

}  // namespace desktop
