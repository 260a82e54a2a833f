// What rewinding costs: the game's own machine, playing its attract mode,
// keeps a packed state every 15 frames as the program does at speed 1. The
// figures are the time per state taken (and per step back while the rewind
// key is held), that time as a share of one core at the rate play asks for
// (4 states a second, 15 steps a second), and the ring's size for 30 seconds.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>

#include "desktop/audio/headless_audio.hpp"
#include "desktop/load_save/state_file.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/rewind/rewind_ring.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "main/desktop_gameboy.hpp"

namespace {

constexpr double kCyclesPerSecond = 4194304.0;
constexpr double kStatesPerSecond = 60.0 / desktop::kRewindIntervalFrames;
constexpr double kStepsPerSecond = 15.0;
/// Into the attract mode's demo game, where the page is busy.
constexpr double kWarmUpSeconds = 25.0;

struct NoButtons final : io::Input {
  std::optional<io::u128> update_events(io::u128) override { return std::nullopt; }
  std::uint8_t get_action_gamepad_reg() override { return 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return 0x0F; }
  bool save_state() override { return false; }
};

/// Pulls every sample, as the window's sound output does, so the notes move on.
struct PullingAudio final : io::Audio {
  std::unique_ptr<io::Wave> wave;
  std::uint64_t pulled = 0;
  void attach_wave(std::unique_ptr<io::Wave> w) override { wave = std::move(w); }
  void next() override { benchmark::DoNotOptimize(wave->next((pulled++ & 1) != 0)); }
};

using Machine =
    io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>, desktop::StaticRom>;

std::unique_ptr<Machine> game_machine() {
  // The missing save's line, once per machine, is not a figure.
  static const bool quiet = (logs::set_log_level("none"), true);
  (void)quiet;
  auto machine = std::make_unique<Machine>(
      std::make_unique<NoButtons>(), std::make_unique<desktop::UnconnectedSerial>(),
      std::make_unique<PullingAudio>(), desktop::StaticRom("/nonexistent/rewind-bench.sav"), 1.0);
  return machine;
}

void run_cycles(Machine& machine, double cycles) {
  machine.time_debt = -cycles * io::kCycleNanos;
  while (!(machine.time_debt > 0.0)) machine.run_until_next_sleep();
}

double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_RewindTakeState(benchmark::State& bench) {
  auto machine = game_machine();
  run_cycles(*machine, kWarmUpSeconds * kCyclesPerSecond);
  desktop::RewindRing ring;
  desktop::StatePacker packer;
  double taking = 0.0;
  for (auto _ : bench) {
    run_cycles(*machine, static_cast<double>(desktop::kRewindIntervalCycles));
    const double start = thread_seconds();
    ring.take(machine->cycles, packer.pack(machine->encode_state(), desktop::CartridgeId{}));
    const double spent = thread_seconds() - start;
    taking += spent;
    bench.SetIterationTime(spent);
  }
  const double per_state = taking / static_cast<double>(bench.iterations());
  bench.counters["us_per_state"] = per_state * 1e6;
  bench.counters["pct_core_at_speed_1"] = per_state * kStatesPerSecond * 100.0;
  bench.counters["ring_KiB_per_state"] =
      static_cast<double>(ring.bytes) / static_cast<double>(ring.entries.size()) / 1024.0;
  bench.counters["ring_MiB_for_30_s"] = static_cast<double>(ring.bytes) /
                                        static_cast<double>(ring.entries.size()) *
                                        static_cast<double>(desktop::kRewindStates) / 1048576.0;
}

void BM_RewindStepBack(benchmark::State& bench) {
  auto machine = game_machine();
  run_cycles(*machine, kWarmUpSeconds * kCyclesPerSecond);
  const std::vector<std::uint8_t> packed =
      desktop::pack_state(machine->encode_state(), desktop::CartridgeId{});
  double stepping = 0.0;
  for (auto _ : bench) {
    const double start = thread_seconds();
    const desktop::UnpackedState unpacked = desktop::unpack_state(packed, desktop::CartridgeId{});
    benchmark::DoNotOptimize(machine->restore_state(*unpacked.machine));
    const double spent = thread_seconds() - start;
    stepping += spent;
    bench.SetIterationTime(spent);
  }
  const double per_step = stepping / static_cast<double>(bench.iterations());
  bench.counters["us_per_step"] = per_step * 1e6;
  bench.counters["pct_core_while_held"] = per_step * kStepsPerSecond * 100.0;
}

BENCHMARK(BM_RewindTakeState)->UseManualTime()->Iterations(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewindStepBack)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
