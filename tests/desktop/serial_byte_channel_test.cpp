// The byte queue between the machine thread and a link thread: order across
// the ring's wrap, the fixed bound, and the wake-ups a sleeping thread needs.

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "desktop/serial/byte_channel.hpp"

namespace desktop {
namespace {

// Polls the wake descriptor with a zero timeout, so it answers at once without reading, and the
// pending wake stays for the next check.
bool wake_pending(const ByteChannel& channel) {
  pollfd check{channel.wake_fd(), POLLIN, 0};
  return ::poll(&check, 1, 0) == 1;
}

TEST(ByteChannel, RefusesBytesBeyondItsCapacity) {
  ByteChannel channel(4);
  const std::array<std::uint8_t, 6> bytes{1, 2, 3, 4, 5, 6};
  // Pushing a span returns how many bytes fit: four of six here, with 5 and 6 dropped.
  EXPECT_EQ(channel.push(bytes), 4u);
  EXPECT_FALSE(channel.push(7));
  EXPECT_EQ(channel.pop(), 1);
  EXPECT_TRUE(channel.push(8));
  std::array<std::uint8_t, 8> out{};
  ASSERT_EQ(channel.pop(out), 4u);
  // The 8 pushed after one pop comes out last, behind 2, 3 and 4.
  EXPECT_EQ((std::vector<std::uint8_t>(out.begin(), out.begin() + 4)),
            (std::vector<std::uint8_t>{2, 3, 4, 8}));
  EXPECT_EQ(channel.pop(), std::nullopt);
}

TEST(ByteChannel, KeepsOrderBetweenTwoThreadsAcrossManyWraps) {
  ByteChannel channel(97);  // not a power of two, so indices wrap unevenly
  constexpr std::uint32_t kCount = 300'000;
  std::thread producer([&] {
    std::uint32_t next = 0;
    std::array<std::uint8_t, 13> chunk{};
    while (next < kCount) {
      std::size_t size = 0;
      for (; size < chunk.size() && next + size < kCount; ++size) {
        // Producer and consumer use the same formula, so each byte is known from its index alone;
        // for example, index 8 gives 8 * 31 >> 3 = 31.
        chunk[size] = static_cast<std::uint8_t>((next + size) * 31 >> 3);
      }
      const std::size_t taken = channel.push(std::span<const std::uint8_t>(chunk.data(), size));
      // A full channel takes nothing; `next` moves only by what was taken, so the next chunk
      // starts at the first unsent byte.
      if (taken == 0) std::this_thread::yield();
      next += static_cast<std::uint32_t>(taken);
    }
  });
  std::uint32_t expected = 0;
  bool in_order = true;
  // Stops at the first mismatch, which is why the failure message reports `expected - 1`.
  while (expected < kCount && in_order) {
    const auto byte = channel.pop();
    if (!byte) {
      std::this_thread::yield();
      continue;
    }
    in_order = *byte == static_cast<std::uint8_t>(expected * 31 >> 3);
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(in_order) << "at byte " << expected - 1;
}

TEST(ByteChannel, WakesASleepingConsumerOnPush) {
  ByteChannel channel(8);
  EXPECT_TRUE(channel.push(1));
  EXPECT_FALSE(wake_pending(channel)) << "nobody asked to be woken";
  channel.want_wake();
  EXPECT_TRUE(channel.push(2));
  EXPECT_TRUE(wake_pending(channel));
  channel.clear_wake();
  EXPECT_FALSE(wake_pending(channel));
}

TEST(ByteChannel, WakesASleepingProducerOnceHalfIsFree) {
  ByteChannel channel(8);
  const std::array<std::uint8_t, 8> bytes{};
  ASSERT_EQ(channel.push(bytes), 8u);
  // The same request serves a full producer: the wake comes from pops, once half the capacity is
  // free rather than at the first free slot.
  channel.want_wake();
  for (int i = 0; i < 3; ++i) channel.pop();
  EXPECT_FALSE(wake_pending(channel)) << "three of eight free";
  channel.pop();
  EXPECT_TRUE(wake_pending(channel)) << "four of eight free";
}

}  // namespace
}  // namespace desktop
