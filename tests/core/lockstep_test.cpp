// The event-driven driver against the instruction-by-instruction one, in
// lockstep (lockstep_harness.hpp): small cartridges that each hit one kind of
// device event, every machine of the fuzz corpus, and a link transfer over a
// real FIFO pair with the test as the peer. Whatever the drivers do between
// two frame boundaries, the states, pictures, samples and saves there match.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "desktop/serial/fifo_serial.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "support/lockstep_harness.hpp"
#include "support/process.hpp"

namespace {

using lockstep::Machine;
using lockstep::MemoryStorage;
using lockstep::PeerLink;
using lockstep::Rig;

/// Every interrupt handler counts its calls in high RAM (FF80 VBlank, FF81
/// STAT, FF82 timer, FF83 serial, FF84 joypad) and returns:
///   PUSH AF; LDH A,(n); INC A; LDH (n),A; POP AF; RETI
std::vector<std::uint8_t> cartridge(const std::vector<std::uint8_t>& program) {
  std::vector<std::uint8_t> rom(0x8000, 0x00);
  for (std::uint8_t i = 0; i < 5; ++i) {
    const std::uint8_t counter = 0x80 + i;
    const std::uint8_t handler[] = {0xF5, 0xF0, counter, 0x3C, 0xE0, counter, 0xF1, 0xD9};
    std::copy(std::begin(handler), std::end(handler), rom.begin() + 0x40 + 8 * i);
  }
  const std::uint8_t entry[] = {0xC3, 0x50, 0x01};  // JP 0x0150
  std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
  std::copy(program.begin(), program.end(), rom.begin() + 0x150);
  return rom;
}

enum Counter { kVBlanks = 0xFF80, kStats, kTimerCalls, kSerials, kJoypads };

/// The link port a case runs with: none plugged in (the port idles, so halts
/// are skipped through), or a cable to a peer inside the test that clocks a
/// byte in every `peer_every` cycles (0: never).
std::unique_ptr<io::Serial> link_for(std::optional<io::u128> peer_every,
                                     std::vector<lockstep::Snapshot>& snapshots) {
  if (!peer_every) return std::make_unique<desktop::UnconnectedSerial>();
  auto link = std::make_unique<PeerLink>(*peer_every);
  snapshots.push_back(link->snapshot());
  return link;
}

/// A hand-written cartridge from 0x0150, the boot ROM skipped.
lockstep::Build rom_machine(std::vector<std::uint8_t> program,
                            std::optional<io::u128> peer_every = std::nullopt) {
  return [rom = cartridge(program), peer_every] {
    Rig rig;
    auto link = link_for(peer_every, rig.snapshots);
    rig.gb = std::make_unique<Machine>(
        std::make_unique<lockstep::MemoryReplay>(std::vector<lockstep::MemoryReplay::Record>{}),
        std::move(link), lockstep::RecordingAudio{}, MemoryStorage{{}, rom, {}}, 1.0);
    rig.gb->state->skip_bootrom();
    return rig;
  };
}

// Timers: TAC takes every value 0-7 in turn (each rate, on and off) with TMA
// following the pass count, TIMA set to F8 every fourth pass and DIV reset
// every sixteenth, at varying points of the count; HALT on odd passes.
//   0150 LD SP,0xDFF0; LD A,0x91; LDH (40),A; LD A,0x05; LDH (FF),A; EI; LD B,0
//   015E loop: INC B; LD A,B; AND 7; LDH (07),A; LD A,B; LDH (06),A
//   0167 AND 3; JR NZ,+4; LD A,0xF8; LDH (05),A
//   016F LD A,B; AND 0x0F; CP 5; JR NZ,+2; LDH (04),A
//   0178 LD C,B; 0179 wait: DEC C; JR NZ,wait
//   017C LD A,B; AND 1; JR Z,+1; HALT; 0182 JR loop
const std::vector<std::uint8_t> kTimers = {
    0x31, 0xF0, 0xDF, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x05, 0xE0, 0xFF, 0xFB, 0x06, 0x00,
    0x04, 0x78, 0xE6, 0x07, 0xE0, 0x07, 0x78, 0xE0, 0x06,
    0xE6, 0x03, 0x20, 0x04, 0x3E, 0xF8, 0xE0, 0x05,
    0x78, 0xE6, 0x0F, 0xFE, 0x05, 0x20, 0x02, 0xE0, 0x04,
    0x48, 0x0D, 0x20, 0xFD,
    0x78, 0xE6, 0x01, 0x28, 0x01, 0x76, 0x18, 0xDA};

// LY=LYC and STAT sources: each pass sets LYC to the pass count B and the STAT
// source from B's bits 6-3 (the patch below keeps it on coincidence), halts
// until STAT or VBlank, then logs six STAT and LY reads to C000-C0FF.
//   0150 LD SP,0xDFF0; LD A,0x91; LDH (40),A; LD A,0x03; LDH (FF),A
//   015B LD A,0x40; LDH (41),A; EI; LD HL,0xC000; LD B,0
//   0165 loop: LD A,B; LDH (45),A; AND 0x78; LDH (41),A; HALT; LD C,6
//   016F read: LDH A,(41); LD (HL),A; INC L; LDH A,(44); LD (HL),A; INC L
//   0177 DEC C; JR NZ,read; INC B; JR loop
const std::vector<std::uint8_t> kLineCoincidence = {
    0x31, 0xF0, 0xDF, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x03, 0xE0, 0xFF,
    0x3E, 0x40, 0xE0, 0x41, 0xFB, 0x21, 0x00, 0xC0, 0x06, 0x00,
    0x78, 0xE0, 0x45, 0xE6, 0x78, 0xE0, 0x41, 0x76, 0x0E, 0x06,
    0xF0, 0x41, 0x77, 0x2C, 0xF0, 0x44, 0x77, 0x2C,
    0x0D, 0x20, 0xF5, 0x04, 0x18, 0xE8};
/// AND 0x78 at 0x0168 becomes OR 0x40: the coincidence source at every line.
constexpr std::size_t kSourceMaskAt = 0x0168 - 0x0150;

// LCD off and on mid-frame, OAM DMA, scrolling and a changing tile:
//   0150 LD SP,0xDFF0; LD A,0x01; LDH (FF),A; LD A,0xE4; LDH (47),A
//   015B LD A,0x93; LDH (40),A; EI; LD B,0
//   0162 loop: INC B; LD HL,0x8000; LD A,B; LD (HL),A
//   0168 LD HL,0xC100; LD (HL+),A; LD (HL+),A; LD A,0xC1; LDH (46),A
//   0171 LD A,B; LDH (43),A; LD C,B; 0175 wait: DEC C; JR NZ,wait
//   0178 LD A,0x13; LDH (40),A; LD C,B; 017D off: DEC C; JR NZ,off
//   0180 LD A,0x93; LDH (40),A; HALT; JR loop
const std::vector<std::uint8_t> kLcdAndDma = {
    0x31, 0xF0, 0xDF, 0x3E, 0x01, 0xE0, 0xFF, 0x3E, 0xE4, 0xE0, 0x47,
    0x3E, 0x93, 0xE0, 0x40, 0xFB, 0x06, 0x00,
    0x04, 0x21, 0x00, 0x80, 0x78, 0x77,
    0x21, 0x00, 0xC1, 0x22, 0x22, 0x3E, 0xC1, 0xE0, 0x46,
    0x78, 0xE0, 0x43, 0x48, 0x0D, 0x20, 0xFD,
    0x3E, 0x13, 0xE0, 0x40, 0x48, 0x0D, 0x20, 0xFD,
    0x3E, 0x93, 0xE0, 0x40, 0x76, 0x18, 0xDB};

// Interrupt control: IE takes the timer and a changing mix of the others, IF
// is written with requests by hand, EI / NOP / DI around them, the register
// dump, EI and HALT with the timer request pending, and handlers' RETI with
// more requests waiting.
//   0150 LD SP,0xDFF0; LD A,0x91; LDH (40),A; LD A,0x05; LDH (07),A; LD B,0
//   015D loop: INC B; LD A,B; AND 0x1F; OR 0x04; LDH (FF),A
//   0165 LD A,B; RRCA; AND 0x1F; LDH (0F),A; EI; NOP; DI; DUMP (D3)
//   016F LDH A,(0F); AND 0x04; JR Z,+1; EI; 0176 EI; HALT; DI
//   0179 LD C,B; wait: DEC C; JR NZ,wait; JR loop
const std::vector<std::uint8_t> kInterruptControl = {
    0x31, 0xF0, 0xDF, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x05, 0xE0, 0x07, 0x06, 0x00,
    0x04, 0x78, 0xE6, 0x1F, 0xF6, 0x04, 0xE0, 0xFF,
    0x78, 0x0F, 0xE6, 0x1F, 0xE0, 0x0F, 0xFB, 0x00, 0xF3, 0xD3,
    0xF0, 0x0F, 0xE6, 0x04, 0x28, 0x01, 0xFB, 0xFB, 0x76, 0xF3,
    0x48, 0x0D, 0x20, 0xFD, 0x18, 0xDE};

// Sound: all four channels triggered with length enabled and lengths from the
// pass count, then 1-8 frames of HALT with frequency writes mid-note, so some
// notes run out and others are cut by the next trigger.
//   0150 LD SP,0xDFF0; LD A,0x91; LDH (40),A; LD A,0x01; LDH (FF),A; EI
//   015C LD A,0x77; LDH (24),A; LD A,0xFF; LDH (25),A; LD A,0x80; LDH (1A),A
//   0168 LD HL,0xFF30; 016B table: LD A,L; LD (HL+),A; BIT 6,L; JR Z,table
//   0171 LD B,0
//   0173 loop: INC B; LD A,B; LDH (11),A; LD A,0xF3; LDH (12),A; LD A,B; LDH (13),A
//   017E LD A,0xC6; LDH (14),A; LD A,B; AND 0x3F; LDH (16),A; LD A,0x87; LDH (17),A
//   018B LD A,0xC3; LDH (19),A; LD A,B; LDH (1B),A; LD A,0x20; LDH (1C),A
//   0196 LD A,0xC5; LDH (1E),A; LD A,B; AND 0x3F; LDH (20),A; LD A,0xF1; LDH (21),A
//   01A3 LD A,B; LDH (22),A; LD A,0xC0; LDH (23),A
//   01AA LD A,B; AND 7; INC A; LD C,A
//   01AF frames: HALT; LD A,C; LDH (13),A; LDH (1D),A; LDH (22),A; DEC C; JR NZ,frames
//   01BA JR loop
const std::vector<std::uint8_t> kSound = {
    0x31, 0xF0, 0xDF, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x01, 0xE0, 0xFF, 0xFB,
    0x3E, 0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25, 0x3E, 0x80, 0xE0, 0x1A,
    0x21, 0x30, 0xFF, 0x7D, 0x22, 0xCB, 0x75, 0x28, 0xFA,
    0x06, 0x00,
    0x04, 0x78, 0xE0, 0x11, 0x3E, 0xF3, 0xE0, 0x12, 0x78, 0xE0, 0x13,
    0x3E, 0xC6, 0xE0, 0x14, 0x78, 0xE6, 0x3F, 0xE0, 0x16, 0x3E, 0x87, 0xE0, 0x17,
    0x3E, 0xC3, 0xE0, 0x19, 0x78, 0xE0, 0x1B, 0x3E, 0x20, 0xE0, 0x1C,
    0x3E, 0xC5, 0xE0, 0x1E, 0x78, 0xE6, 0x3F, 0xE0, 0x20, 0x3E, 0xF1, 0xE0, 0x21,
    0x78, 0xE0, 0x22, 0x3E, 0xC0, 0xE0, 0x23,
    0x78, 0xE6, 0x07, 0x3C, 0x4F,
    0x76, 0x79, 0xE0, 0x13, 0xE0, 0x1D, 0xE0, 0x22, 0x0D, 0x20, 0xF5,
    0x18, 0xB7};

// Link transfers as clock master: SB = pass count, SC = 0x81, wait for the
// transfer to end, keep the peer's byte at C000 + B.
//   0150 LD SP,0xDFF0; LD A,0x08; LDH (FF),A; EI; LD B,0
//   015A loop: INC B; LD A,B; LDH (01),A; LD A,0x81; LDH (02),A
//   0162 wait: LDH A,(02); AND 0x80; JR NZ,wait
//   0168 LDH A,(01); LD H,0xC0; LD L,B; LD (HL),A; JR loop
const std::vector<std::uint8_t> kSerialMaster = {
    0x31, 0xF0, 0xDF, 0x3E, 0x08, 0xE0, 0xFF, 0xFB, 0x06, 0x00,
    0x04, 0x78, 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02,
    0xF0, 0x02, 0xE6, 0x80, 0x20, 0xFA,
    0xF0, 0x01, 0x26, 0xC0, 0x68, 0x77, 0x18, 0xEA};

// HALT with IME off and requests pending: halted for good, while the timer
// (16 cycles) and the display run on.
//   0150 LD SP,0xDFF0; LD A,0x91; LDH (40),A; LD A,0x05; LDH (07),A
//   015B LD A,0x05; LDH (FF),A; DI; HALT; JR $
const std::vector<std::uint8_t> kHaltedForGood = {
    0x31, 0xF0, 0xDF, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x05, 0xE0, 0x07,
    0x3E, 0x05, 0xE0, 0xFF, 0xF3, 0x76, 0x18, 0xFE};

std::vector<std::uint8_t> patched(std::vector<std::uint8_t> program, std::size_t at,
                                  std::vector<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), program.begin() + static_cast<long>(at));
  return program;
}

using Lockstep = lockstep::QuietTest;

TEST_F(Lockstep, HandWrittenCartridgesHitEveryDeviceEvent) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> program;
    std::uint64_t frames;
    std::vector<Counter> happened;
    std::optional<io::u128> peer_every = std::nullopt;
  } cases[] = {
      {"timers at every rate", kTimers, 120, {kTimerCalls, kVBlanks}},
      {"STAT sources and LYC", kLineCoincidence, 60, {kStats, kVBlanks}},
      {"LYC at every line", patched(kLineCoincidence, kSourceMaskAt, {0xF6, 0x40}), 320,
       {kStats, kVBlanks}},
      {"LCD off and on, OAM DMA", kLcdAndDma, 60, {kVBlanks}},
      {"interrupt control", kInterruptControl, 60,
       {kVBlanks, kStats, kTimerCalls, kSerials, kJoypads}},
      {"sound triggers and lengths", kSound, 240, {kVBlanks}},
      {"HALT with IME off", kHaltedForGood, 30, {}},
      {"link transfers, the peer clocking in too", kSerialMaster, 60, {kSerials}, 30'011},
      {"link transfers, the peer answering only", kSerialMaster, 20, {kSerials}, 0},
      {"link transfers with no cable", kSerialMaster, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto build = rom_machine(c.program, c.peer_every);
    const lockstep::Verdict verdict = lockstep::run(build, {c.frames, {}});
    EXPECT_EQ(verdict.divergence, "");
    EXPECT_EQ(verdict.stopped, "");
    EXPECT_EQ(verdict.frames, c.frames);
    if (!verdict.reference) continue;
    for (const Counter counter : c.happened) {
      EXPECT_GT(verdict.reference->state->mem.r(counter), 0) << "counter " << std::hex << counter;
    }
  }
}

/// The fuzz target's joypad, but changing with the cycle count rather than
/// with each poll: both drivers (and the stepping from a checkpoint) see it alike.
struct ChangingJoypad final : io::Input {
  std::uint32_t seed;
  std::uint32_t bits = 0;
  static constexpr io::u128 kEvery = 20'011;
  explicit ChangingJoypad(std::uint8_t s) : seed(s * 2654435761u + 1) {}
  std::optional<io::u128> update_events(io::u128 cycles) override {
    const auto period = static_cast<std::uint32_t>(cycles / kEvery);
    bits = (seed ^ period) * 1664525u + 1013904223u;
    return (cycles / kEvery + 1) * kEvery;
  }
  std::uint8_t get_action_gamepad_reg() override { return (bits >> 24) & 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return (bits >> 16) & 0x0F; }
  bool save_state() override { return false; }
};

TEST_F(Lockstep, EveryMachineOfTheFuzzCorpus) {
  const auto folder = std::filesystem::path(SOURCE_DIR) / "fuzz" / "corpus" / "machine";
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    // As the fuzz target runs it, with a peer that clocks bytes in; and with no cable.
    for (const std::optional<io::u128> peer_every : {std::optional<io::u128>{50'021}, std::optional<io::u128>{}}) {
      SCOPED_TRACE(entry.path().filename().string() + (peer_every ? " with a peer" : " unplugged"));
      const lockstep::Build build = [&bytes, peer_every] {
        Rig rig;
        auto link = link_for(peer_every, rig.snapshots);
        rig.gb = std::make_unique<Machine>(std::make_unique<ChangingJoypad>(bytes[0]), std::move(link),
                                           lockstep::RecordingAudio{},
                                           MemoryStorage{{}, {bytes.begin() + 1, bytes.end()}, {}}, 1.0);
        rig.gb->state->skip_bootrom();
        return rig;
      };
      EXPECT_EQ(lockstep::run(build, {40, {}}).divergence, "");
    }
    ++entries;
  }
  EXPECT_GE(entries, 6);
}

/// The test plays the far end of a FIFO pair: it answers each byte the
/// machine clocks out with its complement, and holds the machine until the
/// answer has reached the link port, so wall-clock timing cannot matter.
struct FifoPeer {
  std::string dir = test_support::make_temp_dir();
  int to_machine = -1;
  int from_machine = -1;
  std::vector<std::uint8_t> heard;
  bool answered = false;

  explicit FifoPeer(const std::string& name) {
    const std::string in = dir + "/" + name + ".in";
    const std::string out = dir + "/" + name + ".out";
    EXPECT_EQ(::mkfifo(in.c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo(out.c_str(), 0600), 0);
    // Read-write: never waits for the machine's reader, and never ends its stream.
    to_machine = ::open(in.c_str(), O_RDWR | O_CLOEXEC);
    from_machine = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoPeer() {
    ::close(to_machine);
    ::close(from_machine);
    std::filesystem::remove_all(dir);
  }
  /// After every step: a transfer the machine started gets its answer now.
  void settle(desktop::FIFOSerial& link) {
    if (!link.port.awaiting_reply) {
      answered = false;
      return;
    }
    if (answered) return;
    pollfd ready{from_machine, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the machine's byte never came";
    std::uint8_t byte = 0;
    ASSERT_EQ(::read(from_machine, &byte, 1), 1);
    heard.push_back(byte);
    const std::uint8_t answer = static_cast<std::uint8_t>(~byte);
    ASSERT_EQ(::write(to_machine, &answer, 1), 1);
    for (int waited = 0; link.incoming.size() == 0; ++waited) {
      ASSERT_LT(waited, 5000) << "the answer never reached the link port";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    answered = true;
  }
};

TEST_F(Lockstep, LinkTransfersOverARealFifoPair) {
  std::map<Machine*, std::pair<FifoPeer*, desktop::FIFOSerial*>> peers;
  std::vector<std::unique_ptr<FifoPeer>> owned;
  const auto rom = cartridge(kSerialMaster);
  const lockstep::Build build = [&] {
    owned.push_back(std::make_unique<FifoPeer>("link"));
    FifoPeer& peer = *owned.back();
    auto link = std::make_unique<desktop::FIFOSerial>(peer.dir + "/link.in", peer.dir + "/link.out", false);
    desktop::FIFOSerial* port = link.get();
    Rig rig{std::make_unique<Machine>(std::make_unique<lockstep::MemoryReplay>(
                                          std::vector<lockstep::MemoryReplay::Record>{}),
                                      std::move(link), lockstep::RecordingAudio{},
                                      MemoryStorage{{}, rom, {}}, 1.0),
            {}};
    rig.gb->state->skip_bootrom();
    peers[rig.gb.get()] = {&peer, port};
    return rig;
  };
  lockstep::Options options{6, [&](Machine& gb) {
                              auto [peer, port] = peers.at(&gb);
                              peer->settle(*port);
                            }};
  const lockstep::Verdict verdict = lockstep::run(build, options);
  EXPECT_EQ(verdict.divergence, "");
  ASSERT_EQ(owned.size(), 2u);
  EXPECT_GT(owned[0]->heard.size(), 50u) << "a transfer every 4096 cycles or so";
  EXPECT_EQ(owned[0]->heard, owned[1]->heard);
}

/// A fault put into one side on purpose, at a known cycle: the link device's
/// update adds a step's worth to the cycle counter of the register dump once
/// the count reaches `at` (a fault the program never wipes out).
struct Saboteur final : io::Serial {
  Machine* target = nullptr;
  io::u128 at;
  bool done = false;
  explicit Saboteur(io::u128 cycle) : at(cycle) {}
  std::uint8_t read_data() override { return 0xFF; }
  std::uint8_t read_control() override { return 0; }
  void write_data(std::uint8_t) override {}
  void write_control(std::uint8_t) override {}
  bool update_serial(io::u128 cycles) override {
    if (cycles < at) {
      done = false;  // stepped again from an earlier checkpoint
    } else if (target && !done) {
      done = true;
      target->state->cpu.dbg_cycle_counter += 4;
    }
    return false;
  }
  void close_serial() override {}
};

TEST_F(Lockstep, ADivergenceIsReportedWithTheFirstCycleAndField) {
  constexpr io::u128 kAt = 1'000'003;
  int built = 0;
  const auto rom = cartridge(kTimers);
  const lockstep::Build build = [&] {
    auto saboteur = std::make_unique<Saboteur>(kAt);
    Saboteur& s = *saboteur;
    Rig rig{std::make_unique<Machine>(std::make_unique<lockstep::MemoryReplay>(
                                          std::vector<lockstep::MemoryReplay::Record>{}),
                                      std::move(saboteur), lockstep::RecordingAudio{},
                                      MemoryStorage{{}, rom, {}}, 1.0),
            {}};
    rig.gb->state->skip_bootrom();
    if (++built == 2) s.target = rig.gb.get();  // the event-driven side only
    return rig;
  };
  const lockstep::Verdict verdict = lockstep::run(build, {30, {}});
  const auto found = verdict.divergence.find("first differ at cycle ");
  ASSERT_NE(found, std::string::npos) << verdict.divergence;
  const auto cycle = std::stoull(verdict.divergence.substr(found + 22));
  EXPECT_GE(cycle, kAt);
  EXPECT_LT(cycle, kAt + 24) << "the first step boundary at or past the fault";
  EXPECT_NE(verdict.divergence.find("dbg_cycle_counter"), std::string::npos) << verdict.divergence;
  EXPECT_NE(verdict.divergence.find("frame 15 "), std::string::npos) << verdict.divergence;
}

}  // namespace
