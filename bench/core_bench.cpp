// The machine core without pacing, reported as a multiple of real time
// (4,194,304 emulated cycles per wall-clock second = 1x).
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "desktop/audio/headless_audio.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "io/gameboy_impl.hpp"

namespace {

constexpr double kCyclesPerSecond = 4194304.0;

struct NoButtons final : io::Input {
  std::optional<io::u128> update_events(io::u128) override { return std::nullopt; }
  std::uint8_t get_action_gamepad_reg() override { return 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return 0x0F; }
  bool save_state() override { return false; }
};

struct PlainSerial {
  std::uint8_t read_data() { return 0xFF; }
  std::uint8_t read_control() { return 0; }
  void write_data(std::uint8_t) {}
  void write_control(std::uint8_t) {}
  bool update_serial(io::u128) { return false; }
  void close_serial() {}
  bool idle() const { return true; }
};

struct PlainAudio {
  std::unique_ptr<io::Wave> wave;
  void attach_wave(std::unique_ptr<io::Wave> w) { wave = std::move(w); }
  void next() {}
};

/// Storage holding a hand-written program at 0x0100 and nothing else.
struct ProgramStorage {
  std::vector<std::uint8_t> program;
  void load_bootrom(std::span<std::uint8_t>) const {}
  void load_rom(std::span<std::uint8_t> rom) const {
    std::copy(program.begin(), program.end(), rom.begin() + 0x100);
    rom[0x50] = 0xD9;  // timer handler: RETI
  }
  std::optional<std::string> load_external_ram(std::span<std::uint8_t>) const { return "none"; }
  std::optional<std::string> save_external_ram(std::span<const std::uint8_t>) const {
    return std::nullopt;
  }
  std::optional<std::string> save_state(std::span<const std::uint8_t>) const { return std::nullopt; }
};

// Busy loop: LD A,(HL+); ADD A,B; LD (DE),A; INC E; DEC C; JR NZ,loop; JR loop
const std::vector<std::uint8_t> kBusyLoop = {0x21, 0x00, 0xC0, 0x11, 0x00, 0xD0, 0x2A, 0x80,
                                             0x12, 0x1C, 0x0D, 0x20, 0xF9, 0x18, 0xF7};
// HALT loop woken by the timer: LD A,4; LDH (FF),A; LD A,5; LDH (07),A; EI; HALT; EI; JR halt
const std::vector<std::uint8_t> kHaltLoop = {0x3E, 0x04, 0xE0, 0xFF, 0x3E, 0x05, 0xE0, 0x07,
                                             0xFB, 0x76, 0xFB, 0x18, 0xFC};

template <class Gameboy>
void run_emulated_seconds(benchmark::State& bench, Gameboy& gb, double seconds) {
  for (auto _ : bench) {
    // Slices are at most a frame long; run as many as the debt takes.
    gb.time_debt = -seconds * kCyclesPerSecond * io::kCycleNanos;
    while (!(gb.time_debt > 0.0)) gb.run_until_next_sleep();
  }
  bench.counters["x_real_time"] = benchmark::Counter(
      seconds * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

void turn_lcd_on(auto& gb) {
  gb.state->skip_bootrom();
  gb.state->mem.w(0xFF40, 0x93);
  gb.state->mem.w(0xFF41, 0x40);
}

void BM_PlainDevices(benchmark::State& bench, const std::vector<std::uint8_t>* program) {
  io::Gameboy<PlainSerial, PlainAudio, ProgramStorage> gb(
      std::make_unique<NoButtons>(), PlainSerial{}, PlainAudio{}, ProgramStorage{*program}, 1.0);
  turn_lcd_on(gb);
  run_emulated_seconds(bench, gb, 0.25);
}

void BM_DesktopDevices(benchmark::State& bench, const std::vector<std::uint8_t>* program) {
  io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>, ProgramStorage> gb(
      std::make_unique<NoButtons>(), std::make_unique<desktop::UnconnectedSerial>(),
      std::make_unique<desktop::HeadlessAudio>(), ProgramStorage{*program}, 1.0);
  turn_lcd_on(gb);
  run_emulated_seconds(bench, gb, 0.25);
}

BENCHMARK_CAPTURE(BM_PlainDevices, busy_loop, &kBusyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainDevices, halt_loop, &kHaltLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DesktopDevices, busy_loop, &kBusyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DesktopDevices, halt_loop, &kHaltLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
