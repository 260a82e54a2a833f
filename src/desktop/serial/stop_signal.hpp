#pragma once
// The stop message for a transport's link threads. Once raised it stays
// raised: its descriptor remains readable, so every thread sleeping in poll()
// on it wakes, now or at its next sleep.

#include <atomic>

namespace desktop {

struct StopSignal {
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  /// Safe to call any number of times, from any thread.
  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  int fd() const { return fd_; }

 private:
  std::atomic<bool> raised_{false};
  int fd_ = -1;
};

/// Sleeps until the signal is raised or `timeout_ms` passes (-1: no limit);
/// true when it was raised.
bool wait_for_stop(const StopSignal& stop, int timeout_ms);

}  // namespace desktop
