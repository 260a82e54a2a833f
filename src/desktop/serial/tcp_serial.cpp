/*
 * Runs one TCP link cable for a machine. A static factory starts a background thread that either
 * accepts one peer on a listening socket or connects to an address. Once a connection exists,
 * handle_stream starts a reader thread feeding `incoming` and a writer thread draining `outgoing`,
 * each on its own duplicate handle. The emulated side meets these threads only through those two
 * channels; `port` is never handed to them. All threads share `stop`, and the destructor joins the
 * link thread before the reader and writer because the link thread is what assigns them.
 */
#include "desktop/serial/tcp_serial.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "desktop/serial/descriptors.hpp"
#include "desktop/serial/link_pumps.hpp"
#include "desktop/serial/tcp_sockets.hpp"
#include "desktop/thread_name.hpp"
#include "logs/logs.hpp"
#include "logs/repeated_error.hpp"

namespace desktop {
namespace {

using logs::LogLevel;

/// The text in double quotes, with quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  // Example: ab"c\d comes out as "ab\"c\\d".
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + "\"";
}

void run_reader(int connection, const std::string& description, ByteChannel& incoming,
                const StopSignal& stop, ScreenMessages* messages) {
  name_this_thread("link-reader");
  // From here this thread owns the handle, and it is closed when the pump ends.
  UniqueFd fd(connection);
  const PumpResult result = pump_in(fd.get(), incoming, stop);
  if (result.end == PumpEnd::Failed) {
    logs::log(LogLevel::Infos, "Stream {} closed with error {}", description,
              describe_error(result.error));
  } else if (result.end == PumpEnd::EndOfStream) {
    logs::log(LogLevel::Infos, "Stream {} closed by the peer", description);
  } else {
    // Any other end is a stop asked for on this side, so no loss is posted.
    return;
  }
  if (messages) messages->post("Link cable lost");
}

void run_writer(int connection, ByteChannel& outgoing, const StopSignal& stop) {
  name_this_thread("link-writer");
  UniqueFd fd(connection);
  // A failed send means the peer is gone; the reader reports that.
  pump_out(fd.get(), outgoing, stop, true);
}

}  // namespace

std::unique_ptr<TcpSerial> TcpSerial::new_listener(int listener, bool no_response,
                                                   std::shared_ptr<ScreenMessages> messages) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<TcpSerial> serial(new TcpSerial(no_response));
  TcpSerial* self = serial.get();
  self->messages_ = std::move(messages);
  // The lambda keeps a raw pointer; it stays valid because the destructor joins this thread before
  // the object goes away.
  self->link_thread_ = std::thread([self, listener] {
    name_this_thread("link-listen");
    self->run_listener(listener);
  });
  return serial;
}

std::unique_ptr<TcpSerial> TcpSerial::connect(std::string address, bool no_response,
                                              std::shared_ptr<ScreenMessages> messages) {
  std::unique_ptr<TcpSerial> serial(new TcpSerial(no_response));
  TcpSerial* self = serial.get();
  self->messages_ = std::move(messages);
  self->link_thread_ =
      std::thread([self, address = std::move(address)] {
        name_this_thread("link-connect");
        self->run_connect(address);
      });
  return serial;
}

TcpSerial::~TcpSerial() {
  // Raised first so the threads' waits can end and the joins below can return.
  stop.raise();
  // The link thread goes first: it may still be assigning reader_ and writer_ inside
  // handle_stream, and joining it makes those assignments finished before they are tested here.
  if (link_thread_.joinable()) link_thread_.join();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
}

bool TcpSerial::update_serial(io::u128 cycles) {
  // Only the two channels cross over to the link threads; `port` stays on this side.
  return update_link(port, LinkFlavour::Tcp, cycles, incoming, outgoing);
}

void TcpSerial::run_listener(int listener) {
  // Owning the listening handle here means it is closed when this function returns, after
  // latecomers stop being refused.
  const UniqueFd listening(listener);
  if (!set_nonblocking(listening.get())) {
    logs::elog(LogLevel::Error, "Cannot set non-blocking: {}", describe_error(errno));
    return;
  }
  std::string peer;
  // Blocks until a peer arrives or stop is raised; -1 covers both, and a failed accept has already
  // been logged.
  const UniqueFd connection(accept_one(listening.get(), stop, peer));
  if (connection.get() < 0) return;
  logs::log(LogLevel::Infos, "Connection on {}", peer);
  if (messages_) messages_->post("Link cable connected: " + peer);
  // handle_stream takes over `second`, while `connection` stays here so that the socket can be
  // shut down once the refusal loop ends.
  const int second = duplicate_fd(connection.get());
  if (second < 0) {
    logs::elog(LogLevel::Error, "Couldn't duplicate the link connection: {}",
               describe_error(errno));
    return;
  }
  handle_stream(second, peer);
  // Returns only when stop is raised or accepting fails. The shutdown after it acts on the socket
  // itself, not just this handle, so the reader and writer handles lose the connection too.
  refuse_latecomers(listening.get());
  ::shutdown(connection.get(), SHUT_RDWR);
}

void TcpSerial::refuse_latecomers(int listener) {
  logs::RepeatedError refusals;
  std::string peer;
  while (true) {
    const UniqueFd latecomer(accept_one(listener, stop, peer));
    // Stop or a failed accept ends the loop; run_listener then closes the listener.
    if (latecomer.get() < 0) return;
    // Reset rather than closed: the other side sees a refusal at once.
    const linger reset{1, 0};
    ::setsockopt(latecomer.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    refusals.report(fmt::format(
        "Refused a link connection from {}: the link already has its partner", peer));
  }
}

void TcpSerial::run_connect(const std::string& address) {
  std::string peer;
  std::string error;
  // Blocks through name resolution and each attempt; -1 with an empty `error` means stop was
  // raised.
  const int connection = connect_to(address, stop, peer, error);
  if (connection < 0) {
    // An empty message means stopped, which is not logged as an error.
    if (!error.empty()) {
      logs::elog(LogLevel::Error, "Couldn't connect to {}: {}", quoted(address), error);
    }
    return;
  }
  logs::log(LogLevel::Infos, "Connected to {}", quoted(address));
  if (messages_) messages_->post("Link cable connected: " + address);
  handle_stream(connection, peer);
}

void TcpSerial::handle_stream(int connection, const std::string& peer) {
  // Owning the handle at once means every early return below closes the connection.
  UniqueFd writer_fd(connection);
  if (!set_nonblocking(writer_fd.get())) {
    logs::elog(LogLevel::Error, "set_nonblocking call failed: {}", describe_error(errno));
    return;
  }
  // One byte per transfer, each awaited by the peer: never hold one back.
  const int yes = 1;
  ::setsockopt(writer_fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // The reader and writer each get their own handle, so each thread's UniqueFd closes only its own
  // copy.
  UniqueFd reader_fd(duplicate_fd(writer_fd.get()));
  if (reader_fd.get() < 0) {
    logs::elog(LogLevel::Error, "Couldn't duplicate the link connection: {}",
               describe_error(errno));
    return;
  }
  // Each handle is released only after its thread has started, so a failed start leaves the handle
  // here to be closed. If only the writer fails, the reader keeps running on its own handle.
  try {
    // The description is built before the thread starts, while reader_fd still refers to the
    // connection.
    reader_ = std::thread(run_reader, reader_fd.get(), describe_connection(reader_fd.get(), peer),
                          std::ref(incoming), std::cref(stop), messages_.get());
    reader_fd.release();
    writer_ = std::thread(run_writer, writer_fd.get(), std::ref(outgoing), std::cref(stop));
    writer_fd.release();
  } catch (const std::system_error& failure) {
    logs::elog(LogLevel::Error, "Couldn't start the link threads: {}", failure.what());
  }
}

}  // namespace desktop
