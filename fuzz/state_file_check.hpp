#pragma once
// State files of any shape, loaded into a machine: each one is refused with
// its reason and changes nothing, or it is taken whole (saving the machine
// again gives the same fields back) and the machine then runs with every
// sound sample a finite number within the speaker's range.
//
// Input: one byte, then
//   even: a whole state file, header and all;
//   odd:  changes to a state of the game with a note sounding, three bytes
//         each (distance from the end of the machine's fields, 16 bits, then
//         the new byte), packed with a correct header and checksum, so the
//         fields' own checks are reached.
// The fuzz target and the test of its seeds both run check_state_file.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cartridge/images.hpp"
#include "desktop/load_save/state_file.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "fuzz_support.hpp"
#include "io/gameboy_impl.hpp"
#include "logs/stop.hpp"

namespace fuzz {

/// Pulls both samples of every sound tick and holds each to the range.
struct CheckedSpeaker {
  std::unique_ptr<io::Wave> wave;
  void attach_wave(std::unique_ptr<io::Wave> w) { wave = std::move(w); }
  void next() {
    for (const bool right : {false, true}) {
      const std::optional<float> sample = wave->next(right);
      FUZZ_CHECK(!sample || (std::isfinite(*sample) && std::fabs(*sample) <= 1.0f));
    }
  }
};

struct NoButtons final : io::Input {
  std::optional<io::u128> update_events(io::u128) override { return std::nullopt; }
  std::uint8_t get_action_gamepad_reg() override { return 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return 0x0F; }
  bool save_state() override { return false; }
};

using StateMachine =
    io::Gameboy<std::unique_ptr<io::Serial>, CheckedSpeaker, desktop::StaticRom>;

inline std::unique_ptr<StateMachine> machine_with_state_file(const std::string& path) {
  desktop::StaticRom storage("/nonexistent/vellumar.sav");
  storage.state_path = path;
  return std::make_unique<StateMachine>(std::make_unique<NoButtons>(),
                                        std::make_unique<desktop::UnconnectedSerial>(),
                                        CheckedSpeaker{}, storage, 1.0);
}

/// The game's machine about three seconds in, when the boot ROM's first tone
/// sounds on channel 1; made once.
inline const std::vector<std::uint8_t>& sounding_machine() {
  static const std::vector<std::uint8_t> fields = [] {
    auto machine = machine_with_state_file("/nonexistent/vellumar.state");
    constexpr io::u128 kToneCycle = 13'300'000;
    while (machine->cycles < kToneCycle) {
      const auto lead = static_cast<double>(kToneCycle - machine->cycles);
      machine->time_debt = -lead * machine->cycle_nanos;
      machine->run_until_next_sleep();
    }
    return machine->encode_state();
  }();
  return fields;
}

/// The state file an input stands for.
inline std::vector<std::uint8_t> state_file_of(std::span<const std::uint8_t> input) {
  if (input.empty()) return {};
  const auto rest = input.subspan(1);
  if ((input[0] & 1) == 0) return {rest.begin(), rest.end()};
  std::vector<std::uint8_t> fields = sounding_machine();
  for (std::size_t at = 0; at + 3 <= rest.size(); at += 3) {
    const std::size_t back = (rest[at] | rest[at + 1] << 8) % fields.size();
    fields[fields.size() - 1 - back] = rest[at + 2];
  }
  return desktop::pack_state(fields, desktop::cartridge_id(cartridge::game()));
}

/// About half a frame, in slices as the run loop makes them.
inline void run_briefly(StateMachine& machine) {
  constexpr int kSlices = 4;
  const double slice_nanos = 8192.0 * machine.cycle_nanos;
  try {
    for (int slice = 0; slice < kSlices; ++slice) {
      machine.time_debt = -slice_nanos;
      if (!machine.run_until_next_sleep()) return;
    }
  } catch (const logs::Stop&) {
    // A state may hold a program that ends on an opcode without an instruction.
  }
}

/// True when the state was taken, false when it was refused.
inline bool check_state_file(std::span<const std::uint8_t> input) {
  const std::vector<std::uint8_t> file = state_file_of(input);
  const MemoryFile stored(file);
  auto machine = machine_with_state_file(stored.path());
  const std::vector<std::uint8_t> before = machine->encode_state();
  if (const auto refusal = machine->load_state()) {
    FUZZ_CHECK(refusal->starts_with("Couldn't load the state from \"" + stored.path() + "\": it "));
    FUZZ_CHECK(machine->encode_state() == before);
    return false;
  }
  const desktop::UnpackedState unpacked =
      desktop::unpack_state(file, desktop::cartridge_id(cartridge::game()));
  FUZZ_CHECK(unpacked.machine && machine->encode_state() == *unpacked.machine);
  run_briefly(*machine);
  return true;
}

}  // namespace fuzz
