// What rewinding costs: the game's own machine, playing its attract mode,
// records every frame as the program does (its picture, and a packed state
// every 10 frames). The figures are the time the recording takes per frame of
// play and as a share of one core at speed 1, the ring's size once it holds
// 30 (and 60, the longest the settings allow) seconds, and, with the key
// held, the time per step back (one a frame) and the pictures shown for each
// second of play gone back.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>

#include "desktop/audio/headless_audio.hpp"
#include "desktop/load_save/state_file.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/rewind/rewinder.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "main/desktop_gameboy.hpp"

namespace {

constexpr double kCyclesPerSecond = 4194304.0;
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

using Rewinder = desktop::Rewinder<Machine>;

/// One frame of play and the rewinder's turn after it, as the run loop takes them.
double play_frame(Machine& machine, Rewinder& rewinder) {
  const std::uint64_t frames_before = machine.state->mem.display->frames_completed;
  run_cycles(machine, static_cast<double>(display::kCyclesPerFrame));
  const double start = thread_seconds();
  rewinder.after_slice(machine, frames_before);
  return thread_seconds() - start;
}

std::unique_ptr<Machine> recording_machine() {
  auto machine = game_machine();
  machine->state->mem.display->completed_frame = std::make_unique<io::Frame>();
  run_cycles(*machine, kWarmUpSeconds * kCyclesPerSecond);
  return machine;
}

/// Every frame of `seconds` of play recorded; the ring's size at the end.
void BM_RewindRecord(benchmark::State& bench, int seconds) {
  auto machine = recording_machine();
  Rewinder rewinder;
  rewinder.ring.keep_seconds(seconds);
  double recording = 0.0;
  for (auto _ : bench) {
    const double spent = play_frame(*machine, rewinder);
    recording += spent;
    bench.SetIterationTime(spent);
  }
  const double per_frame = recording / static_cast<double>(bench.iterations());
  bench.counters["us_per_frame"] = per_frame * 1e6;
  bench.counters["pct_core_at_speed_1"] = per_frame * 60.0 * 100.0;
  bench.counters["ring_MiB"] = static_cast<double>(rewinder.ring.bytes) / 1048576.0;
  bench.counters["states"] = static_cast<double>(rewinder.ring.states.size());
  bench.counters["pictures"] = static_cast<double>(rewinder.ring.pictures.size());
}

/// Holding the key after 10 seconds of play, a step every frame of wall-clock
/// time: what a step costs, and how many pictures each second of play gives.
void BM_RewindStepBack(benchmark::State& bench) {
  auto machine = recording_machine();
  Rewinder rewinder;
  for (int frame = 0; frame < 600; ++frame) play_frame(*machine, rewinder);
  auto now = std::chrono::steady_clock::time_point{};
  const std::size_t pictures_before = rewinder.ring.pictures.size();
  double stepping = 0.0;
  std::uint64_t shown = 0;
  for (auto _ : bench) {
    const double start = thread_seconds();
    rewinder.hold(*machine, now);
    const double spent = thread_seconds() - start;
    now += desktop::kRewindStepTime;
    shown += machine->take_frame() ? 1 : 0;
    stepping += spent;
    bench.SetIterationTime(spent);
  }
  const double per_step = stepping / static_cast<double>(bench.iterations());
  const double seconds_back =
      static_cast<double>(pictures_before - rewinder.ring.pictures.size()) / 60.0;
  bench.counters["us_per_step"] = per_step * 1e6;
  bench.counters["pct_core_while_held"] = per_step * 60.0 * 100.0;
  bench.counters["pictures_per_s_of_play"] = static_cast<double>(shown) / seconds_back;
  bench.counters["pictures_per_s_shown"] = 60.0;
}

BENCHMARK_CAPTURE(BM_RewindRecord, 30_s, 30)
    ->UseManualTime()->Iterations(1800)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RewindRecord, 60_s, 60)
    ->UseManualTime()->Iterations(3600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewindStepBack)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
