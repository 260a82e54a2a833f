/*
 * Pairs an atomic flag with an eventfd, so link threads can test for a stop cheaply or sleep in
 * poll until it comes.
 */
#include "desktop/serial/stop_signal.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "logs/stop.hpp"

namespace desktop {

StopSignal::StopSignal() {
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0)
    logs::stop(fmt::format("Couldn't create a wake-up descriptor: {}",
                           std::system_category().message(errno)));
}

StopSignal::~StopSignal() { ::close(fd_); }

void StopSignal::raise() {
  // The exchange makes the first call the only one that writes.
  if (raised_.exchange(true, std::memory_order_acq_rel)) return;
  // Nobody ever reads the counter back, so the descriptor stays readable.
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool wait_for_stop(const StopSignal& stop, int timeout_ms) {
  pollfd wait{stop.fd(), POLLIN, 0};
  while (!stop.raised()) {
    const int ready = ::poll(&wait, 1, timeout_ms);
    // A timeout returns false; after an interruption the full timeout is waited again.
    if (ready == 0) return false;
    if (ready < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace desktop
