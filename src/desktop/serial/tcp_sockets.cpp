/*
 * Wraps the POSIX socket calls the link needs: a listening socket bound once on all IPv4
 * interfaces, an accept loop, and a connect loop over each address a host resolves to. Every wait
 * goes through wait_for, which polls the socket together with the stop signal's descriptor.
 * Sockets from accept and connect are made non-blocking and close-on-exec. Failures come back as
 * -1, with the reason either logged or handed to the caller; the listener functions end the
 * program instead.
 */
#include "desktop/serial/tcp_sockets.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "desktop/serial/descriptors.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

// How many pending connections listen lets the kernel queue before accept_one takes them.
constexpr int kBacklog = 16;

[[noreturn]] void stop_listening(std::uint16_t port, int error) {
  // Declared [[noreturn]], so bind_listener goes straight on after each call that reports a
  // failure.
  logs::stop(fmt::format("Couldn't listen on port {}: {}", port, describe_error(error)));
}

/// Sleeps until `fd` shows `events` or stop is raised; false when stopped.
bool wait_for(int fd, short events, const StopSignal& stop) {
  // Slot 0 is the socket and slot 1 the stop signal's descriptor; a timeout of -1 makes poll
  // return only on an event or a signal.
  std::array<pollfd, 2> fds{{{fd, events, 0}, {stop.fd(), POLLIN, 0}}};
  while (!stop.raised()) {
    const int ready = ::poll(fds.data(), fds.size(), -1);
    // An interrupted poll (EINTR) goes round again; any other poll failure counts as stopped.
    if (ready < 0 && errno != EINTR) return false;
    // Any revents on the socket ends the wait, error or hang-up included, and the caller's next
    // call reports the real state.
    if (ready > 0 && fds[0].revents != 0) return !stop.raised();
  }
  return false;
}

bool retry_accept(int error) {
  // Errors that only mean going back to waiting: nothing queued after all, an interrupted call, or
  // a pending connection that went bad before it was taken.
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED ||
         error == EPROTO;
}

struct HostPort {
  std::string host;
  std::string port;
};

/// Splits at the last colon and drops the brackets of a literal IPv6 host.
bool split_address(const std::string& address, HostPort& parts) {
  // Example: "[::1]:5000" gives host "::1" and port "5000". "localhost:" is refused for its empty
  // port, and ":5000" for its empty host.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return false;
  parts.host = address.substr(0, colon);
  parts.port = address.substr(colon + 1);
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  return !parts.host.empty();
}

/// One attempt; returns the connection or -1 with `error` set (0 when stopped).
int connect_one(const addrinfo& candidate, const StopSignal& stop, int& error) {
  // A non-blocking socket lets connect return at once, so that the wait below also watches stop.
  UniqueFd fd(::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       candidate.ai_protocol));
  if (fd.get() < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd.get(), candidate.ai_addr, candidate.ai_addrlen) == 0) return fd.release();
  // EINPROGRESS means the handshake goes on in the background; any other errno is a failure
  // outright.
  if (errno != EINPROGRESS) {
    error = errno;
    return -1;
  }
  // Writable means the attempt has finished either way; a stop instead returns with error 0.
  if (!wait_for(fd.get(), POLLOUT, stop)) {
    error = 0;
    return -1;
  }
  socklen_t size = sizeof error;
  // SO_ERROR holds the attempt's outcome: 0 on success, otherwise the errno of the failed connect.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  return error == 0 ? fd.release() : -1;
}

}  // namespace

int bind_listener(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) stop_listening(port, errno);
  // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
  // TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    stop_listening(port, errno);
  }
  if (::listen(fd.get(), kBacklog) != 0) stop_listening(port, errno);
  return fd.release();
}

std::uint16_t bound_port(int listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // Returns 0 when getsockname fails. After binding port 0, this is how the system's choice is
  // learned.
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

int duplicate_listener(int listener) {
  // Unlike accept_one and connect_to, this ends the program on failure instead of returning -1.
  const int fd = duplicate_fd(listener);
  if (fd < 0) {
    logs::stop(fmt::format("Couldn't duplicate the listening socket: {}", describe_error(errno)));
  }
  return fd;
}

int accept_one(int listener, const StopSignal& stop, std::string& peer) {
  // A false wait (stop or poll failure) ends with -1 and no message.
  while (wait_for(listener, POLLIN, stop)) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    auto* peer_address = reinterpret_cast<sockaddr*>(&address);
    // accept4 sets non-blocking and close-on-exec on the new socket in the same call.
    const int fd = ::accept4(listener, peer_address, &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      peer = format_address(peer_address);
      return fd;
    }
    if (retry_accept(errno)) continue;
    logs::elog(logs::LogLevel::Error, "Couldn't accept a link connection: {}",
               describe_error(errno));
    return -1;
  }
  return -1;
}

int connect_to(const std::string& address, const StopSignal& stop, std::string& peer,
               std::string& error) {
  HostPort parts;
  if (!split_address(address, parts)) {
    error = "expected <address:port>";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Name resolution cannot be interrupted; a stop waits for it to finish.
  const int resolved = ::getaddrinfo(parts.host.c_str(), parts.port.c_str(), &hints, &found);
  if (resolved != 0) {
    error = ::gai_strerror(resolved);
    return -1;
  }
  // freeaddrinfo then runs on every return path below.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  // Each failed attempt overwrites this, so the reported error is the last candidate's.
  int last_error = ECONNREFUSED;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const int fd = connect_one(*candidate, stop, last_error);
    if (fd >= 0) {
      peer = format_address(candidate->ai_addr);
      return fd;
    }
    // connect_one also fails when stopped; checking here keeps a stop from being reported as an
    // error or from moving on to the next address.
    if (stop.raised()) {
      error.clear();
      return -1;
    }
  }
  error = describe_error(last_error);
  return -1;
}

}  // namespace desktop
