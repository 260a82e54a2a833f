// The frame channel's wake-up handshake: a receiver that sleeps until a time
// it has given need not be woken for a message sent shortly before; one that
// is busy, or gave no time, must be.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/window/channel.hpp"

namespace {

using desktop::ChannelClock;
using namespace std::chrono_literals;

TEST(WindowChannel, TheSenderSeesWhenTheReceiverWillLookAndWhenItLastSent) {
  auto [sender, receiver] = desktop::make_channel<int>();
  const auto now = ChannelClock::now();
  EXPECT_FALSE(sender.receiver_looks_by(now + 1h)) << "no time given yet";
  receiver.will_look_at(now + 5ms);
  EXPECT_FALSE(sender.receiver_looks_by(now + 4ms));
  EXPECT_TRUE(sender.receiver_looks_by(now + 5ms));
  receiver.will_look_at(ChannelClock::time_point::max());
  EXPECT_FALSE(sender.receiver_looks_by(now + 1h)) << "busy: it must be woken";

  EXPECT_EQ(receiver.last_sent(), ChannelClock::time_point{});
  ASSERT_TRUE(sender.send(1));
  const auto first = receiver.last_sent();
  EXPECT_GE(first, now);
  std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(sender.send(2));
  EXPECT_GT(receiver.last_sent(), first);
}

}  // namespace
