// The line renderer alone: one whole frame (144 drawn lines plus the vertical
// blank) per iteration, on a busy scene and on a plain one; the time shown
// is per frame.
#include <benchmark/benchmark.h>

#include <random>

#include "display/display.hpp"

namespace {

/// Random video memory and objects, window on, scrolled by a non-multiple of 8.
void busy_scene(display::Display& d) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : d.tile_data) b = static_cast<std::uint8_t>(byte(random));
  for (auto& b : d.tile_maps) b = static_cast<std::uint8_t>(byte(random));
  for (auto& b : d.tile_attributes) b = static_cast<std::uint8_t>(byte(random) & 0x08);
  for (unsigned n = 0; n < 40; ++n) {
    d.oam[4 * n] = static_cast<std::uint8_t>(16 + byte(random) % 144);
    d.oam[4 * n + 1] = static_cast<std::uint8_t>(8 + byte(random) % 160);
    d.oam[4 * n + 2] = static_cast<std::uint8_t>(byte(random));
    d.oam[4 * n + 3] = static_cast<std::uint8_t>(byte(random) & 0xF0);
  }
  d.lcdc = 0xF7;  // LCD, window, unsigned tiles, tall objects
  d.scx = 13;
  d.scy = 200;
  d.wx = 87;
  d.wy = 60;
  d.bgp = 0xE4;
  d.obp0 = 0xD2;
  d.obp1 = 0x1B;
}

/// Background only, no window and no objects: the game's quiet screens.
void plain_scene(display::Display& d) {
  busy_scene(d);
  d.lcdc = 0x91;
  d.scx = 0;
}

void run_frames(benchmark::State& bench, void (*scene)(display::Display&)) {
  display::Display d;
  d.cls();
  scene(d);
  for (auto _ : bench) {
    for (unsigned line = 0; line < display::kLinesPerFrame; ++line) {
      d.update_display(display::kDotsPerLine);
    }
    benchmark::DoNotOptimize(d.frame->data());
  }
}

BENCHMARK_CAPTURE(run_frames, busy_scene, &busy_scene)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, plain_scene, &plain_scene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
