#pragma once
// A link cable between two homes: a relay on a loopback port that two copies
// of the program connect to, passing each byte on to the other copy after a
// set delay with jitter, now and then much later as a TCP segment lost to a
// retransmission would be, and in order, as TCP keeps it. The random draws
// come from a seed, so a run repeats what the relay does. It can also cut
// the cable, and it keeps every byte it passed on with the time it did.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace test_support {

/// A listening socket on a loopback port the system picks; -1 on failure.
int listen_on_loopback(unsigned& port);

/// Ends a loopback cable's thread, then closes the sockets of its `sides`
/// (each with a `socket`) and its listener.
template <class Sides>
void stop_loopback_cable(std::atomic<bool>& stop, std::thread& thread, Sides& sides, int& listener) {
  stop = true;
  if (thread.joinable()) thread.join();
  for (auto& side : sides) {
    if (side.socket >= 0) ::close(side.socket);
    side.socket = -1;
  }
  if (listener >= 0) ::close(listener);
  listener = -1;
}

struct RelaySettings {
  std::chrono::microseconds one_way{0};  // each byte's delay on its way
  std::chrono::microseconds jitter{0};   // up to this much more or less
  double loss = 0;                       // the chance that a byte is held for a retransmission
  std::chrono::microseconds retransmission{0};  // what a loss adds (with the bytes after it)
  unsigned seed = 1;
  /// The settings for a round trip given in the copies' own (emulated) time,
  /// with the copies at `speed` times real time: a lost byte costs the
  /// smallest retransmission timeout (200 ms) plus the round trip.
  static RelaySettings for_round_trip(double round_trip_ms, double jitter_ms, double loss, double speed,
                                      unsigned seed);
};

/// One byte passed on: when it came from the copy and when it went on to
/// the other (since the relay started), from which copy (0: the first to
/// connect) and what.
struct RelayedByte {
  std::chrono::microseconds at;
  int from;
  std::uint8_t byte;
  std::chrono::microseconds sent_at;
};

class LinkRelay {
 public:
  explicit LinkRelay(const RelaySettings& settings);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  /// The loopback port both copies connect to; 0 when none could be opened.
  unsigned port() const { return port_; }
  /// Drops both connections at once; nothing more goes either way.
  void cut();
  bool both_connected() const { return connected_ == 2; }
  /// The relay has stopped relaying: cut, or a copy gone.
  bool finished() const { return finished_; }
  /// Ends the relay's thread and closes its sockets.
  void stop();
  /// Every byte passed on so far, in the order it was.
  std::vector<RelayedByte> relayed() const;

 private:
  struct Held {
    std::chrono::steady_clock::time_point due;
    std::uint8_t byte;
    std::chrono::steady_clock::time_point came;
  };
  struct Side {
    int socket = -1;
    std::deque<Held> to_other;  // what this copy sent, on its way to the other
    std::chrono::steady_clock::time_point last_due{};
  };

  void run();
  void accept_copies();
  bool take_from(int index);
  void deliver_due();
  std::chrono::steady_clock::time_point due_for(const Side& side);

  RelaySettings settings_;
  std::mt19937 random_;
  int listener_ = -1;
  unsigned port_ = 0;
  Side sides_[2];
  std::atomic<int> connected_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> cut_ = false;
  std::atomic<bool> finished_ = false;
  std::chrono::steady_clock::time_point started_;
  mutable std::mutex relayed_lock_;
  std::vector<RelayedByte> relayed_;
  std::thread thread_;
};

}  // namespace test_support
