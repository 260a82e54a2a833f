/*
 * Relays bytes between two loopback TCP connections with a simulated link: each byte is held for a
 * one-way delay with jitter, or for a retransmission time when drawn as lost, and leaves in the
 * order it came. The constructor opens the listener and starts a thread on run, which accepts two
 * connections, then alternates ppoll, reading into each side's queue, and delivering due bytes.
 * Every delivered byte is logged under relayed_lock_, which relayed() copies out. cut() ends the
 * loop at its next turn, after which both sockets are shut down.
 */
#include "support/link_relay.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr auto kSmallestRetransmission = std::chrono::milliseconds(200);
constexpr auto kLongestWait = std::chrono::milliseconds(10);

timespec as_timespec(Clock::duration wait) {
  // Negative waits become zero, so an overdue byte makes ppoll return at once; 1500 µs becomes {0,
  // 1500000}.
  const auto micros = std::max<long long>(std::chrono::duration_cast<microseconds>(wait).count(), 0);
  return timespec{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
}

}  // namespace

int listen_on_loopback(unsigned& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 is left in the address so the system picks a free port, read back by getsockname.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 2) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

RelaySettings RelaySettings::for_round_trip(double round_trip_ms, double jitter_ms, double loss, double speed,
                                            unsigned seed) {
  // Times shrink with speed: a 40 ms round trip at speed 2 gives 10 ms one way, and retransmission
  // (200 + 40) / 2 = 120 ms.
  const auto scaled = [speed](double ms) { return microseconds(static_cast<long long>(ms * 1000 / speed)); };
  RelaySettings settings;
  settings.one_way = scaled(round_trip_ms / 2);
  settings.jitter = scaled(jitter_ms);
  settings.loss = loss;
  settings.retransmission =
      scaled(static_cast<double>(kSmallestRetransmission.count()) + round_trip_ms);
  settings.seed = seed;
  return settings;
}

LinkRelay::LinkRelay(const RelaySettings& settings) : settings_(settings), random_(settings.seed) {
  listener_ = listen_on_loopback(port_);
  started_ = Clock::now();
  // Without a listener no thread starts.
  if (listener_ >= 0) thread_ = std::thread([this] { run(); });
}

LinkRelay::~LinkRelay() { stop(); }

void LinkRelay::cut() { cut_ = true; }

void LinkRelay::stop() { stop_loopback_cable(stop_, thread_, sides_, listener_); }

std::vector<RelayedByte> LinkRelay::relayed() const {
  const std::lock_guard lock(relayed_lock_);
  return relayed_;
}

void LinkRelay::accept_copies() {
  // The 10 ms poll lets a stop end the wait; sides are filled in connection order.
  while (!stop_ && connected_ < 2) {
    pollfd fd = {listener_, POLLIN, 0};
    if (::poll(&fd, 1, 10) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Each byte waits for its answer: a small write must go at once.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sides_[connected_].socket = socket;
    ++connected_;
  }
}

/// When a byte sent now arrives: the delay and its jitter, or much later
/// when it is lost, and never before the byte ahead of it.
Clock::time_point LinkRelay::due_for(const Side& side) {
  auto delay = Clock::duration(settings_.one_way);
  if (settings_.jitter.count() > 0) {
    // Jitter is drawn uniformly from minus to plus its size in microseconds.
    std::uniform_int_distribution<long long> jitter(-settings_.jitter.count(), settings_.jitter.count());
    delay += microseconds(jitter(random_));
  }
  if (settings_.loss > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < settings_.loss) {
    delay += settings_.retransmission;
  }
  // Clamping to the previous due time keeps order: with a byte due at now + 9 ms, a draw of now +
  // 7 ms becomes now + 9 ms.
  return std::max(Clock::now() + delay, side.last_due);
}

/// Reads what copy `index` sent; false when it has gone.
bool LinkRelay::take_from(int index) {
  Side& side = sides_[index];
  std::array<std::uint8_t, 256> bytes;
  const ssize_t got = ::read(side.socket, bytes.data(), bytes.size());
  // EAGAIN and EINTR leave the side connected; end of stream or any other error means it has gone.
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) return false;
  const auto came = Clock::now();
  // Each byte gets its own due time, so one read may be spread over many deliveries; all share the
  // read time.
  for (ssize_t at = 0; at < got; ++at) {
    side.last_due = due_for(side);
    side.to_other.push_back({side.last_due, bytes[static_cast<std::size_t>(at)], came});
  }
  return true;
}

void LinkRelay::deliver_due() {
  const auto now = Clock::now();
  for (int index = 0; index < 2; ++index) {
    Side& side = sides_[index];
    // Only the queue front is checked, which is enough because due times never decrease.
    while (!side.to_other.empty() && side.to_other.front().due <= now) {
      const Held held = side.to_other.front();
      side.to_other.pop_front();
      (void)::write(sides_[1 - index].socket, &held.byte, 1);
      const std::lock_guard lock(relayed_lock_);
      // The log holds delivery time and read time, both since start, the sending side and the
      // byte.
      relayed_.push_back({std::chrono::duration_cast<microseconds>(now - started_), index, held.byte,
                          std::chrono::duration_cast<microseconds>(held.came - started_)});
    }
  }
}

void LinkRelay::run() {
  accept_copies();
  while (!stop_ && !cut_) {
    // Waiting at most 10 ms, and less when a held byte falls due sooner, keeps deliveries on time
    // and checks stop_ and cut_ often.
    auto wait = Clock::duration(kLongestWait);
    for (const auto& side : sides_) {
      if (!side.to_other.empty()) wait = std::min(wait, side.to_other.front().due - Clock::now());
    }
    std::array<pollfd, 2> fds = {pollfd{sides_[0].socket, POLLIN, 0}, pollfd{sides_[1].socket, POLLIN, 0}};
    const timespec timeout = as_timespec(wait);
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) break;
    bool gone = false;
    for (int index = 0; index < 2; ++index) {
      if (fds[static_cast<std::size_t>(index)].revents & (POLLIN | POLLHUP | POLLERR)) {
        // Once a side is found gone, the other is not read in this pass.
        gone = gone || !take_from(index);
      }
    }
    // Bytes due now still go out before the loop ends; later ones are never delivered.
    deliver_due();
    if (gone) break;
  }
  // Cut, or a copy gone: the other copy hears nothing more.
  for (auto& side : sides_) {
    // Shutting both directions gives each copy end of stream at once.
    if (side.socket >= 0) ::shutdown(side.socket, SHUT_RDWR);
  }
  finished_ = true;
}

}  // namespace test_support
