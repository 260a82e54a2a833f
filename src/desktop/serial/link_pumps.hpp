#pragma once
// The two loops that move bytes between a descriptor and a byte channel. Both
// sleep in poll() on the descriptor, the channel's wake-up and the stop signal,
// so an idle link costs no CPU, and both return promptly once stop is raised.

#include "desktop/serial/byte_channel.hpp"
#include "desktop/serial/stop_signal.hpp"

namespace desktop {

enum class PumpEnd { Stopped, EndOfStream, Failed };

struct PumpResult {
  PumpEnd end = PumpEnd::Stopped;
  int error = 0;  // errno when `end` is Failed
};

/// Reads from `fd` into `incoming`. A full channel is not read into: the
/// descriptor is left alone until the machine has taken half of it, so the
/// pipe or TCP's flow control holds the peer back and no byte is lost.
PumpResult pump_in(int fd, ByteChannel& incoming, const StopSignal& stop);

/// Writes what arrives on `outgoing` to `fd` (send with MSG_NOSIGNAL when
/// `socket`). On stop, whatever can go out without waiting still goes.
PumpResult pump_out(int fd, ByteChannel& outgoing, const StopSignal& stop, bool socket);

}  // namespace desktop
