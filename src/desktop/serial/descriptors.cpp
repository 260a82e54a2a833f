/*
 * RAII ownership of a single descriptor, plus helpers that turn errno values and socket addresses
 * into text for the link threads' log lines.
 */
#include "desktop/serial/descriptors.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace desktop {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self-check keeps a self-move from closing its own descriptor; otherwise the old descriptor
  // is closed and the other's is adopted.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  // Ownership passes to the caller, and the destructor no longer closes it.
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string describe_error(int error) { return std::system_category().message(error); }

bool set_nonblocking(int fd) {
  // Existing status flags are read first, so adding O_NONBLOCK keeps them.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int duplicate_fd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

std::string format_address(const sockaddr* address) {
  // Zero-filled, so a failed inet_ntop still prints an empty address instead of garbage.
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(v6->sin6_port));
  }
  return "(unknown address)";
}

std::string describe_connection(int fd, const std::string& peer) {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  auto* local_address = reinterpret_cast<sockaddr*>(&local);
  // When getsockname fails, the family is forced to AF_UNSPEC, so the local side reads "(unknown
  // address)".
  if (::getsockname(fd, local_address, &size) != 0) local.ss_family = AF_UNSPEC;
  return fmt::format("{} -> {}", format_address(local_address), peer);
}

}  // namespace desktop
