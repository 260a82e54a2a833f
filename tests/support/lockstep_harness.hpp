#pragma once
// Two drivers of one machine side by side: the instruction-by-instruction
// reference (event_driven and fast_halt off) and the event-driven one. Both
// run to every frame boundary; there their whole states, working pictures,
// sound samples, battery saves and stops must be equal. On the first
// difference both go back to the last equal frame and run again to ever
// nearer targets, to name the first step boundary where they part.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/audio/stream_feed.hpp"
#include "desktop/load_save/state_file.hpp"
#include "desktop/serial/byte_channel.hpp"
#include "desktop/serial/link_port.hpp"
#include "io/gameboy.hpp"
#include "io/interfaces.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "support/memory_replay.hpp"

namespace lockstep {

inline constexpr std::uint64_t kFrameCycles = 70224;

/// Pulls every sample, left and right in turn, as the desktop sound output
/// does (a pull can end a note), and keeps them for comparing.
struct RecordingAudio {
  std::optional<desktop::StreamWave> source;
  std::vector<float> samples;
  void attach_wave(std::unique_ptr<io::Wave> wave) {
    source.emplace(desktop::StreamWave{std::move(wave), 0});
  }
  void next() {
    if (source) samples.push_back(source->pull());
  }
};

/// The cartridge and boot ROM from memory; every battery save is kept.
struct MemoryStorage {
  std::span<const std::uint8_t> boot;
  std::vector<std::uint8_t> game;
  std::vector<std::vector<std::uint8_t>> saves;

  void load_bootrom(std::span<std::uint8_t> buffer) const {
    std::copy_n(boot.begin(), std::min(boot.size(), buffer.size()), buffer.begin());
  }
  void load_rom(std::span<std::uint8_t> buffer) const {
    std::copy_n(game.begin(), std::min(game.size(), buffer.size()), buffer.begin());
  }
  std::optional<std::string> load_external_ram(std::span<std::uint8_t>) const {
    return std::string("No such file or directory");
  }
  std::optional<std::string> save_external_ram(std::span<const std::uint8_t> ram) {
    saves.emplace_back(ram.begin(), ram.end());
    return std::nullopt;
  }
  std::optional<std::string> save_state(std::span<const std::uint8_t>) const {
    return std::nullopt;
  }
  // The pair is never loaded from a file; these only let the driver be
  // compiled whole, once.
  static constexpr std::string_view state_path = "";
  bool state_exists() const { return false; }
  desktop::UnpackedState load_state() const { return {std::nullopt, "the lockstep pair keeps no state file"}; }
  std::string state_refusal(std::string_view reason) const { return std::string(reason); }
};

using Machine = io::Gameboy<std::unique_ptr<io::Serial>, RecordingAudio, MemoryStorage>;

}  // namespace lockstep

// Compiled once, in lockstep_harness.cpp, for every test that runs the pair.
extern template struct io::Gameboy<std::unique_ptr<io::Serial>, lockstep::RecordingAudio,
                                   lockstep::MemoryStorage>;

namespace lockstep {

/// Takes what a host device outside the machine state holds, and gives back
/// the way to put it back: a replay's position, a link peer's queue.
using Snapshot = std::function<std::function<void()>()>;

using test_support::MemoryReplay;

/// Where a replay stands, and the way to put it back there.
inline Snapshot snapshot_of(MemoryReplay& replay) {
  return [&replay] {
    return [&replay, at = replay.next, a = replay.action, d = replay.direction] {
      replay.next = at;
      replay.action = a;
      replay.direction = d;
    };
  };
}

/// The real link port rules (FIFO flavour) with a peer inside the test: it
/// answers each byte the machine clocks out with its complement at the next
/// update, and clocks a byte of its own in every `peer_every` cycles.
struct PeerLink final : io::Serial {
  desktop::LinkPort port;
  desktop::ByteChannel incoming{64};
  desktop::ByteChannel outgoing{64};
  io::u128 peer_every;
  io::u128 next_peer_byte;
  std::vector<std::uint8_t> sent;

  explicit PeerLink(io::u128 every = 0) : peer_every(every), next_peer_byte(every) {}
  std::uint8_t read_data() override { return port.data; }
  std::uint8_t read_control() override { return desktop::read_control(port); }
  void write_data(std::uint8_t value) override { port.data = value; }
  void write_control(std::uint8_t value) override { desktop::write_control(port, value); }
  bool update_serial(io::u128 cycles) override {
    while (const auto byte = outgoing.pop()) {
      sent.push_back(*byte);
      incoming.push(static_cast<std::uint8_t>(~*byte));
    }
    if (peer_every != 0 && cycles >= next_peer_byte) {
      incoming.push(static_cast<std::uint8_t>(next_peer_byte / peer_every));
      next_peer_byte += peer_every;
    }
    return desktop::update_link(port, desktop::LinkFlavour::Fifo, cycles, incoming, outgoing);
  }
  void close_serial() override {}

  Snapshot snapshot() {
    return [this] {
      std::vector<std::uint8_t> queued(incoming.size());
      incoming.pop(queued);
      incoming.push(queued);
      return [this, queued, at = next_peer_byte, n = sent.size(), next_transfer = port.next_transfer,
              transfer = port.transfer, awaiting = port.awaiting_reply,
              external = port.external_clock, data = port.data] {
        std::uint8_t drop[64];
        while (incoming.pop(drop) != 0) {
        }
        incoming.push(queued);
        port.next_transfer = next_transfer;
        port.transfer = transfer;
        port.awaiting_reply = awaiting;
        port.external_clock = external;
        port.data = data;
        next_peer_byte = at;
        sent.resize(n);
      };
    };
  }
};

/// One side: the machine and the devices outside its state.
struct Rig {
  std::unique_ptr<Machine> gb;
  std::vector<Snapshot> snapshots;
};

/// Builds the same machine afresh each call, devices included.
using Build = std::function<Rig()>;

struct Options {
  std::uint64_t frames = 60;
  /// Called on both sides after every single step; the run then advances one
  /// step at a time (a peer that must answer between two given steps).
  std::function<void(Machine&)> after_each_step;
};

struct Verdict {
  /// Empty while the two drivers agree; else where and how they parted.
  std::string divergence;
  std::uint64_t frames = 0;
  /// "STOP", a stop message, or empty while the machine runs.
  std::string stopped;
  /// The reference machine as the run left it, to show the case did its work.
  std::unique_ptr<Machine> reference;
};

/// The reference driver or the event-driven one, and how its run ended.
struct Side {
  Rig rig;
  std::string stopped;

  Side(Rig built, bool reference) : rig(std::move(built)) {
    if (reference) {
      rig.gb->event_driven = false;
      rig.gb->fast_halt = false;
    }
  }
  Machine& gb() { return *rig.gb; }
  RecordingAudio& audio() { return gb().state->mem.channels.audio; }

  /// Runs to the first step boundary at or past `target`. The lead is set so
  /// that skipping through a halt may go that far and no further.
  void run_to(io::u128 target, const Options& options) {
    if (!stopped.empty()) return;
    try {
      if (options.after_each_step) {
        while (stopped.empty() && gb().cycles < target) {
          if (!gb().run_to(gb().cycles + 1)) stopped = "STOP";
          options.after_each_step(gb());
        }
        return;
      }
      if (target > gb().cycles) {
        gb().time_debt = -(static_cast<double>(target - gb().cycles) - 0.5) * gb().cycle_nanos;
      }
      if (!gb().run_to(target)) stopped = "STOP";
    } catch (const logs::Stop& stop) {
      stopped = stop.what();
    }
  }
};

/// The fields worth naming when two states differ.
inline std::vector<std::pair<const char*, std::uint64_t>> named_fields(Machine& m) {
  auto& s = *m.state;
  auto& d = *s.mem.display;
  return {{"cycles", static_cast<std::uint64_t>(m.cycles)},
          {"audio_cycles", s.mem.driver.audio_cycles},
          {"halt_cycles", m.halt_cycles},
          {"pc", s.cpu.pc},
          {"sp", s.cpu.sp},
          {"af", s.cpu.af()},
          {"bc", s.cpu.bc()},
          {"de", s.cpu.de()},
          {"hl", s.cpu.hl()},
          {"dbg_cycle_counter", s.cpu.dbg_cycle_counter},
          {"div", s.mem.div},
          {"div_counter", s.div_counter},
          {"tima", s.mem.tima},
          {"tima_counter", s.tima_counter},
          {"IF", s.mem.io[0x0F]},
          {"IE", s.mem.ie},
          {"ime", s.mem.ime},
          {"halted", s.mem.halted},
          {"ly", d.ly},
          {"dots", d.dots},
          {"stat_source", d.stat_source},
          {"frames_completed", d.frames_completed}};
}

/// Which part of a state a byte offset falls in: the parts are written in
/// the order driver and processor, memory and registers, display, sound.
inline const char* state_part(Machine& m, std::size_t offset) {
  const auto size = [](auto visit) {
    state::StateWriter writer;
    visit(writer);
    return writer.bytes.size();
  };
  auto& mem = m.state->mem;
  const std::size_t whole = size([&](auto& w) { m.visit_state(w); });
  const std::size_t sound = whole - size([&](auto& w) { state::visit_sound(w, mem.channels.set); });
  const std::size_t display = sound - size([&](auto& w) { state::visit_display(w, *mem.display); });
  const std::size_t memory = whole - size([&](auto& w) { state::visit_memory(w, mem); });
  if (offset < memory) return "the driver, processor and timer counters";
  if (offset < display) return "memory and registers";
  if (offset < sound) return "the display";
  return "the sound channels";
}

inline std::string state_difference(Machine& reference, Machine& event_driven) {
  const auto want = named_fields(reference);
  const auto got = named_fields(event_driven);
  std::string out;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].second == got[i].second) continue;
    out += fmt::format(" {} {:#x}/{:#x}", want[i].first, want[i].second, got[i].second);
  }
  const auto a = reference.encode_state();
  const auto b = event_driven.encode_state();
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia != a.end() || ib != b.end()) {
    const auto offset = static_cast<std::size_t>(ia - a.begin());
    out += fmt::format(" (state bytes first differ at offset {}, in {})", offset,
                       state_part(reference, offset));
  }
  return out;
}

/// The first difference between the two sides, or nothing. The samples made
/// since the last comparison must be as many and the same; they are then dropped.
inline std::optional<std::string> difference(Side& ref, Side& evt) {
  Machine& a = ref.gb();
  Machine& b = evt.gb();
  if (ref.stopped != evt.stopped) {
    return fmt::format("stops: reference \"{}\", event-driven \"{}\"", ref.stopped, evt.stopped);
  }
  if (a.cycles != b.cycles || a.encode_state() != b.encode_state()) {
    return "state (reference/event-driven):" + state_difference(a, b);
  }
  if (*a.state->mem.display->frame != *b.state->mem.display->frame) return "the picture";
  auto& sa = ref.audio().samples;
  auto& sb = evt.audio().samples;
  if (sa.size() != sb.size()) {
    return fmt::format("sound samples made: {} by the reference, {} event-driven", sa.size(), sb.size());
  }
  // Bit for bit: a NaN is the same sample as itself.
  const auto [ia, ib] = std::mismatch(sa.begin(), sa.end(), sb.begin(), [](float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  });
  if (ia != sa.end()) {
    return fmt::format("sound sample {} from here: {} against {}", ia - sa.begin(), *ia, *ib);
  }
  sa.clear();
  sb.clear();
  if (a.load_save.saves != b.load_save.saves) {
    return fmt::format("battery saves: {} against {}", a.load_save.saves.size(),
                       b.load_save.saves.size());
  }
  return std::nullopt;
}

/// Where both sides agreed last: the machine state and the outside devices.
struct Checkpoint {
  std::vector<std::uint8_t> state;
  std::vector<std::function<void()>> restore_ref, restore_evt;
};

inline Checkpoint checkpoint(Side& ref, Side& evt) {
  Checkpoint c{ref.gb().encode_state(), {}, {}};
  for (auto& take : ref.rig.snapshots) c.restore_ref.push_back(take());
  for (auto& take : evt.rig.snapshots) c.restore_evt.push_back(take());
  return c;
}

/// Both sides back at the checkpoint, then run to `target` in one go, as the
/// frame was run; their difference there, if any.
inline std::optional<std::string> replay_to(Side& ref, Side& evt, const Checkpoint& from,
                                            io::u128 target, const Options& options) {
  for (auto [side, restore] :
       {std::pair{&ref, &from.restore_ref}, std::pair{&evt, &from.restore_evt}}) {
    if (auto refused = side->gb().restore_state(from.state)) return "state refused: " + *refused;
    for (const auto& r : *restore) r();
    side->audio().samples.clear();
    side->stopped.clear();
  }
  ref.run_to(target, options);
  evt.run_to(target, options);
  return difference(ref, evt);
}

/// The first step boundary at which the sides differ, by halving the stretch
/// from the last agreeing checkpoint to the frame boundary where they did
/// not. Each try runs the stretch in one go, so a driver that would catch up
/// at every single step still takes the same long strides it took before.
inline std::string locate(Side& ref, Side& evt, const Checkpoint& from, io::u128 until,
                          const Options& options) {
  io::u128 agree = ref.gb().cycles;
  {
    state::StateReader head{from.state, true};
    head.field(agree);
  }
  io::u128 differ = until;
  while (differ - agree > 1) {
    const io::u128 middle = agree + (differ - agree) / 2;
    (replay_to(ref, evt, from, middle, options) ? differ : agree) = middle;
  }
  const auto diff = replay_to(ref, evt, from, differ, options);
  if (!diff) return "they differ after the whole frame only";
  return fmt::format("first differ at cycle {} (pc {:#06x}): {}",
                     static_cast<std::uint64_t>(ref.gb().cycles), ref.gb().state->cpu.pc, *diff);
}

/// Runs both drivers over `options.frames` frames, or until both stop.
inline Verdict run(const Build& build, const Options& options = {}) {
  Side ref(build(), true);
  Side evt(build(), false);
  Verdict verdict;
  const bool can_locate = !options.after_each_step;
  Checkpoint last = checkpoint(ref, evt);
  for (std::uint64_t frame = 1; frame <= options.frames; ++frame) {
    const io::u128 target = frame * kFrameCycles;
    ref.run_to(target, options);
    evt.run_to(target, options);
    if (auto diff = difference(ref, evt)) {
      verdict.divergence = fmt::format("frame {} (cycle {}): {}", frame,
                                       static_cast<std::uint64_t>(ref.gb().cycles), *diff);
      if (can_locate) {
        verdict.divergence +=
            "\n  run again from the frame before: " + locate(ref, evt, last, target, options);
      }
      return verdict;
    }
    verdict.frames = frame;
    if (!ref.stopped.empty()) break;
    if (can_locate) last = checkpoint(ref, evt);
  }
  verdict.stopped = ref.stopped;
  verdict.reference = std::move(ref.rig.gb);
  return verdict;
}

/// The lockstep cases log nothing: two machines' lines would interleave.
struct QuietTest : testing::Test {
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("none");
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

}  // namespace lockstep
