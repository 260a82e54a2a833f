#pragma once
// Developer runner's link port: no peer, but every byte the cartridge sends
// as clock master is printed to standard output and the transfer completes at
// once with 0xFF received, as with an open cable. Test cartridges report
// their results this way.

#include <unistd.h>

#include "io/interfaces.hpp"

namespace desktop {

struct SerialLog final : io::Serial {
  std::uint8_t data = 0;
  std::uint8_t control = 0;
  bool pending_interrupt = false;

  std::uint8_t read_data() override { return data; }
  std::uint8_t read_control() override { return control; }
  void write_data(std::uint8_t value) override { data = value; }
  void write_control(std::uint8_t value) override {
    control = value;
    if ((value & 0x81) != 0x81) return;
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, &data, 1);
    data = 0xFF;
    control &= 0x7F;
    pending_interrupt = true;
  }
  bool update_serial(io::u128) override {
    const bool fire = pending_interrupt;
    pending_interrupt = false;
    return fire;
  }
  void close_serial() override {}
  bool idle() const override { return !pending_interrupt; }
};

}  // namespace desktop
