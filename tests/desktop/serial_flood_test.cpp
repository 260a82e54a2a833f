// A peer that sends 100 MB as fast as it can into a machine that reads one
// byte per transfer and pauses now and then: our memory stays bounded (the
// peer is held back by the pipe or by TCP) and every byte arrives in order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "serial_test_link.hpp"

namespace serial_test {
namespace {

constexpr std::size_t kFloodBytes = 100u << 20;

/// The byte at position `index` of the flood: no short period, so a lost,
/// repeated or reordered block shows.
std::uint8_t flood_byte(std::size_t index) {
  const auto mixed = static_cast<std::uint32_t>(index) * 2654435761u;
  return static_cast<std::uint8_t>((mixed >> 24) ^ (index >> 16));
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

/// Writes the whole flood to `fd` on its own thread, giving up when told to.
class Flooder {
 public:
  explicit Flooder(int fd) : thread_([this, fd] { run(fd); }) {}
  ~Flooder() {
    give_up_ = true;
    thread_.join();
  }
  Flooder(const Flooder&) = delete;
  Flooder& operator=(const Flooder&) = delete;

 private:
  void run(int fd) {
    desktop::set_nonblocking(fd);
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (std::size_t sent = 0; sent < kFloodBytes && !give_up_;) {
      const std::size_t size = std::min(chunk.size(), kFloodBytes - sent);
      for (std::size_t i = 0; i < size; ++i) chunk[i] = flood_byte(sent + i);
      std::size_t done = 0;
      while (done < size && !give_up_) {
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        const ssize_t wrote = ::write(fd, chunk.data() + done, size - done);
        if (wrote < 0 && errno == EAGAIN) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
      }
      sent += done;
    }
  }

  std::atomic<bool> give_up_{false};
  std::thread thread_;
};

class LinkFlood : public testing::TestWithParam<Transport> {
 protected:
  LinkBench bench{GetParam()};
};

TEST_P(LinkFlood, KeepsMemoryBoundedAndEveryByteInOrder) {
  // No responses: the flooding peer never reads, and a TCP side without a
  // transfer of its own then answers nothing.
  Side a = bench.make_a(true);
  RawPeer peer = bench.raw_peer_of_a();
  const std::size_t resident_at_start = resident_bytes();
  std::size_t most_resident = resident_at_start;
  Flooder flooder(peer.to_a.get());

  std::size_t received = 0;
  std::size_t next_pause = 0;
  std::size_t first_wrong = kFloodBytes;
  const auto deadline = Clock::now() + 60s;
  for (std::uint32_t turn = 0; received < kFloodBytes; ++turn) {
    if (turn % 65536 == 0 && Clock::now() > deadline) break;
    // Every 8 MB the machine looks away for a moment and the peer runs ahead.
    if (received >= next_pause) {
      next_pause += 8u << 20;
      std::this_thread::sleep_for(50ms);
      most_resident = std::max(most_resident, resident_bytes());
    }
    a.now += desktop::kTransferCycles;
    if (!a.serial->update_serial(a.now)) continue;
    if (first_wrong == kFloodBytes && a.serial->read_data() != flood_byte(received)) {
      first_wrong = received;
    }
    ++received;
  }
  most_resident = std::max(most_resident, resident_bytes());

  EXPECT_EQ(received, kFloodBytes);
  EXPECT_EQ(first_wrong, kFloodBytes) << "first byte out of order";
  // A reader that kept everything the peer sent would grow by the whole flood.
  EXPECT_LT(most_resident - resident_at_start, 16u << 20);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkFlood, testing::Values(Transport::Tcp, Transport::Fifo),
                         [](const auto& test) { return transport_name(test.param); });

}  // namespace
}  // namespace serial_test
