// The link port's transfer rules, driven step by step without threads: bytes
// "arrive" by being pushed on the incoming queue, and what the port sends is
// read back from the outgoing queue.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/serial/link_port.hpp"

namespace desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto Fifo = LinkFlavour::Fifo;
constexpr auto Tcp = LinkFlavour::Tcp;

struct Step {
  io::u128 now;
  std::optional<std::uint8_t> arrives;       // pushed on incoming before the call
  std::optional<std::uint8_t> game_control;  // written to FF02 before the call
  bool interrupt;
  Bytes sent;            // taken from outgoing after the call
  std::uint8_t data;     // FF01 after the call
  std::uint8_t control;  // FF02 after the call
};

struct Case {
  std::string name;
  LinkFlavour flavour;
  bool no_response;
  std::uint8_t data;
  std::uint8_t control;
  std::vector<Step> steps;
};

Bytes drain(ByteChannel& channel) {
  Bytes bytes;
  while (const auto byte = channel.pop()) bytes.push_back(*byte);
  return bytes;
}

// clang-format off
const std::vector<Case> kCases = {
  // A master sends on the first step after next_transfer (0) has passed, then
  // waits for its reply however long it takes.
  {"fifo_master", Fifo, false, 0x12, 0x81, {
    {0,    {},   {}, false, {},     0x12, 0x81},
    {1,    {},   {}, false, {0x12}, 0x12, 0x81},
    {9000, {},   {}, false, {},     0x12, 0x81},
    {9001, 0x34, {}, true,  {},     0x34, 0x01}}},
  {"tcp_master", Tcp, false, 0x12, 0x81, {
    {0,    {},   {}, false, {},     0x12, 0x81},
    {1,    {},   {}, false, {0x12}, 0x12, 0x81},
    {9001, 0x34, {}, true,  {},     0x34, 0x01}}},
  // The clocked side answers with its data, takes the byte and switches to
  // the external clock, whether or not it had a transfer requested.
  {"fifo_clocked_idle", Fifo, false, 0x34, 0x00, {
    {5, 0x12, {}, true, {0x34}, 0x12, 0x00}}},
  {"fifo_clocked_requested", Fifo, false, 0x34, 0x80, {
    {5, {},   {}, false, {},     0x34, 0x80},
    {6, 0x12, {}, true,  {0x34}, 0x12, 0x00}}},
  {"tcp_clocked_requested", Tcp, false, 0x34, 0x80, {
    {5, 0x12, {}, true, {0x34}, 0x12, 0x00}}},
  // An internal-clock request not yet sent is overtaken by the peer's byte.
  {"fifo_clocked_before_own_send", Fifo, false, 0x34, 0x81, {
    {0, 0x12, {}, true, {0x34}, 0x12, 0x00}}},
  // Both sides master at once: each takes the other's byte as its reply.
  {"fifo_simultaneous_masters", Fifo, false, 0x12, 0x81, {
    {1, {},   {}, false, {0x12}, 0x12, 0x81},
    {2, 0x34, {}, true,  {},     0x34, 0x01}}},
  {"tcp_simultaneous_masters", Tcp, false, 0x12, 0x81, {
    {1, {},   {}, false, {0x12}, 0x12, 0x81},
    {2, 0x34, {}, true,  {},     0x34, 0x01}}},
  // No-response master: completes at once with 0x00 and no interrupt.
  {"fifo_no_response_master", Fifo, true, 0x12, 0x81, {
    {1, {}, {}, false, {0x12}, 0x00, 0x01},
    {2, {}, {}, false, {},     0x00, 0x01}}},
  {"tcp_no_response_master", Tcp, true, 0x12, 0x81, {
    {1, {}, {}, false, {0x12}, 0x00, 0x01}}},
  // No-response clocked side: a FIFO never answers, TCP answers only while
  // its own transfer is requested.
  {"fifo_no_response_clocked_requested", Fifo, true, 0x34, 0x80, {
    {1, 0x12, {}, true, {}, 0x12, 0x00}}},
  {"tcp_no_response_clocked_requested", Tcp, true, 0x34, 0x80, {
    {1, 0x12, {}, true, {0x34}, 0x12, 0x00}}},
  {"tcp_no_response_clocked_idle", Tcp, true, 0x34, 0x00, {
    {1, 0x12, {}, true, {}, 0x12, 0x00}}},
  // Spacing: the next master transfer waits 4096 cycles after the completion
  // of the last one (strictly more: it needs now > next_transfer).
  {"fifo_spacing_after_reply", Fifo, false, 0x12, 0x81, {
    {1,    {},   {},   false, {0x12}, 0x12, 0x81},
    {100,  0x34, {},   true,  {},     0x34, 0x01},
    {4196, {},   0x81, false, {},     0x34, 0x81},
    {4197, {},   {},   false, {0x34}, 0x34, 0x81}}},
  {"tcp_spacing_after_reply", Tcp, false, 0x12, 0x81, {
    {1,    {},   {},   false, {0x12}, 0x12, 0x81},
    {100,  0x34, {},   true,  {},     0x34, 0x01},
    {4196, {},   0x81, false, {},     0x34, 0x81},
    {4197, {},   {},   false, {0x34}, 0x34, 0x81}}},
  {"fifo_no_response_spacing", Fifo, true, 0x12, 0x81, {
    {1,    {}, {},   false, {0x12}, 0x00, 0x01},
    {4097, {}, 0x81, false, {},     0x00, 0x81},
    {4098, {}, {},   false, {0x00}, 0x00, 0x01}}},
  // A FIFO takes incoming bytes at once and a clocked byte leaves the timing
  // alone; TCP holds every byte until next_transfer and spaces each one.
  {"fifo_back_to_back_bytes", Fifo, false, 0x34, 0x00, {
    {10, 0x01, {},   true, {0x34}, 0x01, 0x00},
    {11, 0x02, {},   true, {0x01}, 0x02, 0x00},
    {12, {},   0x81, false, {0x02}, 0x02, 0x81}}},
  {"tcp_bytes_spaced", Tcp, false, 0x34, 0x00, {
    {10,   0x01, {},   true,  {0x34}, 0x01, 0x00},
    {11,   0x02, {},   false, {},     0x01, 0x00},
    {4105, {},   {},   false, {},     0x01, 0x00},
    {4106, {},   {},   true,  {0x01}, 0x02, 0x00},
    {4107, {},   0x81, false, {},     0x02, 0x81},
    {8202, {},   {},   false, {},     0x02, 0x81},
    {8203, {},   {},   false, {0x02}, 0x02, 0x81}}},
  // An external-clock request never sends by itself.
  {"fifo_external_clock_waits", Fifo, false, 0x34, 0x80, {
    {100000, {}, {}, false, {}, 0x34, 0x80}}},
};
// clang-format on

class LinkPortScript : public testing::TestWithParam<Case> {};

TEST_P(LinkPortScript, FollowsTheTransferRules) {
  const Case& c = GetParam();
  LinkPort port;
  port.no_response = c.no_response;
  port.data = c.data;
  write_control(port, c.control);
  ByteChannel incoming(16);
  ByteChannel outgoing(16);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    if (step.arrives) {
      ASSERT_TRUE(incoming.push(*step.arrives));
    }
    if (step.game_control) write_control(port, *step.game_control);
    EXPECT_EQ(update_link(port, c.flavour, step.now, incoming, outgoing), step.interrupt);
    EXPECT_EQ(drain(outgoing), step.sent);
    EXPECT_EQ(port.data, step.data);
    EXPECT_EQ(read_control(port), step.control);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkPortScript, testing::ValuesIn(kCases),
                         [](const auto& test) { return test.param.name; });

TEST(LinkPortRegisters, ControlKeepsOnlyTransferAndClockBits) {
  struct Write {
    std::uint8_t written;
    std::uint8_t read;
  };
  for (const Write w : {Write{0xFF, 0x81}, Write{0x7E, 0x00}, Write{0x80, 0x80}, Write{0x01, 0x01},
                        Write{0x00, 0x00}}) {
    LinkPort port;
    write_control(port, w.written);
    EXPECT_EQ(read_control(port), w.read) << int(w.written);
  }
}

// Two ports wired back to back, each update in turn, as two copies of the
// program would run them: the first side's game writes FF01 = 0x12 and
// FF02 = 0x81, the second side's FF01 = 0x34 and FF02 = 0x80.
TEST(LinkPortPair, ExchangesOneByteEachWay) {
  for (const LinkFlavour flavour : {Fifo, Tcp}) {
    ByteChannel a_to_b(16);
    ByteChannel b_to_a(16);
    LinkPort master;
    LinkPort clocked;
    master.data = 0x12;
    write_control(master, 0x81);
    clocked.data = 0x34;
    write_control(clocked, 0x80);
    bool master_interrupt = false;
    bool clocked_interrupt = false;
    for (io::u128 now = 4; now < 64; now += 4) {
      master_interrupt |= update_link(master, flavour, now, b_to_a, a_to_b);
      clocked_interrupt |= update_link(clocked, flavour, now, a_to_b, b_to_a);
    }
    EXPECT_TRUE(master_interrupt);
    EXPECT_TRUE(clocked_interrupt);
    EXPECT_EQ(master.data, 0x34);
    EXPECT_EQ(clocked.data, 0x12);
    EXPECT_EQ(read_control(master), 0x01);
    EXPECT_EQ(read_control(clocked), 0x00);
    EXPECT_EQ(a_to_b.size() + b_to_a.size(), 0u);
  }
}

}  // namespace
}  // namespace desktop
