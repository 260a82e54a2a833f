// Two link cables back to back in one process, over real loopback TCP and over
// real named pipes, and one cable against a raw peer that misbehaves.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <future>

#include "logs/stop.hpp"
#include "serial_test_link.hpp"

namespace serial_test {
namespace {

// Parameterised on the transport, so every TEST_P below runs once over loopback TCP and once over
// named pipes, as instantiated after the last of them; both sides of a test come from the same
// bench and so share its transport.
class LinkTransport : public testing::TestWithParam<Transport> {
 protected:
  LinkBench bench{GetParam()};
};

// The first side's game writes FF01 = 0x12, FF02 = 0x81; the second's
// FF01 = 0x34, FF02 = 0x80. Each takes the other's byte with one interrupt.
TEST_P(LinkTransport, ExchangesTheExampleBytes) {
  Side a = bench.make_a();
  Side b = bench.make_b();
  // a writes 0x81 (bit 7 starts the transfer, bit 0 picks its own clock, so it drives the
  // exchange); b writes 0x80 and waits to be clocked.
  a.start(0x12, 0x81);
  b.start(0x34, 0x80);
  // Waits until each side has taken one byte; the ASSERT stops the test there if that never
  // happens, rather than going on to compare empty results.
  ASSERT_TRUE(run_until({&a, &b}, [&] { return !a.received.empty() && !b.received.empty(); }));
  // Keeps both sides running a little longer, so a stray second byte or interrupt would show in
  // the exact comparisons below.
  run_for({&a, &b}, 50ms);
  EXPECT_EQ(a.received, Bytes{0x34});
  EXPECT_EQ(b.received, Bytes{0x12});
  // When the transfer ends, bit 7 clears on both sides and only a's clock bit stays: 0x81 becomes
  // 0x01 and 0x80 becomes 0x00.
  EXPECT_EQ(a.serial->read_control(), 0x01);
  EXPECT_EQ(b.serial->read_control(), 0x00);
}

TEST_P(LinkTransport, CarriesASequenceBothWaysInOrder) {
  Side a = bench.make_a();
  Side b = bench.make_b();
  Bytes sent_by_a;
  Bytes sent_by_b;
  // Twenty rounds of one byte each way; in round i, a sends 0x10 + i and b sends 0xF0 - i, so
  // round 3 swaps 0x13 and 0xED.
  for (std::uint8_t i = 0; i < 20; ++i) {
    sent_by_a.push_back(static_cast<std::uint8_t>(0x10 + i));
    sent_by_b.push_back(static_cast<std::uint8_t>(0xF0 - i));
    // b is started before a, so its byte is set before the clocking side begins; each round then
    // waits for both counts to grow by one before the next round's start overwrites either byte.
    b.start(sent_by_b.back(), 0x80);
    a.start(sent_by_a.back(), 0x81);
    ASSERT_TRUE(run_until({&a, &b}, [&] { return a.received.size() == sent_by_a.size(); }));
    ASSERT_TRUE(run_until({&a, &b}, [&] { return b.received.size() == sent_by_b.size(); }));
  }
  // Comparing the whole vectors checks the order of the bytes as well as how many arrived.
  EXPECT_EQ(a.received, sent_by_b);
  EXPECT_EQ(b.received, sent_by_a);
}

TEST_P(LinkTransport, APeerThatComesLateStillGetsTheTransfer) {
  Side a = bench.make_a();
  a.start(0x12, 0x81);
  // With no peer, nothing may complete, so after 200 ms the start bit is still set.
  run_for({&a}, 200ms);
  EXPECT_EQ(a.serial->read_control(), 0x81) << "still under way without a peer";
  Side b = bench.make_b();
  b.start(0x34, 0x80);
  ASSERT_TRUE(run_until({&a, &b}, [&] { return !a.received.empty() && !b.received.empty(); }));
  EXPECT_EQ(a.received, Bytes{0x34});
  EXPECT_EQ(b.received, Bytes{0x12});
}

// Without responses each transfer completes at once, so several bytes queue
// up before the peer exists; they arrive in order.
TEST_P(LinkTransport, BytesQueuedBeforeThePeerArriveInOrder) {
  // Made with true; the checks below show that in this mode each start finishes on its own and
  // raises no interrupt.
  Side a = bench.make_a(true);
  const Bytes queued{0x01, 0x02, 0x03, 0x04, 0x05};
  for (const std::uint8_t byte : queued) {
    a.start(byte, 0x81);
    // The start bit clearing marks each transfer as done even though no peer exists yet.
    ASSERT_TRUE(run_until({&a}, [&] { return (a.serial->read_control() & 0x80) == 0; }));
    // With no peer to answer, the byte read back is 0x00.
    EXPECT_EQ(a.serial->read_data(), 0x00);
  }
  run_for({&a}, 100ms);
  Side b = bench.make_b(true);
  // b, made in the same mode, must receive all five queued bytes, in the order a sent them.
  ASSERT_TRUE(run_until({&a, &b}, [&] { return b.received.size() == queued.size(); }));
  run_for({&a, &b}, 50ms);
  EXPECT_EQ(b.received, queued);
  EXPECT_TRUE(a.received.empty()) << "a no-response master raises no interrupt";
}

TEST_P(LinkTransport, AMasterWhosePeerLeavesStaysUnderWay) {
  // Captures standard output, where the link logs the closure waited for below.
  OutputCapture out(STDOUT_FILENO);
  Side a = bench.make_a();
  a.start(0x12, 0x81);
  // A raw peer takes the place of b, reading from and writing to a's link directly.
  RawPeer peer = bench.raw_peer_of_a();
  // The read runs on its own thread because it waits for a byte, while run_until has to keep
  // stepping a so that a sends one.
  std::future<Bytes> first =
      std::async(std::launch::async, [&] { return read_bytes(peer.from_a.get(), 1); });
  run_until({&a}, [&] { return first.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(first.get(), Bytes{0x12});
  // Assigning an empty peer drops its ends of the link, which a sees as the peer closing.
  peer = {};
  // The closure line names the stream for TCP and the link input for named pipes.
  const std::string closed = GetParam() == Transport::Tcp ? "Stream " : "Link input ";
  const std::string log = out.wait_for("closed by the peer");
  EXPECT_NE(log.find(closed), std::string::npos) << log;
  run_for({&a}, 50ms);
  // A master whose peer has gone stays under way: no completion and no interrupt.
  EXPECT_EQ(a.serial->read_control(), 0x81);
  EXPECT_TRUE(a.received.empty());
}

// The peer sends, reads one answer, then sends five more bytes and goes away:
// our answers to those fail to go out, which must not end the program, and
// every byte the peer sent still arrives.
TEST_P(LinkTransport, APeerThatLeavesWithoutReadingEndsNothing) {
  Side a = bench.make_a();
  // a waits to be clocked, with 0x34 ready to go back.
  a.start(0x34, 0x80);
  RawPeer peer = bench.raw_peer_of_a();
  // The peer acts as the clocking side: it sends 0x01 and expects a's 0x34 in return.
  write_all(peer.to_a.get(), {0x01});
  std::future<Bytes> answer =
      std::async(std::launch::async, [&] { return read_bytes(peer.from_a.get(), 1); });
  run_until({&a}, [&] { return answer.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(answer.get(), Bytes{0x34});
  // Five more bytes are sent and the peer is dropped without reading; a's answers to them have
  // nowhere to go.
  write_all(peer.to_a.get(), {0x02, 0x03, 0x04, 0x05, 0x06});
  peer = {};
  ASSERT_TRUE(run_until({&a}, [&] { return a.received.size() == 6; }));
  // Running on for a further 100 ms shows that the failed answers neither stop the process nor add
  // bytes.
  run_for({&a}, 100ms);
  EXPECT_EQ(a.received, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

// Link threads sleep on the operating system: whether waiting for a peer or
// linked and idle, they use no measurable CPU, and they stop at once.
TEST_P(LinkTransport, IdleLinksUseNoCpuAndStopPromptly) {
  // The process's user plus system CPU time. The two microsecond fields are added as a duration,
  // so a sum over a second still carries: 1 s plus 1,500,000 µs is 2.5 s.
  const auto cpu_time = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  // The CPU time the whole process uses while this thread sleeps 300 ms; anything under 30 ms
  // counts as idle.
  const auto idle_cpu = [&] {
    const auto before = cpu_time();
    std::this_thread::sleep_for(300ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(cpu_time() - before);
  };
  // Resets the side's serial on another thread and reports whether that finished within five
  // seconds.
  const auto destroyed_promptly = [](Side& side) {
    auto done = std::async(std::launch::async, [&] { side.serial.reset(); });
    return done.wait_for(5s) == std::future_status::ready;
  };

  Side a = bench.make_a();
  a.start(0x12, 0x81);
  // Gives a's link a moment to settle into waiting for a peer before it is measured.
  run_for({&a}, 20ms);
  EXPECT_LT(idle_cpu().count(), 30) << "waiting for a peer";

  Side b = bench.make_b();
  b.start(0x34, 0x80);
  ASSERT_TRUE(run_until({&a, &b}, [&] { return !a.received.empty() && !b.received.empty(); }));
  EXPECT_LT(idle_cpu().count(), 30) << "linked and idle";

  // A new transfer with b idle, so a is destroyed while its transfer is still under way.
  a.start(0x56, 0x81);
  run_for({&a}, 20ms);
  EXPECT_TRUE(destroyed_promptly(a)) << "with a transfer under way";
  EXPECT_TRUE(destroyed_promptly(b)) << "after the peer went";
}

// Names each instance after its transport, so a failure shows which transport it came from.
INSTANTIATE_TEST_SUITE_P(Transports, LinkTransport,
                         testing::Values(Transport::Tcp, Transport::Fifo),
                         [](const auto& test) { return transport_name(test.param); });

// Checks that only TCP has: its log lines and a socket option.
class TcpLink : public testing::Test {
 protected:
  LinkBench bench{Transport::Tcp};
};

TEST_F(TcpLink, LogsBothEndsOfTheConnection) {
  OutputCapture out(STDOUT_FILENO);
  Side a = bench.make_a();
  Side b = bench.make_b();
  // The listening side's line carries a port chosen at run time, so only its fixed prefix is
  // matched.
  EXPECT_NE(
      out.wait_for("[Infos] Connection on 127.0.0.1:").find("[Infos] Connection on 127.0.0.1:"),
      std::string::npos);
  // The connecting side names the full address, in quotes.
  const std::string connected = "[Infos] Connected to \"" + bench.address() + "\"\n";
  EXPECT_NE(out.wait_for(connected).find(connected), std::string::npos);
}

TEST_F(TcpLink, AResetByThePeerIsLoggedWithItsError) {
  OutputCapture out(STDOUT_FILENO);
  Side a = bench.make_a();
  RawPeer peer = bench.raw_peer_of_a();
  // SO_LINGER on with a zero timeout makes closing the socket send a reset instead of an orderly
  // close.
  const linger abort_on_close{1, 0};
  ::setsockopt(peer.to_a.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  peer = {};
  const std::string text = "closed with error Connection reset by peer";
  const std::string log = out.wait_for(text);
  // The reset is logged against the stream and its local address, together with the system's error
  // text.
  EXPECT_NE(log.find("[Infos] Stream 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(text), std::string::npos) << log;
}

TEST_F(TcpLink, CloseSerialEndsTheConnection) {
  Side a = bench.make_a();
  RawPeer peer = bench.raw_peer_of_a();
  a.start(0x12, 0x81);
  run_for({&a}, 20ms);
  EXPECT_EQ(read_bytes(peer.from_a.get(), 1), Bytes{0x12});
  // close_serial has to end the stream, so the peer's next read finds end of stream.
  a.serial->close_serial();
  EXPECT_TRUE(sees_end_of_stream(peer.from_a.get()));
}

TEST_F(TcpLink, AFailedConnectionIsReportedAndStaysSilent) {
  OutputCapture err(STDERR_FILENO);
  // Binding port 0 lets the system pick a free port; when the block ends, the probe and its
  // listener go, so connecting to that port is refused.
  std::uint16_t closed_port = 0;
  {
    UniqueFd probe(desktop::bind_listener(0));
    closed_port = desktop::bound_port(probe.get());
  }
  const std::string address = "127.0.0.1:" + std::to_string(closed_port);
  Side b{desktop::TcpSerial::connect(address, false)};
  b.start(0x12, 0x81);
  // The refusal is reported on standard error, with the address in quotes and the system's error
  // text.
  const std::string text = "[Error] Couldn't connect to \"" + address + "\": Connection refused";
  EXPECT_NE(err.wait_for(text).find(text), std::string::npos);
  run_for({&b}, 20ms);
  // After the failed connection, the transfer stays pending and raises no interrupt.
  EXPECT_EQ(b.serial->read_control(), 0x81);
}

TEST(TcpListen, APortInUseStopsWithTheSystemError) {
  UniqueFd first(desktop::bind_listener(0));
  const std::uint16_t port = desktop::bound_port(first.get());
  // Port 0 here would mean the first listener's port could not be read.
  ASSERT_NE(port, 0);
  // A second bind to the port in use must throw logs::Stop carrying the system's error text;
  // reaching FAIL means it did not throw.
  try {
    desktop::bind_listener(port);
    FAIL() << "a second listener on the same port";
  } catch (const logs::Stop& stop) {
    EXPECT_EQ(std::string(stop.what()),
              "Couldn't listen on port " + std::to_string(port) + ": Address already in use");
  }
}

}  // namespace
}  // namespace serial_test
