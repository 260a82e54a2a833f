#pragma once
// An unbounded first-in-first-out queue from one sending thread to one
// receiving thread. A send never waits and fails only once the receiving end is
// gone; messages sent before the sending end was dropped can still be taken.
// Dropping the receiving end releases whatever is still queued.
//
// The receiver may say when it will next look at the queue by itself, and the
// sender may ask whether that is soon: a receiver that sleeps until a known
// time then needs no wake-up for a message sent just before.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace desktop {

/// The text a failed send reports.
inline constexpr std::string_view kClosedChannelError = "sending on a closed channel";

using ChannelClock = std::chrono::steady_clock;

template <class T>
struct ChannelCore {
  std::mutex lock;
  std::deque<T> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
  /// When the newest message was sent.
  ChannelClock::time_point last_sent{};
  /// When the receiver will next look by itself; max while it gives no time.
  ChannelClock::time_point next_look = ChannelClock::time_point::max();
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  ~Sender() { close(); }

  /// False when the receiver is gone; the message is then released here.
  bool send(T message) {
    std::lock_guard guard(core_->lock);
    if (core_->receiver_gone) return false;
    core_->queue.push_back(std::move(message));
    core_->last_sent = ChannelClock::now();
    return true;
  }

  /// Whether the receiver has said it will look at the queue by `deadline`.
  bool receiver_looks_by(ChannelClock::time_point deadline) {
    std::lock_guard guard(core_->lock);
    return core_->next_look <= deadline;
  }

  void close() {
    if (!core_) return;
    std::lock_guard guard(core_->lock);
    core_->sender_gone = true;
  }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() { close(); }

  /// The oldest waiting message, or nothing; never waits.
  std::optional<T> try_receive() {
    std::lock_guard guard(core_->lock);
    if (core_->queue.empty()) return std::nullopt;
    std::optional<T> message(std::move(core_->queue.front()));
    core_->queue.pop_front();
    return message;
  }

  /// When the newest message was sent; the clock's epoch before the first.
  ChannelClock::time_point last_sent() {
    std::lock_guard guard(core_->lock);
    return core_->last_sent;
  }

  /// Tells the sender when this end will next look by itself (max: not
  /// before it is woken). Said again at every wake-up.
  void will_look_at(ChannelClock::time_point when) {
    std::lock_guard guard(core_->lock);
    core_->next_look = when;
  }

  /// True once the sender is gone and nothing is left to take.
  bool finished() {
    std::lock_guard guard(core_->lock);
    return core_->sender_gone && core_->queue.empty();
  }

  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    std::lock_guard guard(core_->lock);
    core_->receiver_gone = true;
    dropped.swap(core_->queue);
  }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(std::move(core))};
}

}  // namespace desktop
