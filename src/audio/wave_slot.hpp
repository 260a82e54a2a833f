#pragma once
// One channel's current sound, shared by the channel record that rebuilds it
// and the mixer that plays it. Every access goes through `lock`; nobody holds
// two slot locks at once.

#include <memory>
#include <mutex>
#include <optional>

namespace audio {

template <class W>
struct WaveSlot {
  std::mutex lock;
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
