#pragma once
// Plain devices for driving the core in tests without any host.

#include <cstdint>
#include <memory>
#include <vector>

#include "io/interfaces.hpp"
#include "io/types.hpp"
#include "opcodes/opcodes.hpp"
#include "state/gb_state.hpp"

namespace test_support {

/// A link port that records what the machine does with it.
struct TestSerial {
  std::uint8_t data = 0xFF;
  std::uint8_t control = 0;
  bool request_interrupt = false;
  int close_calls = 0;
  int update_calls = 0;
  std::uint8_t read_data() { return data; }
  std::uint8_t read_control() { return control; }
  void write_data(std::uint8_t value) { data = value; }
  void write_control(std::uint8_t value) { control = value; }
  bool update_serial(io::u128) {
    ++update_calls;
    return request_interrupt;
  }
  void close_serial() { ++close_calls; }
  bool idle() const { return !request_interrupt; }
};

/// A sound output that counts its ticks and keeps the sample source.
struct TestAudio {
  std::unique_ptr<io::Wave> wave;
  std::uint64_t ticks = 0;
  void attach_wave(std::unique_ptr<io::Wave> w) { wave = std::move(w); }
  void next() { ++ticks; }
};

using TestState = state::GBState<TestSerial, TestAudio>;

}  // namespace test_support

// The instruction set for the test devices, compiled once (test_devices.cpp)
// for all the tests that step a machine.
extern template std::uint64_t opcodes::exec_opcode(test_support::TestState& gb);

namespace test_support {

/// A machine with the boot ROM unmapped and the given bytes at `at`, placed in
/// work RAM or the cartridge ROM buffer, with pc pointing at them.
std::unique_ptr<TestState> machine_with_program(const std::vector<std::uint8_t>& program,
                                                std::uint16_t at = 0xC000);

}  // namespace test_support
