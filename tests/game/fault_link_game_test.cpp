// The compiled-in game against a peer on the FIFO link that sends whatever it
// likes, seeded, with the machine at ten times the real speed or flat out: on
// the title and its demo, and in the link lobby and the matches a lobby leads
// to. The game must run on until it is stopped: no stop with an error and no
// early end. (A flood once kept the serial handler running back to back; the
// VBlank and STAT handlers piled up on the stack until it ran through memory.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::InputScript;

constexpr std::uint8_t kHeaderBit = 0x80;
constexpr std::uint8_t kDataMask = 0x7F;
// Kinds carry the packet format in their upper bits: format 4, packets 1 to
// 5 with three data bytes and 9, 10 and 12 (bit 3 set) with two.
constexpr std::uint8_t kFormat = 0x40;
constexpr std::uint8_t kShort = 0x08;
constexpr std::uint8_t kKindLobby = kFormat | 1;
constexpr std::uint8_t kKindSeed = kFormat | 2;
constexpr std::uint8_t kKindTopped = kFormat | 5;
constexpr std::uint8_t kKindStanding = kFormat | kShort | 2;
constexpr std::uint8_t kKindPage = kFormat | kShort | 4;  // carries only the tag's low bits, not first
constexpr std::array<std::uint8_t, 7> kPackets = {1, 2, 3, 5, kShort | 1, kShort | 2, kShort | 4};
constexpr std::uint8_t kRounds = 3;  // a match is the best of three

// The save record: the high-score table, options, games, then the link tally.
constexpr std::size_t kSaveBytes = 32768;
constexpr std::size_t kLinkWinsAt = 6 + 5 * 7 + 4;

enum class Style {
  Flood,  // random bytes as fast as the pipe takes them
  Paced,  // like a second copy of the game, a byte at a time, each after the
          // game's last: well-formed packets of random kinds and contents
          // among random bytes
};

/// The far end of the FIFO pair, on its own thread until destroyed.
class LinkPeer {
 public:
  LinkPeer(const std::string& to_game, const std::string& from_game, Style style, unsigned seed)
      : style_(style), random_(seed) {
    // Opened for reading and writing, so neither open waits for the game.
    to_game_ = ::open(to_game.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    from_game_ = ::open(from_game.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }
  ~LinkPeer() {
    stop_ = true;
    thread_.join();
    ::close(to_game_);
    ::close(from_game_);
  }
  bool opened() const { return to_game_ >= 0 && from_game_ >= 0; }
  LinkPeer(const LinkPeer&) = delete;
  LinkPeer& operator=(const LinkPeer&) = delete;

 private:
  void run() {
    while (!stop_ && opened()) {
      if (style_ == Style::Flood) {
        pollfd fds[2] = {{from_game_, POLLIN, 0}, {to_game_, POLLOUT, 0}};
        if (::poll(fds, 2, 10) < 0) return;
        drain();
        if (fds[1].revents & POLLOUT) flood();
        continue;
      }
      // The game's answer or transfer, or 5 ms without one; never answered
      // byte for byte, else the two sides would echo each other flat out.
      pollfd fd = {from_game_, POLLIN, 0};
      if (::poll(&fd, 1, 5) < 0) return;
      drain();
      std::this_thread::sleep_for(200us);
      send_next();
    }
  }

  /// Reads all the game has sent: a peer that lags makes the game's side
  /// drop bytes and log each one, which slows it down.
  void drain() {
    std::array<std::uint8_t, 65536> bytes;
    ssize_t got;
    while ((got = ::read(from_game_, bytes.data(), bytes.size())) > 0) {
      for (ssize_t i = 0; i < got; ++i) listen(bytes[static_cast<std::size_t>(i)]);
    }
  }

  void flood() {
    std::vector<std::uint8_t> chunk(4096);
    for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random_());
    (void)::write(to_game_, chunk.data(), chunk.size());
  }

  void send_next() {
    if (pending_.empty()) queue_next();
    if (::write(to_game_, &pending_.front(), 1) == 1) pending_.pop_front();
  }

  /// A random byte now and then, else a packet that passes the game's check.
  void queue_next() {
    if (random_() % 4 == 0) {
      pending_.push_back(static_cast<std::uint8_t>(random_()));
      return;
    }
    std::vector<std::uint8_t> packet(5);
    const auto kind = static_cast<std::uint8_t>(kFormat | kPackets[random_() % kPackets.size()]);
    if (kind & kShort) packet.pop_back();
    packet[0] = kHeaderBit | kind;
    for (std::size_t i = 1; i + 1 < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(random_() & kDataMask);
    // A seed that names the game's own nonce is one the game accepts: on to a match.
    if (kind == kKindSeed) packet[3] = game_nonce_;
    // A round's end is tagged as the game's own packets are, so rounds end
    // and matches finish.
    if (kind == kKindTopped || kind == kKindStanding) packet[1] = game_tag_;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < packet.size(); ++i) sum += packet[i];
    packet.back() = static_cast<std::uint8_t>(sum & kDataMask);
    pending_.insert(pending_.end(), packet.begin(), packet.end());
  }

  /// Follows the game's packets for the nonce it offers in the lobby and
  /// the tag of its match and round.
  void listen(std::uint8_t byte) {
    std::copy(heard_.begin() + 1, heard_.end(), heard_.begin());
    heard_.back() = byte;
    for (std::size_t start = 0; start < 2; ++start) {
      const std::uint8_t header = heard_[start];
      if (!(header & kHeaderBit) || header == 0xFF || ((header & kShort) != 0) != (start == 1)) continue;
      unsigned sum = 0;
      for (std::size_t i = start; i + 1 < heard_.size(); ++i) sum += heard_[i];
      if ((sum & kDataMask) != heard_.back()) continue;
      const std::uint8_t kind = header & kDataMask;
      if (kind == kKindLobby) game_nonce_ = heard_[1];
      if (kind >= (kFormat | 4) && kind != kKindPage) game_tag_ = heard_[start + 1];
    }
  }

  Style style_;
  std::mt19937 random_;
  int to_game_ = -1;
  int from_game_ = -1;
  std::deque<std::uint8_t> pending_;
  std::array<std::uint8_t, 5> heard_{};
  std::uint8_t game_nonce_ = 0;
  std::uint8_t game_tag_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

/// Start, 2 PLAYER LINK; then A now and then, which starts the handshake in
/// the lobby, takes the game from the menu it falls back to when the link is
/// lost into the lobby again, and from a match's result into the next lobby.
InputScript into_the_lobby_again_and_again() {
  InputScript script;
  script.press(7, "Start").press(8, "Down").press(9, "A");
  return script.repeat(12, "A", 60, 2.0);
}

struct PeerCase {
  const char* name;
  const char* speed;
  bool lobby;
  Style style;
  unsigned seed;
  std::chrono::seconds run;  // with the speed, bounds the emulated time
};

class GameWithARandomPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(GameWithARandomPeer, RunsOnUntilItIsStopped) {
  const PeerCase& c = GetParam();
  const std::string dir = test_support::make_temp_dir();
  ASSERT_EQ(::mkfifo((dir + "/to_game").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/from_game").c_str(), 0600), 0);
  std::vector<std::string> args = {"--headless", "--speed", c.speed, "--fifo-input", "to_game",
                                   "--fifo-output", "from_game"};
  if (c.lobby) {
    args.push_back("--replay-input");
    args.push_back(into_the_lobby_again_and_again().write(dir, "lobby.rec"));
  }
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = c.run;
  test_support::ProcessResult result;
  {
    const LinkPeer peer(dir + "/to_game", dir + "/from_game", c.style, c.seed);
    ASSERT_TRUE(peer.opened());
    result = test_support::run_emulator(args, options);
  }
  EXPECT_TRUE(result.timed_out) << "ended early with status " << result.exit_code << ": "
                                << result.err;
  EXPECT_EQ(result.err.find("not implemented"), std::string::npos) << result.err;
  if (c.style != Style::Paced) return;
  // The peer that plays along leads the game from the lobby into matches
  // (seen in the battery save, which counts the finished ones).
  const std::string save = test_support::read_file(dir + "/vellumar.sav");
  ASSERT_EQ(save.size(), kSaveBytes);
  const unsigned finished = static_cast<unsigned char>(save[kLinkWinsAt]) +
                            static_cast<unsigned char>(save[kLinkWinsAt + 2]);
  EXPECT_GT(finished, 0u) << "no match was finished";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameWithARandomPeer,
    // A flood made the fault show after some two thousand frames or never,
    // as the timing fell: those runs are the long ones.
    testing::Values(PeerCase{"TitleFloodedAtTenTimes", "10", false, Style::Flood, 1, 12s},
                    PeerCase{"TitleFloodedFlatOut", "10000", false, Style::Flood, 2, 12s},
                    PeerCase{"LobbyFloodedAtTenTimes", "10", true, Style::Flood, 3, 12s},
                    PeerCase{"LobbyAndMatchesAtTenTimes", "10", true, Style::Paced, 4, 5s},
                    PeerCase{"LobbyAndMatchesFlatOut", "10000", true, Style::Paced, 5, 5s}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
