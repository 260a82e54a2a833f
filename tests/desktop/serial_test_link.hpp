#pragma once
// Test helpers for the link cable over real transports: the two ends of a
// loopback TCP link or a crossed FIFO pair, a raw peer that talks to one end
// from outside, and a capture of the program's log output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/serial/descriptors.hpp"
#include "desktop/serial/fifo_serial.hpp"
#include "desktop/serial/tcp_serial.hpp"
#include "desktop/serial/tcp_sockets.hpp"
#include "io/interfaces.hpp"
#include "logs/logs.hpp"
#include "support/process.hpp"

namespace serial_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using desktop::UniqueFd;
using Bytes = std::vector<std::uint8_t>;

enum class Transport { Tcp, Fifo };

inline std::string transport_name(Transport transport) {
  return transport == Transport::Tcp ? "Tcp" : "Fifo";
}

/// One end of the cable as a machine drives it: a cycle count that moves on
/// with every step and the data byte seen at each serial interrupt.
struct Side {
  explicit Side(std::unique_ptr<io::Serial> device) : serial(std::move(device)) {}

  std::unique_ptr<io::Serial> serial;
  io::u128 now = 0;
  Bytes received;

  void step(io::u128 cycles = 64) {
    now += cycles;
    if (serial->update_serial(now)) received.push_back(serial->read_data());
  }
  void start(std::uint8_t data, std::uint8_t control) {
    serial->write_data(data);
    serial->write_control(control);
  }
};

/// Steps every side in turn until `done()` holds; false after 10 s.
template <class Done>
bool run_until(std::initializer_list<Side*> sides, Done done) {
  const auto deadline = Clock::now() + 10s;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    for (int i = 0; i < 64; ++i) {
      for (Side* side : sides) side->step();
    }
    std::this_thread::sleep_for(100us);
  }
  return true;
}

/// Steps the sides for a while of wall-clock time.
inline void run_for(std::initializer_list<Side*> sides, std::chrono::milliseconds time) {
  const auto until = Clock::now() + time;
  run_until(sides, [&] { return Clock::now() > until; });
}

/// Reads exactly `count` bytes from a descriptor; fewer when it closes or 10 s pass.
inline Bytes read_bytes(int fd, std::size_t count) {
  Bytes bytes;
  const auto deadline = Clock::now() + 10s;
  while (bytes.size() < count && Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    std::uint8_t byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got == 0) break;
    if (got == 1) bytes.push_back(byte);
  }
  return bytes;
}

/// True when the descriptor reports end of stream within 10 s.
inline bool sees_end_of_stream(int fd) {
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    std::uint8_t byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
}

inline void write_all(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(wrote, 0) << desktop::describe_error(errno);
    done += static_cast<std::size_t>(wrote);
  }
}

/// Collects what the program writes to standard output or error (a pipe is
/// put in place of the descriptor) so a test can wait for a log line.
class OutputCapture {
 public:
  explicit OutputCapture(int target) : target_(target) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    read_end_.reset(ends[0]);
    std::fflush(nullptr);
    saved_.reset(::dup(target));
    ::dup2(ends[1], target);
    ::close(ends[1]);
  }
  /// Puts the descriptor back and passes on what was captured, so that a
  /// failing test still shows it.
  ~OutputCapture() {
    std::fflush(nullptr);
    ::dup2(saved_.get(), target_);
    drain();
    if (seen_.empty()) return;
    if (::write(target_, seen_.data(), seen_.size()) < 0) return;
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  /// Waits up to 10 s for `text` to appear; returns everything seen so far.
  std::string wait_for(const std::string& text) {
    const auto deadline = Clock::now() + 10s;
    while (seen_.find(text) == std::string::npos && Clock::now() < deadline) {
      pollfd wait{read_end_.get(), POLLIN, 0};
      if (::poll(&wait, 1, 50) > 0) drain();
    }
    return seen_;
  }

 private:
  void drain() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(read_end_.get(), buffer, sizeof buffer)) > 0) {
      seen_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int target_;
  UniqueFd read_end_;
  UniqueFd saved_;
  std::string seen_;
};

/// Opens a FIFO end without hanging the test: reading ends open at once,
/// writing ends wait (up to 10 s) for their reader. Returns a blocking descriptor.
inline UniqueFd open_fifo_end(const std::string& path, int mode) {
  const auto deadline = Clock::now() + 10s;
  int fd = -1;
  while ((fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(fd, 0) << path << ": " << desktop::describe_error(errno);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return UniqueFd(fd);
}

/// The far end of side A as a raw program would see it.
struct RawPeer {
  UniqueFd from_a;  // what A sends
  UniqueFd to_a;    // what A receives
};

/// Both ends of one cable. Side A listens (TCP) or reads "b_to_a" and writes
/// "a_to_b" (FIFO); side B connects, or uses the same two FIFOs crossed.
class LinkBench {
 public:
  explicit LinkBench(Transport transport) : transport_(transport) {
    logs::reset_log_level_for_tests();
    logs::set_log_level("infos,errors");
    const std::string dir = test_support::make_temp_dir();
    a_to_b_ = dir + "/a_to_b";
    b_to_a_ = dir + "/b_to_a";
    if (transport == Transport::Fifo) {
      EXPECT_EQ(::mkfifo(a_to_b_.c_str(), 0600), 0);
      EXPECT_EQ(::mkfifo(b_to_a_.c_str(), 0600), 0);
      return;
    }
    listener_.reset(desktop::bind_listener(0));
    port_ = desktop::bound_port(listener_.get());
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  Side make_a(bool no_response = false) {
    if (transport_ == Transport::Tcp) {
      const int handle = desktop::duplicate_listener(listener_.get());
      return Side{desktop::TcpSerial::new_listener(handle, no_response)};
    }
    return Side{std::make_unique<desktop::FIFOSerial>(b_to_a_, a_to_b_, no_response)};
  }

  Side make_b(bool no_response = false) {
    if (transport_ == Transport::Tcp)
      return Side{desktop::TcpSerial::connect(address(), no_response)};
    return Side{std::make_unique<desktop::FIFOSerial>(a_to_b_, b_to_a_, no_response)};
  }

  RawPeer raw_peer_of_a() {
    if (transport_ == Transport::Fifo) {
      UniqueFd from_a = open_fifo_end(a_to_b_, O_RDONLY);
      return RawPeer{std::move(from_a), open_fifo_end(b_to_a_, O_WRONLY)};
    }
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    UniqueFd second(desktop::duplicate_fd(socket.get()));
    return RawPeer{std::move(socket), std::move(second)};
  }

 private:
  Transport transport_;
  std::string a_to_b_;
  std::string b_to_a_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
};

}  // namespace serial_test
