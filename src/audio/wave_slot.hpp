#pragma once
// One channel's current sound, shared by the channel record that rebuilds it
// and the mixer that plays it. Every access goes through `lock`; nobody holds
// two slot locks at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace audio {

/// The lock of one slot. The mixer takes it four times a sample, 131072
/// samples a second, and it is all but never contended (the channel records
/// and the mixer both run on the machine thread): taking and releasing it is
/// one atomic operation each, inline, where a std::mutex adds two calls into
/// the C library and its bookkeeping. A contended taker sleeps on the lock
/// word until the holder lets go.
class SlotLock {
 public:
  void lock() {
    std::uint32_t expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) return;
    lock_contended();
  }

  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldAndAwaited) state_.notify_all();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kHeldAndAwaited = 2;

  void lock_contended() {
    // Whoever takes the lock from here on marks it awaited, so that the
    // release wakes the other sleepers too.
    while (state_.exchange(kHeldAndAwaited, std::memory_order_acquire) != kFree) {
      state_.wait(kHeldAndAwaited, std::memory_order_relaxed);
    }
  }

  std::atomic<std::uint32_t> state_{kFree};
};

template <class W>
struct WaveSlot {
  SlotLock lock;
  std::optional<W> wave;  // empty: the channel is silent

  /// A copy of the record taken under the lock.
  std::optional<W> snapshot() {
    std::lock_guard guard(lock);
    return wave;
  }
};

template <class W>
using SharedSlot = std::shared_ptr<WaveSlot<W>>;

}  // namespace audio
