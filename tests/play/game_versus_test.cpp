// Linked matches as players meet them: two copies of the built program,
// headless and driven by input record files, joined over loopback TCP
// through a cable the test holds. The cable passes whole packets from one
// copy to the other and reads them as they go by; it can also settle the
// lobby itself, handing both copies the same seed, so the glyphs of a match
// are known, and it can be cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_script.hpp"
#include "support/link_relay.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"

extern "C" {
#include "rules/dissolve.h"
#include "rules/sequence.h"
#include "rules/well.h"
}

namespace {

using namespace std::chrono_literals;
using test_support::InputScript;

// Both copies must keep their pace, so that the match runs alike on both
// sides however busy the machine is: a moderate speed.
constexpr const char* kSpeed = "10";
// Through the relay the link's silences are counted in the copies' own
// frames: a copy the busy machine holds up for a moment looks to the other
// like a link gone quiet for ten times as long at ten times real time. At
// five times, a stall has to be twice as long to end a match.
constexpr const char* kRelaySpeed = "5";

// Packets: a header (bit 7 and the kind), three 7-bit data bytes (two when
// the kind has bit 3 set), a check byte. Every packet of a match but PAGE
// starts with its tag; PAGE(tag bit 3 << 6 | pair << 4 | left height,
// tag bits 0-2 << 4 | right height).
constexpr std::uint8_t kHeaderBit = 0x80;
constexpr std::uint8_t kDataMask = 0x7F;
constexpr std::uint8_t kIdle = 0xFF;
constexpr std::uint8_t kShort = 0x08;
constexpr std::uint8_t kKindLobby = 0x41;
constexpr std::uint8_t kKindSeed = 0x42;
constexpr std::uint8_t kKindPage = 0x4C;
constexpr std::uint8_t kKindBlots = 0x49;
constexpr std::uint8_t kKindTopped = 0x45;
constexpr std::uint8_t kKindStanding = 0x4A;
constexpr int kPacketBytes = 5;
constexpr unsigned kEntryColumn = 3;

/// A packet as it goes over the link, check byte last.
using Packet = std::vector<std::uint8_t>;

std::size_t packet_length(std::uint8_t header) { return header & kShort ? kPacketBytes - 1 : kPacketBytes; }

Packet make_packet(std::uint8_t kind, std::uint8_t first, std::uint8_t second, std::uint8_t third = 0) {
  Packet packet = {static_cast<std::uint8_t>(kHeaderBit | kind), first, second, third, 0};
  packet.resize(packet_length(packet[0]));
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < packet.size(); ++i) sum += packet[i];
  packet.back() = static_cast<std::uint8_t>(sum & kDataMask);
  return packet;
}

/// Bytes in, whole packets out, the way the game reads them.
struct PacketReader {
  Packet bytes;
  std::optional<Packet> take(std::uint8_t byte) {
    if (byte == kIdle) {
      bytes.clear();
      return std::nullopt;
    }
    if (byte & kHeaderBit) bytes.clear();
    if (bytes.empty() && !(byte & kHeaderBit)) return std::nullopt;
    bytes.push_back(byte);
    if (bytes.size() < packet_length(bytes[0])) return std::nullopt;
    Packet whole;
    whole.swap(bytes);
    const Packet checked = make_packet(whole[0] & kDataMask, whole[1], whole[2], whole.size() == 5 ? whole[3] : 0);
    if (checked != whole) return std::nullopt;
    return whole;
  }
};

/// What one copy said while it played: at every PAGE packet, the blots sent
/// this round as last told and the height of the entry column, when the
/// packet carried it.
struct PlayHeard {
  unsigned blots;
  std::optional<unsigned> entry_height;
  std::array<std::optional<unsigned>, 2> other_heights;  // the other pair of columns it carried
};

enum class Lobby {
  Between,  // the copies settle the lobby between them
  // The cable answers each copy's lobby with a seed of its own choice, and a
  // copy's news of blots sent waits in the cable until the other page has
  // had two pairs in its entry column for a while: it then arrives while
  // that page's third pair is on its way down, however the two copies'
  // paces drift apart on a busy machine.
  SeededBlotsForTheThirdPair,
};

// The blots go out this far into the slower page's third turn, measured
// against the page's second turn (from its entry column standing at two to
// standing at four): past the second turn's end (a dozen frames), well short
// of the third pair's landing (over two hundred frames at that level). A
// fixed span of wall-clock time was a different number of frames on a loaded
// machine, where the copies run slower than asked: the blots came before the
// second turn ended and landed then.
constexpr double kThirdTurnShare = 0.3;

/// The cable: listens on a loopback port for the two copies. Each copy's link sends a byte per transfer and waits
/// for one back; the cable answers every byte at once and keeps one byte of
/// its own on the way to each copy, so the link runs at the copies' pace
/// whoever gives the clock. What a copy sends goes to the other as whole
/// packets, idle bytes only between them.
class LinkCable {
 public:
  LinkCable(Lobby lobby, std::uint16_t seed) : lobby_(lobby), seed_(seed) {
    listener_ = test_support::listen_on_loopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~LinkCable() { stop(); }
  LinkCable(const LinkCable&) = delete;
  LinkCable& operator=(const LinkCable&) = delete;

  unsigned port() const { return port_; }

  /// Ends the cable's thread; what it heard may be read afterwards.
  void stop() { test_support::stop_loopback_cable(stop_, thread_, sides_, listener_); }

  /// What the copy that chose `level` in the lobby said in play.
  const std::vector<PlayHeard>& plays_at_level(unsigned level) const { return side_at_level(level).plays; }

  /// When the news of blots went, in milliseconds from the moment the page
  /// of the copy at `receiver_level` stood at four: a failure's first clue.
  std::string blots_timeline(unsigned sender_level, unsigned receiver_level) const {
    const Side& sender = side_at_level(sender_level);
    const Side& receiver = side_at_level(receiver_level);
    const auto since = [&](const std::optional<std::chrono::steady_clock::time_point>& at) {
      if (!at || !receiver.second_pair_at) return std::string("never");
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*at - *receiver.second_pair_at).count()) +
             " ms";
    };
    return "blots heard from the faster page " + since(sender.blots_heard_at) + ", passed on " +
           since(receiver.blots_passed_at) + ", heard from the slower page " + since(receiver.blots_heard_at) +
           " after the slower page stood at four";
  }

 private:
  struct Side {
    int socket = -1;
    bool outstanding = false;  // a byte of ours is on its way, its answer not yet back
    std::deque<std::uint8_t> to_copy;
    PacketReader reader;
    std::optional<std::uint8_t> nonce;
    unsigned level = 0;  // the start level its lobby packets gave
    // When its entry column first stood at two and at four (the first and
    // second pairs down).
    std::optional<std::chrono::steady_clock::time_point> first_pair_at, second_pair_at;
    std::optional<Packet> held_blots;  // news of blots for it, held until its third turn
    std::optional<std::chrono::steady_clock::time_point> blots_heard_at;   // its first news of blots
    std::optional<std::chrono::steady_clock::time_point> blots_passed_at;  // the first news of blots for it
    bool playing = false;  // it has sent a packet of the match
    unsigned blots = 0;    // the total its last BLOTS packet gave
    std::vector<PlayHeard> plays;
  };

  void run() {
    while (!stop_ && connected_ < 2) {
      pollfd fd = {listener_, POLLIN, 0};
      if (::poll(&fd, 1, 10) > 0) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Byte by byte, each waited for: small writes must not wait for each other.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sides_[static_cast<std::size_t>(connected_++)].socket = socket;
      }
    }
    while (!stop_) {
      // Every byte is answered, whatever the game is doing (the port
      // answers with what is in SB): the next goes once the answer is back.
      for (auto& side : sides_) {
        if (side.outstanding) continue;
        send_next(side);
        side.outstanding = true;
      }
      std::array<pollfd, 2> fds = {pollfd{sides_[0].socket, POLLIN, 0}, pollfd{sides_[1].socket, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), 10) < 0) return;
      for (std::size_t i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::array<std::uint8_t, 256> bytes;
        const ssize_t got = ::read(fds[i].fd, bytes.data(), bytes.size());
        if (got <= 0) return;  // a copy has gone
        for (ssize_t at = 0; at < got; ++at) take(i, bytes[static_cast<std::size_t>(at)]);
      }
    }
  }

  /// A byte from copy `index`: the answer to ours, or a transfer of its own
  /// that wants one back now.
  void take(std::size_t index, std::uint8_t byte) {
    Side& side = sides_[index];
    if (side.outstanding) {
      side.outstanding = false;
    } else {
      send_next(side);
    }
    const auto packet = side.reader.take(byte);
    if (packet) heard(index, *packet);
  }

  void heard(std::size_t index, const Packet& packet) {
    Side& side = sides_[index];
    Side& other = sides_[1 - index];
    const std::uint8_t kind = packet[0] & kDataMask;
    if (kind == kKindLobby) {
      side.nonce = packet[1];
      side.level = packet[3];
    }
    if (kind > kKindSeed) side.playing = true;  // READY or a packet of the match
    if (kind == kKindBlots) side.blots = packet[2];
    if (kind == kKindBlots && packet[2] > 0 && !side.blots_heard_at) side.blots_heard_at = std::chrono::steady_clock::now();
    if (kind == kKindPage) {
      PlayHeard play{side.blots, std::nullopt, {}};
      const unsigned pair = packet[1] >> 4 & 3;
      const unsigned first = packet[1] & 0x0F, second = packet[2] & 0x0F;
      if (pair * 2 + 1 == kEntryColumn) {
        play.entry_height = second;
        play.other_heights[0] = first;
      } else {
        play.other_heights = {first, second};
      }
      side.plays.push_back(play);
      const auto now = std::chrono::steady_clock::now();
      if (play.entry_height && *play.entry_height >= 2 && !side.first_pair_at) side.first_pair_at = now;
      if (play.entry_height && *play.entry_height >= 4 && !side.second_pair_at) side.second_pair_at = now;
    }
    const bool pass = lobby_ == Lobby::Between || (side.playing && other.playing);
    if (!pass) return;
    // News of blots waits for the receiver's third turn. It is kept, not
    // dropped: the sender repeats it only when it has nothing newer to say,
    // and a page filling up fast may not repeat it before that turn is over.
    if (lobby_ == Lobby::SeededBlotsForTheThirdPair && kind == kKindBlots && packet[2] > 0 &&
        !third_turn_under_way(other)) {
      other.held_blots = packet;
      return;
    }
    pass_on(other, packet);
  }

  static void pass_on(Side& receiver, const Packet& packet) {
    if ((packet[0] & kDataMask) == kKindBlots && packet[2] > 0 && !receiver.blots_passed_at) {
      receiver.blots_passed_at = std::chrono::steady_clock::now();
    }
    // A copy that has fallen behind gets the newest news, not a backlog.
    while (receiver.to_copy.size() > 4 * kPacketBytes) receiver.to_copy.pop_front();
    receiver.to_copy.insert(receiver.to_copy.end(), packet.begin(), packet.end());
  }

  static bool third_turn_under_way(const Side& receiver) {
    if (!receiver.first_pair_at || !receiver.second_pair_at) return false;
    const auto second_turn = *receiver.second_pair_at - *receiver.first_pair_at;
    return std::chrono::steady_clock::now() - *receiver.second_pair_at >= second_turn * kThirdTurnShare;
  }

  /// Once both copies wait in the lobby, the seed goes to each over and
  /// over until it has started its match: both start together.
  void send_next(Side& side) {
    const bool both_waiting = sides_[0].nonce && sides_[1].nonce;
    if (side.to_copy.empty() && lobby_ != Lobby::Between && both_waiting && !side.playing) {
      const Packet seed = make_packet(kKindSeed, seed_ & kDataMask, static_cast<std::uint8_t>(seed_ >> 7), *side.nonce);
      side.to_copy.assign(seed.begin(), seed.end());
    }
    if (side.held_blots && third_turn_under_way(side)) {
      pass_on(side, *side.held_blots);
      side.held_blots.reset();
    }
    std::uint8_t byte = kIdle;
    if (!side.to_copy.empty()) {
      byte = side.to_copy.front();
      side.to_copy.pop_front();
    }
    (void)::write(side.socket, &byte, 1);
  }

  const Side& side_at_level(unsigned level) const { return sides_[0].level == level ? sides_[0] : sides_[1]; }

  Lobby lobby_;
  std::uint16_t seed_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::array<Side, 2> sides_;
  int connected_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// --- Glyphs known in advance ---------------------------------------------------

/// What each turn of a page did when every pair falls straight down the
/// entry column, the partner on top: glyphs dissolved and blots earned
/// (the rules' own code, round after round of each turn's chain).
struct IdleTurn {
  unsigned dissolved = 0;
  unsigned blots = 0;
};

std::vector<IdleTurn> idle_turns(std::uint16_t seed, int pairs) {
  Well well;
  well_clear(&well);
  Sequence sequence;
  sequence_start(&sequence, seed);
  std::uint8_t pivot = sequence_next(&sequence);
  std::uint8_t partner = sequence_next(&sequence);
  std::vector<IdleTurn> turns;
  for (int i = 0; i < pairs && !well_entry_blocked(&well); ++i) {
    Pair pair;
    pair_enter(&pair, pivot, partner);
    pivot = sequence_next(&sequence);
    partner = sequence_next(&sequence);
    pair_hard_drop(&well, &pair);
    pair_lock(&well, &pair);
    IdleTurn turn;
    for (std::uint8_t step = 1;; ++step) {
      well_settle(&well);
      std::uint8_t marks[WELL_CELLS];
      Marking marking;
      well_mark_groups(&well, marks, &marking);
      if (marking.cells == 0) break;
      turn.dissolved += marking.cells;
      turn.blots += dissolve_blots(&marking, step);
      well_dissolve(&well, marks);
    }
    turns.push_back(turn);
  }
  return turns;
}

/// A match seed whose first round, played without a button, dissolves
/// nothing for two pairs and then earns blots with the third.
std::uint16_t seed_with_blots_at_the_third_pair() {
  for (std::uint16_t seed = 1; seed < 0x4000; ++seed) {
    const auto turns = idle_turns(seed, 3);
    if (turns.size() == 3 && turns[0].dissolved == 0 && turns[1].dissolved == 0 && turns[2].blots > 0) {
      return seed;
    }
  }
  return 0;
}

// --- The copies ---------------------------------------------------------------

/// Start, 2 PLAYER LINK, `level` - 1 presses of Right in the lobby, then A;
/// nothing more, so every pair falls straight down the entry column. Start
/// on the title stirs the randomness the lobby draws from: two copies
/// pressing it on the same cycle would draw the same numbers ever after,
/// which two players never do, so each copy presses it at its own moment.
/// The lobby takes its first input about half a second after the A that
/// opens it: a Right pressed then was lost now and then, and the copy
/// played at a level one lower.
InputScript into_a_match_at_level(int level, double title_at) {
  InputScript script;
  script.press(title_at, "Start").press(8, "Down").press(9, "A");
  script.repeat(10, "Right", level - 1, 0.1);
  return script.press(12, "A");
}

struct Copy {
  std::string dir = test_support::make_temp_dir();
  test_support::ProcessResult result;
  test_support::Picture screen;

  struct Tally {
    unsigned wins = 0, losses = 0, no_contests = 0;
  };
  /// The link tally in the battery save (the record begins six bytes in:
  /// the table of five, two switches, games played, then the link counts;
  /// the no-contest count follows the tune).
  Tally tally() const {
    const std::string save = test_support::read_file(dir + "/vellumar.sav");
    const auto word = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(save[at]) |
                                   static_cast<unsigned char>(save[at + 1]) << 8);
    };
    if (save.size() < 64) return {};
    return {word(45), word(47), word(50)};
  }
};

/// Runs both copies, linked through `port`, for `frames` frames each at
/// `speed` and keeps their last pictures.
void run_copies(unsigned port, std::array<Copy, 2>& copies, const std::array<InputScript, 2>& scripts, int frames,
                const char* speed) {
  std::array<std::future<test_support::ProcessResult>, 2> runs;
  for (std::size_t i = 0; i < 2; ++i) {
    Copy& copy = copies[i];
    const std::string record = scripts[i].write(copy.dir, "match.rec");
    test_support::ProcessOptions options;
    options.working_dir = copy.dir;
    options.timeout = 120s;
    const std::vector<std::string> args = {
        "--headless", "--speed", speed, "--replay-input", record, "--frames", std::to_string(frames),
        "--screenshot", copy.dir + "/last.png", "--connect", "127.0.0.1:" + std::to_string(port)};
    runs[i] = std::async(std::launch::async, [args, options] {
      return test_support::run_process(test_support::dev_runner_path(), args, options);
    });
  }
  for (std::size_t i = 0; i < 2; ++i) {
    copies[i].result = runs[i].get();
    copies[i].screen = test_support::read_png(copies[i].dir + "/last.png");
  }
}

/// The same against the test's cable, which stops once both copies have.
void play_through(LinkCable& cable, std::array<Copy, 2>& copies, const std::array<InputScript, 2>& scripts,
                  int frames) {
  run_copies(cable.port(), copies, scripts, frames, kSpeed);
  cable.stop();
}

/// What copy `from` sent that is not a packet of its own: one whose check
/// fails, or one cut short by a header of a kind that never goes first. A
/// byte answered with the byte it came with (a handler that missed a byte)
/// shows as either. Idle bytes end a packet.
std::vector<std::string> foreign_bytes(const std::vector<test_support::RelayedByte>& relayed, int from) {
  std::vector<std::string> found;
  Packet bytes;
  const auto describe = [](const Packet& packet, const char* what) {
    std::ostringstream text;
    text << what;
    for (const std::uint8_t byte : packet) text << ' ' << static_cast<unsigned>(byte);
    return text.str();
  };
  for (const auto& passed : relayed) {
    if (passed.from != from) continue;
    const std::uint8_t byte = passed.byte;
    if (byte == kIdle) {
      bytes.clear();
      continue;
    }
    if (byte & kHeaderBit) {
      const std::uint8_t kind = byte & kDataMask;
      const bool goes_first = kind == kKindBlots || kind == kKindTopped || kind == kKindStanding;
      if (!bytes.empty() && !goes_first) found.push_back(describe(bytes, "cut short by a header it never sends first:"));
      bytes = {byte};
      continue;
    }
    if (bytes.empty()) continue;
    bytes.push_back(byte);
    if (bytes.size() < packet_length(bytes[0])) continue;
    if (make_packet(bytes[0] & kDataMask, bytes[1], bytes[2], bytes.size() == 5 ? bytes[3] : 0) != bytes) {
      found.push_back(describe(bytes, "check failed:"));
    }
    bytes.clear();
  }
  return found;
}

/// The same through a relay that delays every byte as a link between two
/// homes does: `round_trip_ms` of the copies' own time there and back.
/// Neither copy may send a byte that is not its own.
void play_through_relay(double round_trip_ms, double loss, unsigned seed, std::array<Copy, 2>& copies,
                        const std::array<InputScript, 2>& scripts, int frames) {
  test_support::LinkRelay relay(
      test_support::RelaySettings::for_round_trip(round_trip_ms, 10, loss, std::atof(kRelaySpeed), seed));
  ASSERT_NE(relay.port(), 0u);
  run_copies(relay.port(), copies, scripts, frames, kRelaySpeed);
  relay.stop();
  const auto relayed = relay.relayed();
  for (int from = 0; from < 2; ++from) {
    EXPECT_EQ(foreign_bytes(relayed, from), std::vector<std::string>{}) << "copy " << from;
  }
}

// --- The tests ------------------------------------------------------------------

// The page with the higher start level fills up first: a player who gives
// themselves level 20 against level 1 loses both rounds, and the match is
// over after two. Both copies keep the score and the tally, over a link in
// one room and over one between two homes, where now and then a byte is
// held for a retransmission (and the ones behind it with it).
struct LinkCase {
  double round_trip_ms;
  double loss;
};

class GameVersusOverALink : public testing::TestWithParam<LinkCase> {};

TEST_P(GameVersusOverALink, BestOfThreeEndsWithTheMatchScoreOnBothSides) {
  std::array<Copy, 2> copies;
  play_through_relay(GetParam().round_trip_ms, GetParam().loss, 3, copies,
                     {into_a_match_at_level(20, 7), into_a_match_at_level(1, 7.05)}, 3600);
  const struct {
    const char* outcome;
    const char* score;
    Copy::Tally tally;
  } expected[2] = {{"YOU LOSE", "0 - 2", {0, 1, 0}}, {"YOU WIN ", "2 - 0", {1, 0, 0}}};
  for (std::size_t i = 0; i < 2; ++i) {
    const Copy& copy = copies[i];
    ASSERT_EQ(copy.result.exit_code, 0) << copy.result.err;
    ASSERT_EQ(copy.screen.width, 160) << "side " << i;
    EXPECT_EQ(test_support::screen_text(copy.screen, 6, 2, 8), expected[i].outcome) << "side " << i;
    EXPECT_EQ(test_support::screen_text(copy.screen, 8, 4, 5), expected[i].score) << "side " << i;
    const Copy::Tally tally = copy.tally();
    EXPECT_EQ(tally.wins, expected[i].tally.wins) << "side " << i;
    EXPECT_EQ(tally.losses, expected[i].tally.losses) << "side " << i;
    EXPECT_EQ(tally.no_contests, 0u) << "side " << i;
  }
}

// The link is cut once both pages are in play: each copy, left alone, ends
// the match as no contest, which its save keeps apart from wins and losses.
TEST_P(GameVersusOverALink, ALinkCutMidMatchIsNoContestOnBothSides) {
  test_support::LinkRelay relay(test_support::RelaySettings::for_round_trip(
      GetParam().round_trip_ms, 10, GetParam().loss, std::atof(kRelaySpeed), 5));
  ASSERT_NE(relay.port(), 0u);
  std::atomic<bool> done = false;
  bool cut = false;
  // Both copies have sent a page of the match: a moment later, the cut.
  std::thread cutter([&] {
    while (!done && !cut) {
      std::this_thread::sleep_for(20ms);
      bool paging[2] = {false, false};
      for (const auto& passed : relay.relayed()) {
        if (passed.byte == (kHeaderBit | kKindPage)) paging[passed.from] = true;
      }
      if (paging[0] && paging[1]) {
        std::this_thread::sleep_for(300ms);
        relay.cut();
        cut = true;
      }
    }
  });
  std::array<Copy, 2> copies;
  run_copies(relay.port(), copies, {into_a_match_at_level(1, 7), into_a_match_at_level(1, 7.05)}, 1900, kRelaySpeed);
  done = true;
  cutter.join();
  relay.stop();
  EXPECT_TRUE(cut) << "the match never started";
  for (std::size_t i = 0; i < 2; ++i) {
    const Copy& copy = copies[i];
    ASSERT_EQ(copy.result.exit_code, 0) << copy.result.err;
    ASSERT_EQ(copy.screen.width, 160) << "side " << i;
    EXPECT_EQ(test_support::screen_text(copy.screen, 5, 2, 10), "NO CONTEST") << "side " << i;
    const Copy::Tally tally = copy.tally();
    EXPECT_EQ(tally.no_contests, 1u) << "side " << i;
    EXPECT_EQ(tally.wins + tally.losses, 0u) << "side " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(GameVersus, GameVersusOverALink,
                         testing::Values(LinkCase{0, 0}, LinkCase{150, 0}, LinkCase{150, 0.05}),
                         [](const auto& test) {
                           return "RoundTrip" + std::to_string(static_cast<int>(test.param.round_trip_ms)) + "ms" +
                                  (test.param.loss > 0 ? "Lossy" : "");
                         });

// Both pages get the same glyphs; each earns a blot with its third pair.
// The faster page (level 10) earns it first and sends it; the cable lets it
// reach the slower page (level 4) while that page's third pair is on its
// way down, so that page's own group cancels it: the blot never lands
// there, and nothing goes back.
TEST(GameVersus, AChainCancelsTheBlotsOnTheirWayBeforeTheyLand) {
  const std::uint16_t seed = seed_with_blots_at_the_third_pair();
  ASSERT_NE(seed, 0u);
  LinkCable cable(Lobby::SeededBlotsForTheThirdPair, seed);
  std::array<Copy, 2> copies;
  play_through(cable, copies, {into_a_match_at_level(10, 7), into_a_match_at_level(4, 7.05)}, 2300);
  for (const Copy& copy : copies) ASSERT_EQ(copy.result.exit_code, 0) << copy.result.err;
  const auto& faster = cable.plays_at_level(10);
  const auto& slower = cable.plays_at_level(4);
  // The slower page's group: the entry column stood at four or more (two
  // pairs) and then fell. Its packets up to then show what it sent.
  unsigned highest = 0;
  std::size_t fell_at = slower.size();
  for (std::size_t i = 0; i < slower.size() && fell_at == slower.size(); ++i) {
    if (!slower[i].entry_height) continue;
    if (*slower[i].entry_height < highest && highest >= 4) fell_at = i;
    highest = std::max(highest, *slower[i].entry_height);
  }
  ASSERT_LT(fell_at, slower.size()) << "the slower page never dissolved its group (highest " << highest << ")";
  for (std::size_t i = 0; i <= fell_at; ++i) {
    ASSERT_EQ(slower[i].blots, 0u) << "the slower page sent blots: its group did not cancel (packet " << i << "); "
                                   << cable.blots_timeline(10, 4);
    for (const auto& height : slower[i].other_heights) {
      ASSERT_TRUE(!height || *height == 0) << "a blot landed on the slower page (packet " << i << ")";
    }
  }
  unsigned sent = 0;
  for (const auto& play : faster) sent = std::max(sent, play.blots);
  EXPECT_GT(sent, 0u) << "the faster page sent no blot";
}

// The side that hears its rival top out for the second time has won, and
// its player goes back to the lobby soon after: the losing side must still
// learn how the match ended, however long the link takes, and never be
// left waiting on a page that no longer plays.
TEST(GameVersus, BothSidesLearnTheEndOverASlowLinkWhenTheWinnerMovesOn) {
  std::array<Copy, 2> copies;
  InputScript winner = into_a_match_at_level(1, 7.05);
  winner.repeat(30, "A", 120, 0.5);
  play_through_relay(600, 0, 24, copies, {into_a_match_at_level(20, 7), winner}, 6600);
  for (const Copy& copy : copies) ASSERT_EQ(copy.result.exit_code, 0) << copy.result.err;
  const Copy& loser = copies[0];
  ASSERT_EQ(loser.screen.width, 160);
  EXPECT_EQ(test_support::screen_text(loser.screen, 6, 2, 8), "YOU LOSE");
  EXPECT_EQ(test_support::screen_text(loser.screen, 8, 4, 5), "0 - 2");
  const Copy::Tally lost = loser.tally(), won = copies[1].tally();
  EXPECT_EQ(lost.losses, 1u);
  EXPECT_EQ(lost.wins + lost.no_contests, 0u);
  EXPECT_EQ(won.wins, 1u);
  EXPECT_EQ(won.losses + won.no_contests, 0u);
}

// A copy that speaks the first packet format (kinds 1 to 6, no start
// level) would misread ours: the lobby says so and never starts a match,
// however long the old copy keeps offering itself.
TEST(GameVersus, ThePeerOfAnOlderFormatIsRefusedInTheLobby) {
  unsigned port = 0;
  const int listener = test_support::listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  std::atomic<bool> stop = false;
  // The old copy answers every byte with the next of its lobby packet,
  // whose nonce is larger than any the game draws against, so it would lead.
  std::thread old_copy([&] {
    pollfd wait = {listener, POLLIN, 0};
    while (!stop && ::poll(&wait, 1, 10) == 0) {
    }
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) return;
    const Packet lobby = make_packet(1, 0x7F, 0, 0);
    std::size_t at = 0;
    std::array<std::uint8_t, 64> bytes;
    pollfd readable = {socket, POLLIN, 0};
    while (!stop) {
      if (::poll(&readable, 1, 10) <= 0) continue;
      const ssize_t got = ::read(socket, bytes.data(), bytes.size());
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i, at = (at + 1) % lobby.size()) (void)::write(socket, &lobby[at], 1);
    }
    ::close(socket);
  });
  Copy copy;
  const std::string record = into_a_match_at_level(1, 7).write(copy.dir, "lobby.rec");
  test_support::ProcessOptions options;
  options.working_dir = copy.dir;
  options.timeout = 120s;
  copy.result = test_support::run_process(
      test_support::dev_runner_path(),
      {"--headless", "--speed", kSpeed, "--replay-input", record, "--frames", "1200", "--screenshot",
       copy.dir + "/last.png", "--connect", "127.0.0.1:" + std::to_string(port)},
      options);
  stop = true;
  old_copy.join();
  ::close(listener);
  ASSERT_EQ(copy.result.exit_code, 0) << copy.result.err;
  copy.screen = test_support::read_png(copy.dir + "/last.png");
  ASSERT_EQ(copy.screen.width, 160);
  EXPECT_EQ(test_support::screen_text(copy.screen, 5, 2, 10), "LINK LOBBY");
  EXPECT_EQ(test_support::screen_text(copy.screen, 3, 7, 13), "OTHER VERSION");
  EXPECT_EQ(test_support::screen_text(copy.screen, 3, 8, 11), "CANNOT PLAY");
}

}  // namespace
