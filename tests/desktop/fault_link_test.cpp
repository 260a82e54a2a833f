// The link cable between real programs when the other end misbehaves: a peer
// killed in the middle of its transfers, a peer that sends garbage, and FIFO
// files whose other end never opens. The program must run on and end normally.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/repeated_lines.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ProcessResult;

const std::string kRunner =
    std::string(EMULATOR_PATH).substr(0, std::string(EMULATOR_PATH).rfind('/')) + "/emulator-dev";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void write_rom(const std::string& path, const std::vector<std::uint8_t>& program) {
  std::string rom(0x8000, '\0');
  std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  std::ofstream(path, std::ios::binary) << rom;
}

/// Clock master: sends 0, 1, 2, ... one transfer after another, forever.
const std::vector<std::uint8_t> kMaster = {
    0x3E, 0x91, 0xE0, 0x40,  //       ld a,$91 ; ldh (LCDC),a   frames count
    0x06, 0x00,              //       ld b,0
    0x78, 0xE0, 0x01,        // next: ld a,b ; ldh (SB),a
    0x3E, 0x81, 0xE0, 0x02,  //       ld a,$81 ; ldh (SC),a
    0xF0, 0x02, 0xCB, 0x7F,  // wait: ldh a,(SC) ; bit 7,a
    0x20, 0xFA,              //       jr nz,wait
    0x04, 0x18, 0xF0,        //       inc b ; jr next
};

/// Clocked side: answers every byte it is sent with the byte before.
const std::vector<std::uint8_t> kClocked = {
    0x3E, 0x91, 0xE0, 0x40,  // ld a,$91 ; ldh (LCDC),a
    0x3E, 0x80, 0xE0, 0x02,  // ld a,$80 ; ldh (SC),a   external clock
    0x18, 0xFE,              // jr $
};

struct LinkDir {
  std::string dir = test_support::make_temp_dir();
  LinkDir() {
    write_rom(dir + "/master.gb", kMaster);
    write_rom(dir + "/clocked.gb", kClocked);
  }

  /// A run of `rom` with the link options `link`, killed after `kill_after` if given.
  ProcessResult run(const std::string& rom, std::vector<std::string> link, int frames,
                    std::chrono::milliseconds timeout = 60s) const {
    std::vector<std::string> args = {"--headless", "--skip-bootrom", "--speed", "2", "--frames",
                                     std::to_string(frames), "--rom", rom};
    args.insert(args.end(), link.begin(), link.end());
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = timeout;
    return test_support::run_process(kRunner, args, options);
  }
};

/// A loopback port nobody uses right now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

/// Waits until something listens on `port` (read from the kernel's table, so
/// that the program's one accepted connection is not used up by a probe).
bool listening_on(int port) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X ", port);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
      // Local address in the second column, state 0A (listen) in the fourth.
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (contains(local + " ", wanted) && state == "0A") return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

struct KillCase {
  const char* name;
  bool tcp;
  bool survivor_is_master;
};

class PeerKilledMidTransfer : public testing::TestWithParam<KillCase> {};

TEST_P(PeerKilledMidTransfer, TheSurvivorRunsToItsEnd) {
  const KillCase& c = GetParam();
  const LinkDir link;
  const std::string survivor_rom = c.survivor_is_master ? "master.gb" : "clocked.gb";
  const std::string peer_rom = c.survivor_is_master ? "clocked.gb" : "master.gb";
  std::vector<std::string> survivor_link, peer_link;
  if (c.tcp) {
    const std::string port = std::to_string(free_port());
    survivor_link = {"--listen", port};
    peer_link = {"--connect", "127.0.0.1:" + port};
  } else {
    ASSERT_EQ(::mkfifo((link.dir + "/a").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((link.dir + "/b").c_str(), 0600), 0);
    survivor_link = {"--fifo-input", "a", "--fifo-output", "b"};
    peer_link = {"--fifo-input", "b", "--fifo-output", "a"};
  }
  ProcessResult survivor;
  std::thread survivor_thread([&] { survivor = link.run(survivor_rom, survivor_link, 480); });
  if (c.tcp) {
    ASSERT_TRUE(listening_on(std::stoi(survivor_link[1])));
  }
  // Killed at a random moment while the bytes flow, well after a start that
  // takes a while in sanitizer builds and well before the survivor's end.
  std::mt19937 random(std::random_device{}());
  const auto lifetime = std::chrono::milliseconds(1500 + random() % 1500);
  const ProcessResult peer = link.run(peer_rom, peer_link, 1000000, lifetime);
  survivor_thread.join();
  EXPECT_TRUE(peer.timed_out) << peer.err;
  EXPECT_FALSE(survivor.timed_out);
  EXPECT_EQ(survivor.exit_code, 0) << survivor.out << survivor.err;
  if (c.tcp) {
    EXPECT_TRUE(contains(survivor.out, "[Infos] Connection on ")) << survivor.out;
  }
  // The survivor noticed the loss (end of stream or a failed write), and said so.
  EXPECT_TRUE(contains(survivor.out + survivor.err, "closed") ||
              contains(survivor.err, "failed"))
      << survivor.out << survivor.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerKilledMidTransfer,
                         testing::Values(KillCase{"TcpClockedPeer", true, true},
                                         KillCase{"TcpMasterPeer", true, false},
                                         KillCase{"FifoClockedPeer", false, true},
                                         KillCase{"FifoMasterPeer", false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

/// Sends random bytes on `fd` for three seconds or until `done`, reading
/// whatever comes back, then closes it.
void send_garbage(int fd, const std::atomic<bool>& done) {
  std::mt19937 random(12345);
  std::vector<std::uint8_t> chunk(512);
  char sink[4096];
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (!done && std::chrono::steady_clock::now() < end) {
    for (auto& b : chunk) b = static_cast<std::uint8_t>(random());
    pollfd request{fd, POLLOUT | POLLIN, 0};
    if (::poll(&request, 1, 50) <= 0) continue;
    if ((request.revents & POLLIN) && ::read(fd, sink, sizeof sink) <= 0) break;
    if ((request.revents & POLLOUT) && ::write(fd, chunk.data(), chunk.size()) < 0) break;
    if (request.revents & (POLLERR | POLLHUP)) break;
  }
  ::close(fd);
}

/// A loopback listener for the program to connect to.
struct GarbageServer {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string address;
  GarbageServer() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::listen(fd, 1);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    address = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  }
  ~GarbageServer() { ::close(fd); }
};

class GarbagePeer : public testing::TestWithParam<bool> {};

// The compiled-in game, once past its start, is flooded with link bytes it
// never asked for, as fast as the cable takes them; then the peer goes away.
// The game must survive the flood and the run end at its frame limit. (Over
// the FIFO a byte arrives after every instruction, and a serial handler that
// let itself be interrupted again ran the stack through memory.)
TEST_P(GarbagePeer, TheGameSurvivesAFloodAndTheRunEndsNormally) {
  const bool tcp = GetParam();
  const LinkDir link;
  GarbageServer server;
  std::vector<std::string> cable;
  if (tcp) {
    cable = {"--connect", server.address};
  } else {
    ASSERT_EQ(::mkfifo((link.dir + "/garbage").c_str(), 0600), 0);
    cable = {"--fifo-input", "garbage", "--fifo-output", "answers"};
  }
  std::atomic<bool> done = false;
  std::thread peer([&] {
    const int fd = tcp ? ::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK) : -1;
    std::this_thread::sleep_for(1s);
    if (done) return;
    // A FIFO opened for reading and writing does not wait for the program's end.
    if (tcp) {
      if (fd >= 0) send_garbage(fd, done);
      return;
    }
    const int fifo = ::open((link.dir + "/garbage").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo >= 0) send_garbage(fifo, done);
  });
  // At the real speed the peer sends faster than the machine takes bytes.
  std::vector<std::string> args = {"--headless", "--skip-bootrom", "--frames", "300"};
  args.insert(args.end(), cable.begin(), cable.end());
  test_support::ProcessOptions options;
  options.working_dir = link.dir;
  options.timeout = 120s;
  const auto result = test_support::run_process(kRunner, args, options);
  done = true;
  ::shutdown(server.fd, SHUT_RDWR);
  peer.join();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  if (tcp) {
    EXPECT_TRUE(contains(result.out, "[Infos] Connected to \"" + server.address + "\""))
        << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cable, GarbagePeer, testing::Values(true, false),
                         [](const auto& test) { return test.param ? "Tcp" : "Fifo"; });

// A FIFO peer that floods the program with bytes but never reads its answers:
// the output queue fills and every further answer is dropped. That is told
// once, then as a count at most once a second, not a line per byte.
TEST(FaultLink, APeerThatNeverReadsGetsItsDroppedBytesCountedNotALineEach) {
  const LinkDir link;
  ASSERT_EQ(::mkfifo((link.dir + "/in").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((link.dir + "/out").c_str(), 0600), 0);
  // Read and write ends held by the peer, so neither open waits; "out" is never read.
  const int unread = ::open((link.dir + "/out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int flood = ::open((link.dir + "/in").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(unread, 0);
  ASSERT_GE(flood, 0);
  std::atomic<bool> done = false;
  std::thread peer([&] {
    const std::vector<std::uint8_t> chunk(4096, 0x5A);
    while (!done) {
      pollfd request{flood, POLLOUT, 0};
      if (::poll(&request, 1, 50) > 0) (void)::write(flood, chunk.data(), chunk.size());
    }
  });
  // The clocked side answers every byte: about 300,000 answers a second.
  const auto start = std::chrono::steady_clock::now();
  const auto result = link.run("clocked.gb", {"--fifo-input", "in", "--fifo-output", "out"}, 240);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - start);
  done = true;
  peer.join();
  ::close(flood);
  ::close(unread);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
  const auto dropped =
      test_support::count_repeated_lines(result.err, "[Error] Link output is full, byte dropped");
  EXPECT_TRUE(dropped.all_in_form) << result.err.substr(0, 2000);
  // The first line, one a second, and the count left at the end.
  EXPECT_GE(dropped.lines, 2);
  EXPECT_LE(dropped.lines, 2 + seconds.count()) << result.err.substr(0, 2000);
  EXPECT_GT(dropped.occurrences, 100'000u);
  EXPECT_LT(result.err.size(), 100u * static_cast<std::size_t>(2 + seconds.count()));
}

/// A loopback connection to `port`, blocking; -1 when refused.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

std::string local_address(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// A stray connection that came first holds the link's one slot; the real
// partner, connecting next, must hear at once that the slot is taken instead
// of waiting in the kernel's queue for good, and the listener names it.
TEST(FaultLink, AConnectionWhileTheLinkIsTakenIsRefusedAtOnceAndNamed) {
  const LinkDir link;
  const int port = free_port();
  ProcessResult listener;
  std::thread listener_thread([&] {
    listener = link.run("clocked.gb", {"--listen", std::to_string(port)}, 600);
  });
  ASSERT_TRUE(listening_on(port));
  const int stray = connect_loopback(port);
  ASSERT_GE(stray, 0);
  std::this_thread::sleep_for(200ms);
  const int partner = connect_loopback(port);
  ASSERT_GE(partner, 0) << "the kernel takes the connection; the program then resets it";
  const std::string partner_address = local_address(partner);
  pollfd answer{partner, POLLIN, 0};
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::poll(&answer, 1, 10000), 1) << "the partner waits without an answer";
  // Well before the run ends (600 frames at twice the speed: 5 s), which would reset it too.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  char byte = 0;
  errno = 0;
  EXPECT_LE(::read(partner, &byte, 1), 0);
  EXPECT_EQ(errno, ECONNRESET);
  ::close(partner);
  listener_thread.join();
  ::close(stray);
  EXPECT_EQ(listener.exit_code, 0) << listener.err;
  EXPECT_TRUE(contains(listener.out, "[Infos] Listening for a link partner on 0.0.0.0:" +
                                         std::to_string(port) + "\n"))
      << listener.out;
  EXPECT_TRUE(contains(listener.err, "[Error] Refused a link connection from " + partner_address +
                                         ": the link already has its partner\n"))
      << listener.err;
}

TEST(FaultLink, ListeningOnPortZeroNamesThePortTheSystemChose) {
  const LinkDir link;
  const ProcessResult result = link.run("clocked.gb", {"--listen", "0"}, 1);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string line = "[Infos] Listening for a link partner on 0.0.0.0:";
  const std::size_t at = result.out.find(line);
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_GT(std::stoi(result.out.substr(at + line.size())), 0) << result.out;
}

TEST(FaultLink, FifosWhoseOtherEndNeverOpensDoNotHoldTheRunUp) {
  const LinkDir link;
  ASSERT_EQ(::mkfifo((link.dir + "/in").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((link.dir + "/out").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto result = link.run("master.gb", {"--fifo-input", "in", "--fifo-output", "out"}, 120);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // 120 frames at twice the real speed: about a second, plus start and stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

}  // namespace
