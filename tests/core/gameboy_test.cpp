// The driver: slice loop, pacing, sound clock, stop, battery saves and joypad.
#include "io/gameboy_impl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "support/memory_replay.hpp"
#include "support/test_devices.hpp"

namespace {

using test_support::TestAudio;
using test_support::TestSerial;

/// Storage with a program of our own and a record of every save.
struct FakeStorage {
  std::vector<std::uint8_t> program;
  std::optional<std::string> load_error = "No such file or directory";
  std::vector<std::vector<std::uint8_t>>* saves;

  void load_bootrom(std::span<std::uint8_t>) const {}
  void load_rom(std::span<std::uint8_t> rom) const {
    std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  }
  std::optional<std::string> load_external_ram(std::span<std::uint8_t>) const { return load_error; }
  std::optional<std::string> save_external_ram(std::span<const std::uint8_t> ram) const {
    saves->emplace_back(ram.begin(), ram.end());
    return std::nullopt;
  }
  std::optional<std::string> save_state(std::span<const std::uint8_t>) const { return std::nullopt; }
};

/// A joypad driven by the test: the bytes to report from the next poll on,
/// and, like a replay, stamps it passes once the count reaches them.
struct ScriptedInput : io::Input {
  std::uint8_t action = 0x0F;
  std::uint8_t direction = 0x0F;
  std::vector<io::u128> polled_at;
  std::deque<io::u128> stamps;
  std::optional<io::u128> update_events(io::u128 cycles) override {
    polled_at.push_back(cycles);
    while (!stamps.empty() && cycles >= stamps.front()) stamps.pop_front();
    if (stamps.empty()) return std::nullopt;
    return stamps.front();
  }
  std::uint8_t get_action_gamepad_reg() override { return action; }
  std::uint8_t get_direction_gamepad_reg() override { return direction; }
  bool save_state() override { return false; }
};

using TestGameboy = io::Gameboy<TestSerial, TestAudio, FakeStorage>;

struct GameboyTest : testing::Test {
  std::vector<std::vector<std::uint8_t>> saves;
  ScriptedInput* input = nullptr;

  std::unique_ptr<TestGameboy> make(std::vector<std::uint8_t> program, double speed = 1.0) {
    auto joypad = std::make_unique<ScriptedInput>();
    input = joypad.get();
    return make_with(std::move(joypad), std::move(program), speed);
  }
  std::unique_ptr<TestGameboy> make_with(std::unique_ptr<io::Input> joypad,
                                         std::vector<std::uint8_t> program, double speed = 1.0) {
    auto gb = std::make_unique<TestGameboy>(std::move(joypad), TestSerial{}, TestAudio{},
                                            FakeStorage{std::move(program), "gone", &saves}, speed);
    gb->state->skip_bootrom();
    gb->state->cpu.sp = 0xDFF0;
    return gb;
  }
  /// One slice as the entry point runs it once the lead has been slept off.
  static bool slice(TestGameboy& gb) {
    gb.time_debt = std::min(gb.time_debt, 0.0);
    return gb.run_until_next_sleep();
  }
  void SetUp() override { logs::reset_log_level_for_tests(); }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

TEST_F(GameboyTest, LoadFailureIsReportedAndRamStartsEmpty) {
  logs::set_log_level("infos");
  testing::internal::CaptureStdout();
  auto gb = make({});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Infos] Loading save failed (gone). Initializing new external ram.\n");
  for (auto byte : *gb->state->mem.external_ram) ASSERT_EQ(byte, 0);
}

TEST_F(GameboyTest, FirstSliceRunsOneInstructionAndDebtFollowsSpeed) {
  const struct {
    double speed;
    double per_cycle;
  } cases[] = {{1.0, 238.4185791015625}, {2.0, 119.20928955078125}, {0.5, 476.837158203125}};
  for (const auto& c : cases) {
    auto gb = make({0x00, 0x00, 0x00}, c.speed);  // NOP NOP NOP
    EXPECT_TRUE(gb->run_until_next_sleep());
    EXPECT_EQ(gb->cycles, 4u);
    EXPECT_EQ(gb->state->cpu.pc, 0x101);
    EXPECT_DOUBLE_EQ(gb->time_debt, 4 * c.per_cycle);
  }
}

TEST_F(GameboyTest, NegativeDebtIsWorkedOffBeforeReturning) {
  auto gb = make(std::vector<std::uint8_t>(64, 0x00));
  gb->time_debt = -10 * 4 * io::kCycleNanos + 1.0;  // a little less than ten NOPs behind
  EXPECT_TRUE(gb->run_until_next_sleep());
  EXPECT_EQ(gb->cycles, 40u);
}

TEST_F(GameboyTest, ASliceFarBehindEndsAfterAFrameAndDoesNotSleep) {
  auto gb = make({0x18, 0xFE});  // JR $ (12 cycles)
  gb->time_debt = -3600e9;        // an hour behind: the host cannot keep up
  EXPECT_TRUE(gb->run_until_next_sleep());
  EXPECT_GE(gb->cycles, 70224u);
  EXPECT_LT(gb->cycles, 70224u + 12u);
  EXPECT_LT(gb->time_debt, 0.0) << "still behind";
  // Behind, the slices follow each other without a sleep between them.
  const auto start = std::chrono::steady_clock::now();
  for (int slice = 0; slice < 2000; ++slice) gb->sleep_and_draw();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(GameboyTest, AFramePacedSliceAheadRunsOnToTheStepThatCompletesTheFrame) {
  const struct {
    const char* name;
    std::uint8_t lcdc;
    bool link_busy;
    double debt;  // at the slice start
    std::uint64_t frames_after;
    bool runs_on;
  } cases[] = {
      {"ahead mid-frame", 0x80, false, 0.0, 1, true},
      {"LCD off: no frame to wait for", 0x00, false, 0.0, 0, false},
      {"a link transfer under way", 0x80, true, 0.0, 0, false},
      {"a frame already made in this slice", 0x80, false, -1.5 * 70224 * io::kCycleNanos, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gb = make({0x18, 0xFE});  // JR $ (12 cycles)
    gb->frame_paced = true;
    gb->state->mem.display->lcdc = c.lcdc;
    gb->state->mem.serial.request_interrupt = c.link_busy;
    gb->time_debt = c.debt;
    EXPECT_TRUE(gb->run_until_next_sleep());
    const auto& display = *gb->state->mem.display;
    EXPECT_EQ(display.frames_completed, c.frames_after);
    if (c.runs_on) {
      // Stopped right after line 143: the next slice starts the vertical blank.
      EXPECT_EQ(display.ly, 144);
      EXPECT_LT(display.dots, 12u);
      EXPECT_GT(gb->time_debt, 0.0);
    } else {
      EXPECT_LT(gb->cycles, static_cast<io::u128>(-c.debt / io::kCycleNanos) + 13u);
    }
  }
}

TEST_F(GameboyTest, FramePacedSlicesMakeOneFrameEach) {
  auto gb = make({0x18, 0xFE});
  gb->frame_paced = true;
  gb->state->mem.display->lcdc = 0x80;
  for (std::uint64_t frame = 1; frame <= 3; ++frame) {
    slice(*gb);
    EXPECT_EQ(gb->state->mem.display->frames_completed, frame);
    EXPECT_EQ(gb->state->mem.display->ly, 144);
  }
}

TEST_F(GameboyTest, AnIdleLinkPortIsLeftAloneUntilARegisterWrite) {
  // NOP NOP NOP; LD A,0x55; LDH (SB),A; NOP NOP; STOP
  auto gb = make({0x00, 0x00, 0x00, 0x3E, 0x55, 0xE0, 0x01, 0x00, 0x00, 0x10});
  gb->time_debt = -1e9;
  EXPECT_FALSE(gb->run_until_next_sleep());
  const auto& port = gb->state->mem.serial;
  EXPECT_EQ(port.data, 0x55);
  EXPECT_EQ(port.update_calls, 2) << "the first step, and the one that wrote SB";
}

TEST_F(GameboyTest, ABusyLinkPortIsUpdatedAfterEveryInstruction) {
  auto gb = make(std::vector<std::uint8_t>(64, 0x00));
  gb->state->mem.serial.request_interrupt = true;  // never idle
  gb->time_debt = -10 * 4 * io::kCycleNanos + 1.0;
  gb->run_until_next_sleep();
  EXPECT_EQ(gb->state->mem.serial.update_calls, 10);
  EXPECT_EQ(gb->state->mem.if_register() & 0x08, 0x08);
}

TEST_F(GameboyTest, SoundClockTicksOncePerStepAndCarriesTheRest) {
  auto gb = make({0xCD, 0x00, 0x02});  // CALL 0x0200 (24 cycles)
  gb->state->mem.driver.audio_cycles = 20;
  gb->run_until_next_sleep();
  EXPECT_EQ(gb->state->mem.driver.audio_cycles, 12u);
  EXPECT_EQ(gb->state->mem.channels.audio.ticks, 1u);
}

TEST_F(GameboyTest, StopClosesTheSerialPortOnceAndEndsTheRun) {
  auto gb = make({0x00, 0x10, 0x00});  // NOP STOP NOP
  gb->time_debt = -1e9;
  EXPECT_FALSE(gb->run_until_next_sleep());
  EXPECT_EQ(gb->state->mem.serial.close_calls, 1);
  EXPECT_EQ(gb->state->cpu.pc, 0x102);
}

TEST_F(GameboyTest, BatteryRamIsSavedOnceAfterTheGameDisablesIt) {
  // LD A,0x0A; LD (0x0000),A; LD A,0x42; LD (0xA000),A; XOR A; LD (0x0000),A; NOP...
  auto gb = make({0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x3E, 0x42, 0xEA, 0x00, 0xA0, 0xAF, 0xEA, 0x00,
                  0x00, 0x00, 0x00, 0x00, 0x00});
  slice(*gb);  // LD A,0x0A
  slice(*gb);  // enables
  EXPECT_TRUE(gb->state->mem.ram_enabled);
  for (int i = 0; i < 4; ++i) slice(*gb);  // ... disables
  EXPECT_TRUE(saves.empty());
  slice(*gb);  // slice start sees the disable
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].size(), 32768u);
  EXPECT_EQ(saves[0][0], 0x42);
  slice(*gb);
  EXPECT_EQ(saves.size(), 1u);
}

TEST_F(GameboyTest, EnableAndDisableWithinOneSliceIsStillSavedOnce) {
  auto gb = make({0x3E, 0x0A, 0xEA, 0x00, 0x00, 0xAF, 0xEA, 0x00, 0x00, 0x00, 0x00});
  gb->time_debt = -1e9;
  gb->run_until_next_sleep();  // the whole program within one slice
  EXPECT_TRUE(saves.empty()) << "never while the slice runs";
  slice(*gb);
  EXPECT_EQ(saves.size(), 1u);
  slice(*gb);
  EXPECT_EQ(saves.size(), 1u);
}

TEST_F(GameboyTest, RamLeftEnabledIsNeverSaved) {
  auto gb = make({0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  gb->time_debt = -1e9;
  slice(*gb);
  slice(*gb);
  EXPECT_TRUE(gb->state->mem.ram_enabled);
  EXPECT_TRUE(saves.empty());
}

TEST_F(GameboyTest, JoypadInterruptOnlyForThePressedSelectedGroup) {
  auto gb = make(std::vector<std::uint8_t>(64, 0x00));
  slice(*gb);
  auto& mem = gb->state->mem;
  EXPECT_EQ(mem.joypad, 0xFF);
  mem.joypad_select_action = true;
  input->direction = 0x0B;  // Up held: other group, no request
  slice(*gb);
  EXPECT_EQ(mem.if_register() & 0x10, 0);
  EXPECT_EQ(mem.joypad, 0xFB);
  input->action = 0x0E;  // A held
  slice(*gb);
  EXPECT_EQ(mem.if_register() & 0x10, 0x10);
  EXPECT_EQ(mem.joypad, 0xEB);
}

TEST_F(GameboyTest, ReplayIsPolledBeforeTheInstructionAfterEachStamp) {
  auto gb = make(std::vector<std::uint8_t>(64, 0x00));  // NOPs, 4 cycles each
  gb->time_debt = -1e9;
  input->stamps = {12, 13, 24};  // reached exactly, jumped past, reached exactly
  (*gb->state->mem.rom)[0x107] = 0x10;  // STOP
  gb->run_until_next_sleep();
  EXPECT_EQ(input->polled_at, (std::vector<io::u128>{0, 12, 16, 24}));
}

TEST_F(GameboyTest, StampPassedInsideAnInstructionIsTakenRightAfterIt) {
  auto gb = make({0xCD, 0x00, 0x02});  // CALL 0x0200: 24 cycles, passes stamp 10
  gb->time_debt = -1e9;
  (*gb->state->mem.rom)[0x200] = 0x10;  // STOP
  input->stamps = {10};
  gb->run_until_next_sleep();
  EXPECT_EQ(input->polled_at, (std::vector<io::u128>{0, 24})) << "slice start, before the STOP";
}

TEST_F(GameboyTest, LeavingHaltLogsTheHaltedCycles) {
  logs::set_log_level("halt_cycles");
  // EI; HALT; NOP...  with the timer interrupt enabled at the 16-cycle clock
  auto gb = make({0xFB, 0x76, 0x00, 0x00});
  auto& mem = gb->state->mem;
  mem.ie = 0x04;
  mem.w(0xFF07, 0x05);
  mem.tima = 0xFE;
  (*mem.rom)[0x50] = 0xD9;  // RETI
  testing::internal::CaptureStdout();
  for (int i = 0; i < 40; ++i) slice(*gb);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(out.rfind("[HaltCycles] Halt cycles ", 0), 0u) << out;
  const auto count = std::stoul(out.substr(25));
  EXPECT_GT(count, 0u);
  EXPECT_EQ(count % 4, 0u);
  EXPECT_NE(out.find("Hz)\n"), std::string::npos);
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line per wake-up";
}

TEST_F(GameboyTest, SleepAndDrawTakesTheReadyFrame) {
  auto gb = make({0x00});
  gb->state->mem.display->ready_frame = std::make_unique<io::Frame>();
  gb->time_debt = 0.0;
  EXPECT_NE(gb->sleep_and_draw(), nullptr);
  EXPECT_EQ(gb->sleep_and_draw(), nullptr);
  EXPECT_LT(gb->time_debt, 0.0);
}

TEST_F(GameboyTest, ALongLeadIsSleptInPiecesAndNothingRunsMeanwhile) {
  auto gb = make({0x00, 0x10}, 1e-9);  // NOP STOP: a thousand seconds each
  EXPECT_TRUE(gb->run_until_next_sleep());
  EXPECT_EQ(gb->cycles, 4u);
  const double lead = gb->time_debt;
  const auto start = std::chrono::steady_clock::now();
  gb->sleep_and_draw();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "one piece";
  EXPECT_GT(gb->time_debt, 0.0);
  EXPECT_LT(gb->time_debt, lead);
  EXPECT_TRUE(gb->run_until_next_sleep()) << "still ahead: sleep on";
  EXPECT_EQ(gb->cycles, 4u);
  EXPECT_EQ(input->polled_at.size(), 1u) << "no slice start while ahead";

  gb->time_debt = 0.0;
  EXPECT_TRUE(gb->run_until_next_sleep());  // the STOP
  EXPECT_FALSE(gb->run_until_next_sleep()) << "a stopped machine ends at once, however far ahead";
  EXPECT_EQ(gb->state->mem.serial.close_calls, 1);
}

TEST(ShortestFixed, NeverUsesAnExponent) {
  EXPECT_EQ(io::shortest_fixed(1.0f), "1");
  EXPECT_EQ(io::shortest_fixed(4194304.0f), "4194304");
  EXPECT_EQ(io::shortest_fixed(1e20f), "100000000000000000000");
  EXPECT_EQ(io::shortest_fixed(0.1f), "0.1");
  EXPECT_EQ(io::shortest_fixed(0.00012f), "0.00012");
  EXPECT_EQ(io::shortest_fixed(123.25f), "123.25");
  EXPECT_EQ(io::shortest_fixed(0.0f), "0");
}

}  // namespace

namespace {

/// Everything a halted stretch can change, for comparing two machines.
template <class G>
std::vector<std::uint64_t> observable(G& gb) {
  auto& s = *gb.state;
  auto& d = *s.mem.display;
  std::vector<std::uint64_t> v = {
      static_cast<std::uint64_t>(gb.cycles), gb.halt_cycles, gb.state->mem.driver.audio_cycles,
      s.mem.channels.audio.ticks, s.cpu.pc, s.cpu.sp, s.cpu.dbg_cycle_counter, s.cpu.af(),
      s.cpu.bc(), s.cpu.de(), s.cpu.hl(), s.div_counter, s.tima_counter, s.mem.div, s.mem.tima,
      s.mem.io[0x0F], s.mem.halted, s.mem.ime, d.dots, d.ly, d.frames_completed};
  for (std::size_t i = 0; i < d.frame->size(); i += 97) v.push_back((*d.frame)[i]);
  return v;
}

TEST_F(GameboyTest, SkippingQuietHaltStepsMatchesSteppingThem) {
  // Timer at 16 cycles and VBlank wake a HALT loop that draws a moving tile:
  //   LD A,0x05; LDH (07),A; LD A,0x05; LDH (FF),A; LD A,0x93; LDH (40),A; LD A,0xE4; LDH (47),A
  //   loop: EI; HALT; LD HL,0x9800; INC (HL); LDH A,(04); LD (0x8010),A; JR loop
  const std::vector<std::uint8_t> program = {
      0x3E, 0x05, 0xE0, 0x07, 0x3E, 0x05, 0xE0, 0xFF, 0x3E, 0x93, 0xE0, 0x40, 0x3E, 0xE4,
      0xE0, 0x47, 0xFB, 0x76, 0x21, 0x00, 0x98, 0x34, 0xF0, 0x04, 0xEA, 0x10, 0x80, 0x18, 0xF3};
  for (std::uint8_t tac : {0x05, 0x04, 0x00}) {
    auto fast = make(program);
    auto slow = make(program);
    slow->fast_halt = false;
    for (auto* gb : {fast.get(), slow.get()}) {
      (*gb->state->mem.rom)[0x101] = tac;
      (*gb->state->mem.rom)[0x40] = 0xD9;  // RETI
      (*gb->state->mem.rom)[0x50] = 0xD9;
    }
    for (int slice = 0; slice < 400; ++slice) {
      const double lead = -(slice % 7 + 1) * 3000.0 * io::kCycleNanos;  // uneven slice lengths
      fast->time_debt = lead;
      slow->time_debt = lead;
      ASSERT_EQ(fast->run_until_next_sleep(), slow->run_until_next_sleep());
      ASSERT_EQ(fast->time_debt, slow->time_debt) << "slice " << slice;
      ASSERT_EQ(observable(*fast), observable(*slow)) << "tac " << int(tac) << " slice " << slice;
    }
    EXPECT_GT(fast->state->mem.display->frames_completed, 10u);
  }
}

}  // namespace

namespace {

using test_support::MemoryReplay;

// The joypad interrupt handler at 0x0200 (entered through JP at 0x0060): it
// appends the address of the interrupted instruction and the count in DE to
// a table at BC, so a dispatch one instruction early or late shows.
//   PUSH AF; PUSH HL; LD HL,SP+4; LD A,(HL+); LD (BC),A; INC BC; LD A,(HL); LD (BC),A; INC BC
//   LD A,D; LD (BC),A; INC BC; LD A,E; LD (BC),A; INC BC; POP HL; POP AF; RETI
const std::vector<std::uint8_t> kTableHandler = {
    0xF5, 0xE5, 0xF8, 0x04, 0x2A, 0x02, 0x03, 0x7E, 0x02, 0x03,
    0x7A, 0x02, 0x03, 0x7B, 0x02, 0x03, 0xE1, 0xF1, 0xD9};

void install_handlers(TestGameboy& gb) {
  auto& rom = *gb.state->mem.rom;
  const std::uint8_t jump[] = {0xC3, 0x00, 0x02};  // JP 0x0200
  std::copy(std::begin(jump), std::end(jump), rom.begin() + 0x60);
  std::copy(kTableHandler.begin(), kTableHandler.end(), rom.begin() + 0x200);
  rom[0x50] = 0xD9;  // timer: RETI
}

std::vector<std::uint8_t> interrupt_table(TestGameboy& gb) {
  std::vector<std::uint8_t> table;
  for (std::uint16_t at = 0xC000; at < 0xC100; ++at) table.push_back(gb.state->mem.r(at));
  return table;
}

// With the action buttons selected and only the joypad interrupt enabled, DE
// counts in a tight loop:
//   LD A,0x10; LDH (00),A; LDH (FF),A; LD BC,0xC000; LD DE,0; EI
//   loop: INC E; JR NZ,loop; INC D; JR loop
const std::vector<std::uint8_t> kCountingLoop = {
    0x3E, 0x10, 0xE0, 0x00, 0xE0, 0xFF, 0x01, 0x00, 0xC0, 0x11, 0x00, 0x00, 0xFB,
    0x1C, 0x20, 0xFD, 0x14, 0x18, 0xFA};

TEST_F(GameboyTest, AReplayedPressInterruptsTheSameInstructionAsTheRecordedOne) {
  // Live: A goes down or up at some slice starts, as a keyboard would have
  // it; the changes are noted as a recorder stamps them.
  auto live = make(kCountingLoop);
  install_handlers(*live);
  std::vector<MemoryReplay::Record> recorded = {{0, 0x0F, 0x0F}};
  for (int n = 1; n <= 80; ++n) {
    if (n % 7 == 0 || n % 11 == 0) {
      input->action ^= 0x01;
      recorded.push_back({live->cycles, input->action, input->direction});
    }
    live->time_debt = -((n % 5) * 997 + 13) * io::kCycleNanos;  // uneven slices
    ASSERT_TRUE(live->run_until_next_sleep());
  }
  const std::vector<std::uint8_t> table = interrupt_table(*live);
  ASSERT_NE(table[4 * 8], 0) << "too few presses were dispatched";

  for (double lead_cycles : {50'000.0, 1'234.0, 70'224.0 * 20}) {
    SCOPED_TRACE(lead_cycles);
    auto replayed = make_with(std::make_unique<MemoryReplay>(recorded), kCountingLoop);
    install_handlers(*replayed);
    while (replayed->cycles < live->cycles) {
      replayed->time_debt = -lead_cycles * io::kCycleNanos;
      ASSERT_TRUE(replayed->run_until_next_sleep());
    }
    EXPECT_EQ(interrupt_table(*replayed), table);
  }
}

TEST_F(GameboyTest, SkippingQuietHaltStepsStopsAtReplayStamps) {
  // Joypad and timer wake a HALT loop; presses and releases arrive at
  // stamps on and off the 4-cycle grid, inside and between halts.
  //   LD A,0x10; LDH (00),A; LD A,0x05; LDH (07),A; LD A,0x14; LDH (FF),A
  //   LD BC,0xC000; LD DE,0; loop: EI; HALT; INC E; JR loop
  const std::vector<std::uint8_t> program = {
      0x3E, 0x10, 0xE0, 0x00, 0x3E, 0x05, 0xE0, 0x07, 0x3E, 0x14, 0xE0, 0xFF, 0x01,
      0x00, 0xC0, 0x11, 0x00, 0x00, 0xFB, 0x76, 0x1C, 0x18, 0xFB};
  std::vector<MemoryReplay::Record> records = {{0, 0x0F, 0x0F}};
  for (io::u128 stamp = 1000; stamp < 200'000; stamp += 3'313) {
    records.push_back({stamp, static_cast<std::uint8_t>(records.size() % 2 ? 0x0E : 0x0F), 0x0F});
  }
  records.push_back({records.back().cycle, 0x0E, 0x0F});  // due together with the last
  auto fast_replay = std::make_unique<MemoryReplay>(records);
  auto slow_replay = std::make_unique<MemoryReplay>(records);
  const MemoryReplay& fast_input = *fast_replay;
  const MemoryReplay& slow_input = *slow_replay;
  auto fast = make_with(std::move(fast_replay), program);
  auto slow = make_with(std::move(slow_replay), program);
  slow->fast_halt = false;
  for (auto* gb : {fast.get(), slow.get()}) install_handlers(*gb);
  for (int n = 0; n < 100; ++n) {
    const double lead = -(n % 7 + 1) * 700.0 * io::kCycleNanos;
    fast->time_debt = lead;
    slow->time_debt = lead;
    ASSERT_EQ(fast->run_until_next_sleep(), slow->run_until_next_sleep());
    ASSERT_EQ(fast->time_debt, slow->time_debt) << "slice " << n;
    ASSERT_EQ(observable(*fast), observable(*slow)) << "slice " << n;
  }
  EXPECT_EQ(fast_input.polled_at, slow_input.polled_at);
  EXPECT_EQ(interrupt_table(*fast), interrupt_table(*slow));
  EXPECT_GT(fast->cycles, 200'000u) << "every stamp reached";
  EXPECT_TRUE(fast_input.done());
}

}  // namespace
