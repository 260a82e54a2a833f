// The whole machine, driver included, running random cartridge bytes for a
// bounded number of cycles: processor, memory map and banking, I/O registers,
// timers, interrupts, display, sound synthesis, the link port with a peer
// that answers, the joypad and the battery-save path. A stop (an opcode
// without an instruction, RET to 0x0000) is an expected end of a run.
//
// Input: one byte that seeds the joypad, then the cartridge image from 0x0000;
// execution starts at 0x0100 with the boot ROM unmapped, as with --skip-bootrom.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "desktop/serial/byte_channel.hpp"
#include "desktop/serial/link_port.hpp"
#include "fuzz_support.hpp"
#include "io/gameboy_impl.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "state/memory.hpp"

namespace {

/// About two frames, run in slices like the real loop: long enough to draw
/// and sound, short enough for a fuzzer to try many cartridges.
constexpr std::uint64_t kCycleBudget = 1u << 17;
constexpr int kSlices = 8;

/// A joypad whose buttons change at every poll, from a seed in the input.
struct ScriptedJoypad final : io::Input {
  std::uint32_t state;
  explicit ScriptedJoypad(std::uint8_t seed) : state(seed * 2654435761u + 1) {}
  std::optional<io::u128> update_events(io::u128) override {
    state = state * 1664525u + 1013904223u;
    return std::nullopt;
  }
  std::uint8_t get_action_gamepad_reg() override { return (state >> 24) & 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return (state >> 16) & 0x0F; }
  bool save_state() override { return false; }
};

/// The real link port with a peer on the other end that answers every byte
/// with its complement and sometimes starts a transfer of its own.
struct AnsweringLink final : io::Serial {
  desktop::LinkPort port;
  desktop::ByteChannel incoming{64};
  desktop::ByteChannel outgoing{64};
  std::uint64_t updates = 0;

  std::uint8_t read_data() override { return port.data; }
  std::uint8_t read_control() override { return desktop::read_control(port); }
  void write_data(std::uint8_t value) override { port.data = value; }
  void write_control(std::uint8_t value) override { desktop::write_control(port, value); }
  bool update_serial(io::u128 cycles) override {
    if (const auto sent = outgoing.pop()) incoming.push(static_cast<std::uint8_t>(~*sent));
    if (++updates % 50000 == 0) incoming.push(static_cast<std::uint8_t>(updates >> 8));
    return desktop::update_link(port, desktop::LinkFlavour::Tcp, cycles, incoming, outgoing);
  }
  void close_serial() override {}
};

/// Pulls both samples of every frame, as the real output does.
struct PullingAudio {
  std::unique_ptr<io::Wave> wave;
  void attach_wave(std::unique_ptr<io::Wave> w) { wave = std::move(w); }
  void next() {
    for (bool right : {false, true}) {
      const std::optional<float> sample = wave->next(right);
      FUZZ_CHECK(!sample || std::isfinite(*sample));
    }
  }
};

/// Storage that holds the cartridge in memory and keeps saves in memory.
struct MemoryStorage {
  std::span<const std::uint8_t> game;
  int saves = 0;

  void load_bootrom(std::span<std::uint8_t>) const {}
  void load_rom(std::span<std::uint8_t> buffer) const {
    std::copy_n(game.begin(), std::min(game.size(), buffer.size()), buffer.begin());
  }
  std::optional<std::string> load_external_ram(std::span<std::uint8_t>) const {
    return std::string("No such file or directory");
  }
  std::optional<std::string> save_external_ram(std::span<const std::uint8_t> ram) {
    FUZZ_CHECK(ram.size() == state::kExternalRamSize);
    ++saves;
    return std::nullopt;
  }
  std::optional<std::string> save_state(std::span<const std::uint8_t>) const { return std::nullopt; }
};

using Machine = io::Gameboy<std::unique_ptr<io::Serial>, PullingAudio, MemoryStorage>;

void run_slices(Machine& gameboy) {
  const double slice_nanos = static_cast<double>(kCycleBudget / kSlices) * gameboy.cycle_nanos;
  for (int slice = 0; slice < kSlices; ++slice) {
    // The driver runs until the debt turns positive: exactly one slice of cycles.
    gameboy.time_debt = -slice_nanos;
    if (!gameboy.run_until_next_sleep()) return;
    gameboy.state->mem.display->ready_frame.reset();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logs::set_log_level("none");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in{{data, size}};
  const std::uint8_t seed = in.byte();
  MemoryStorage storage{in.rest};
  Machine gameboy(std::make_unique<ScriptedJoypad>(seed), std::make_unique<AnsweringLink>(),
                  PullingAudio{}, storage, 1.0);
  gameboy.state->skip_bootrom();
  try {
    run_slices(gameboy);
  } catch (const logs::Stop&) {
    // An undefined opcode or a return to 0x0000: the run ends, as in the program.
  }
  // Each slice ends within one instruction (at most 24 cycles) of its share.
  FUZZ_CHECK(gameboy.cycles <= kCycleBudget + kSlices * 24);
  return 0;
}
