// Sound costs on one core. The mixer must give 131,072 samples per emulated
// second; the resampler plays 65,536 frames per second on the device thread.
#include <benchmark/benchmark.h>

#include <array>
#include <span>
#include <vector>

#include "audio/channel_set.hpp"
#include "desktop/audio/resampling_queue.hpp"

namespace {

/// All four channels sounding, with sweep, envelopes and the noise clock.
void start_all_channels(audio::ChannelSet& set) {
  set.write(0x10, 0x16);  // slow downward sweep
  set.write(0x11, 0x80);
  set.write(0x12, 0xF3);
  set.write(0x13, 0x83);
  set.write(0x14, 0x87);
  set.write(0x16, 0x40);
  set.write(0x17, 0xA0);
  set.write(0x18, 0xC1);
  set.write(0x19, 0x87);
  for (std::uint8_t reg = 0x30; reg < 0x40; ++reg) set.write(reg, static_cast<std::uint8_t>(reg * 37));
  set.write(0x1C, 0x20);
  set.write(0x1D, 0x00);
  set.write(0x1E, 0x86);
  set.write(0x21, 0xF1);
  set.write(0x22, 0x35);
  set.write(0x23, 0x80);
}

void BM_MutableWaveNext(benchmark::State& state) {
  audio::ChannelSet set;
  auto mixer = set.make_mutable_wave();
  start_all_channels(set);
  std::uint64_t samples = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    sum += *mixer->next((samples & 1) != 0);
    ++samples;
    // Restart before any length or sweep could end a note. (The state's
    // iteration count stays 0 inside the loop, so it cannot time this.)
    if ((samples & 0xFFFFF) == 0) start_all_channels(set);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / 131072.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MutableWaveNext);

/// The driver's way: one batch per run of instructions, about a display line
/// (14.25 ticks) each, starting on either side. The notes restart once per
/// emulated second, so envelopes spend part of the time ramping.
void BM_MutableWaveBatches(benchmark::State& state) {
  audio::ChannelSet set;
  auto mixer = set.make_mutable_wave();
  start_all_channels(set);
  constexpr std::array<std::size_t, 4> kBatches = {14, 14, 15, 14};
  std::array<float, 16> out{};
  std::uint64_t samples = 0;
  std::size_t batch = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    const std::size_t length = kBatches[batch];
    batch = (batch + 1) % kBatches.size();
    mixer->next_samples(std::span(out).first(length), (samples & 1) != 0);
    sum += out[0];
    samples += length;
    if (samples % 131072 < length) start_all_channels(set);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MutableWaveBatches);

void BM_ResampleOneSecond(benchmark::State& state) {
  desktop::ResamplingQueue queue(48000, 2048);
  desktop::StreamBuffer block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i & 4) ? 0.1f : -0.1f;
  std::vector<float> out(2 * 2048);
  for (auto _ : state) {
    for (int b = 0; b < 8192; ++b) queue.append(block);
    while (queue.length() > 0) queue.render(out.data(), 2048);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
