#pragma once
// A one-way queue of bytes between the machine thread and one link thread.
//
// Exactly one thread pushes and exactly one thread pops, so the queue is a
// lock-free ring: the machine side never takes a lock and never waits. The
// capacity is fixed at construction, so nothing a peer sends can make it grow.
//
// The link thread sleeps in poll() on `wake_fd()` after calling `want_wake()`;
// the machine side's next push (or, for a full queue, the pop that frees half
// of it) writes to that descriptor. A spurious wake-up costs one loop turn.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace desktop {

struct ByteChannel {
  explicit ByteChannel(std::size_t capacity);
  ~ByteChannel();
  ByteChannel(const ByteChannel&) = delete;
  ByteChannel& operator=(const ByteChannel&) = delete;

  /// Producer side. False when the queue is full and the byte was not taken.
  bool push(std::uint8_t byte);
  /// Producer side. Takes as many leading bytes as fit; returns how many.
  std::size_t push(std::span<const std::uint8_t> bytes);

  /// Consumer side; never waits. Costs one atomic load when the queue is empty.
  std::optional<std::uint8_t> pop();
  /// Consumer side. Moves up to `out.size()` bytes; returns how many.
  std::size_t pop(std::span<std::uint8_t> out);

  std::size_t size() const;
  std::size_t room() const { return capacity_ - size(); }
  std::size_t capacity() const { return capacity_; }

  /// Link-thread side: announce a sleep, then re-check the queue before poll().
  void want_wake();
  /// Link-thread side, after poll(): forget the announcement and the signal.
  void clear_wake();
  /// Readable after a push, or after a pop that leaves at least half the room free.
  int wake_fd() const { return wake_fd_; }

 private:
  void wake_waiter();

  std::unique_ptr<std::uint8_t[]> ring_;
  std::size_t capacity_;
  // Ever-increasing counts; their difference is the fill level.
  std::atomic<std::uint64_t> pushed_{0};
  std::atomic<std::uint64_t> popped_{0};
  std::atomic<bool> waiter_sleeping_{false};
  int wake_fd_ = -1;
};

}  // namespace desktop
