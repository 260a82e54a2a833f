#include "desktop/serial/link_pumps.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace desktop {
namespace {

constexpr std::size_t kChunk = 16384;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

/// Polls the three descriptors; -1 entries are skipped. False on a poll failure.
bool sleep_on(int data_fd, short data_events, int wake_fd, const StopSignal& stop, int& error) {
  std::array<pollfd, 3> fds{
      {{data_fd, data_events, 0}, {wake_fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}}};
  if (::poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

/// Sleeps until there is room in `incoming`; false on a poll failure.
bool wait_for_room(ByteChannel& incoming, const StopSignal& stop, int& error) {
  incoming.want_wake();
  const bool slept = incoming.room() > 0 || sleep_on(-1, 0, incoming.wake_fd(), stop, error);
  incoming.clear_wake();
  return slept;
}

// The bytes taken off the channel that the descriptor has not accepted yet.
struct Outbox {
  std::array<std::uint8_t, kChunk> bytes{};
  std::size_t size = 0;
  std::size_t sent = 0;
};

enum class SendStep { Sent, Blocked, Idle, Failed };

SendStep send_step(int fd, ByteChannel& outgoing, Outbox& box, bool socket, int& error) {
  if (box.sent == box.size) {
    box.size = outgoing.pop(box.bytes);
    box.sent = 0;
    if (box.size == 0) return SendStep::Idle;
  }
  const std::uint8_t* from = box.bytes.data() + box.sent;
  const std::size_t count = box.size - box.sent;
  const ssize_t written = socket ? ::send(fd, from, count, MSG_NOSIGNAL) : ::write(fd, from, count);
  if (written > 0) {
    box.sent += static_cast<std::size_t>(written);
    return SendStep::Sent;
  }
  if (written < 0 && would_block(errno)) return SendStep::Blocked;
  error = written < 0 ? errno : EIO;
  return SendStep::Failed;
}

}  // namespace

PumpResult pump_in(int fd, ByteChannel& incoming, const StopSignal& stop) {
  std::array<std::uint8_t, kChunk> buffer{};
  int error = 0;
  while (!stop.raised()) {
    const std::size_t room = incoming.room();
    if (room == 0) {
      if (!wait_for_room(incoming, stop, error)) return {PumpEnd::Failed, error};
      continue;
    }
    // Poll before reading: a named pipe that has never had a writer reads as
    // end of file, but poll() waits for its first writer.
    if (!sleep_on(fd, POLLIN, -1, stop, error)) return {PumpEnd::Failed, error};
    if (stop.raised()) break;
    const std::size_t wanted = room < buffer.size() ? room : buffer.size();
    const ssize_t got = ::read(fd, buffer.data(), wanted);
    if (got > 0) {
      incoming.push(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      continue;
    }
    if (got == 0) return {PumpEnd::EndOfStream, 0};
    if (!would_block(errno)) return {PumpEnd::Failed, errno};
  }
  return {PumpEnd::Stopped, 0};
}

PumpResult pump_out(int fd, ByteChannel& outgoing, const StopSignal& stop, bool socket) {
  Outbox box;
  int error = 0;
  while (true) {
    const SendStep step = send_step(fd, outgoing, box, socket, error);
    if (step == SendStep::Failed) return {PumpEnd::Failed, error};
    if (step == SendStep::Sent) continue;
    if (stop.raised()) break;
    if (step == SendStep::Blocked) {
      if (!sleep_on(fd, POLLOUT, -1, stop, error)) return {PumpEnd::Failed, error};
      continue;
    }
    outgoing.want_wake();
    const bool slept = outgoing.size() > 0 || sleep_on(-1, 0, outgoing.wake_fd(), stop, error);
    outgoing.clear_wake();
    if (!slept) return {PumpEnd::Failed, error};
  }
  // A byte queued just before the stop (a game's last transfer) still goes
  // out if the descriptor takes it at once.
  while (send_step(fd, outgoing, box, socket, error) == SendStep::Sent) {
  }
  return {PumpEnd::Stopped, 0};
}

}  // namespace desktop
