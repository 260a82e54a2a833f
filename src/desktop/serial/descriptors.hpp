#pragma once
// Small helpers over POSIX descriptors for the link threads.

#include <sys/socket.h>

#include <string>

namespace desktop {

/// Owns one descriptor and closes it on destruction.
struct UniqueFd {
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

/// The system's description of an errno value.
std::string describe_error(int error);

/// False (with errno set) when the flag cannot be set.
bool set_nonblocking(int fd);

/// A second close-on-exec handle to the same open file; -1 with errno on failure.
int duplicate_fd(int fd);

/// "a.b.c.d:port" or "[v6]:port".
std::string format_address(const sockaddr* address);

/// "local -> peer" for a connected socket whose peer address is known.
std::string describe_connection(int fd, const std::string& peer);

}  // namespace desktop
