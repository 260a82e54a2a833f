/*
 * Implements the fixed-size byte ring between one producer and one consumer, and its eventfd
 * wake-up. Two ever-growing counters mark the ends: a byte lives at its count modulo the capacity,
 * and each side copies bytes first and only then publishes its counter. A link thread with nothing
 * to do calls want_wake, re-checks size, sleeps in poll on the eventfd and then calls clear_wake.
 * wake_waiter writes the eventfd only when such a sleep was announced.
 */
#include "desktop/serial/byte_channel.hpp"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "logs/stop.hpp"

namespace desktop {

ByteChannel::ByteChannel(std::size_t capacity)
    : ring_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0)
    logs::stop(fmt::format("Couldn't create a wake-up descriptor: {}",
                           std::system_category().message(errno)));
}

ByteChannel::~ByteChannel() { ::close(wake_fd_); }

bool ByteChannel::push(std::uint8_t byte) {
  return push(std::span<const std::uint8_t>(&byte, 1)) == 1;
}

std::size_t ByteChannel::push(std::span<const std::uint8_t> bytes) {
  const std::uint64_t tail = pushed_.load(std::memory_order_relaxed);
  const std::uint64_t head = popped_.load(std::memory_order_acquire);
  // Example: capacity 8, 10 pushed and 5 popped leaves 3 bytes free, so a push of 5 bytes takes 3
  // and writes them at slots 2, 3 and 4.
  const std::size_t free = capacity_ - static_cast<std::size_t>(tail - head);
  const std::size_t count = bytes.size() < free ? bytes.size() : free;
  if (count == 0) return 0;
  for (std::size_t i = 0; i < count; ++i) ring_[(tail + i) % capacity_] = bytes[i];
  // Sequentially consistent, paired with want_wake's store and wake_waiter's load: either this
  // side sees the sleeping flag, or the link thread's re-check sees the new count.
  pushed_.store(tail + count, std::memory_order_seq_cst);
  wake_waiter();
  return count;
}

std::optional<std::uint8_t> ByteChannel::pop() {
  const std::uint64_t head = popped_.load(std::memory_order_relaxed);
  // Checking emptiness here keeps an empty queue at one load; past it, the span pop always moves
  // exactly one byte.
  if (pushed_.load(std::memory_order_acquire) == head) return std::nullopt;
  std::uint8_t byte = 0;
  pop(std::span<std::uint8_t>(&byte, 1));
  return byte;
}

std::size_t ByteChannel::pop(std::span<std::uint8_t> out) {
  const std::uint64_t head = popped_.load(std::memory_order_relaxed);
  const std::uint64_t tail = pushed_.load(std::memory_order_acquire);
  const std::size_t available = static_cast<std::size_t>(tail - head);
  const std::size_t count = out.size() < available ? out.size() : available;
  if (count == 0) return 0;
  for (std::size_t i = 0; i < count; ++i) out[i] = ring_[(head + i) % capacity_];
  popped_.store(head + count, std::memory_order_seq_cst);
  // A producer waiting for room is woken only once half the queue is free,
  // so a slow consumer does not cost one wake-up per byte.
  if (room() * 2 >= capacity_) wake_waiter();
  return count;
}

std::size_t ByteChannel::size() const {
  // Sequentially consistent so that a link thread's re-check after want_wake()
  // cannot miss a change whose wake-up it did not see.
  const std::uint64_t head = popped_.load(std::memory_order_seq_cst);
  const std::uint64_t tail = pushed_.load(std::memory_order_seq_cst);
  return static_cast<std::size_t>(tail - head);
}

void ByteChannel::want_wake() { waiter_sleeping_.store(true, std::memory_order_seq_cst); }

void ByteChannel::clear_wake() {
  waiter_sleeping_.store(false, std::memory_order_relaxed);
  std::uint64_t drained = 0;
  // The descriptor is non-blocking, so reading a counter that is already zero returns at once
  // instead of waiting.
  while (::read(wake_fd_, &drained, sizeof drained) < 0 && errno == EINTR) {
  }
}

void ByteChannel::wake_waiter() {
  if (!waiter_sleeping_.load(std::memory_order_seq_cst)) return;
  // The exchange means a single announced sleep gets at most one write, even when two calls see
  // the flag set.
  if (!waiter_sleeping_.exchange(false, std::memory_order_seq_cst)) return;
  const std::uint64_t one = 1;
  while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace desktop
