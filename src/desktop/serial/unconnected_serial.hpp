#pragma once
// The link port with no cable plugged in.

#include "io/interfaces.hpp"

namespace desktop {

struct UnconnectedSerial final : io::Serial {
  std::uint8_t read_data() override { return 0xFF; }
  std::uint8_t read_control() override { return 0x00; }
  void write_data(std::uint8_t) override {}
  void write_control(std::uint8_t) override {}
  bool update_serial(io::u128) override { return false; }
  void close_serial() override {}
  bool idle() const override { return true; }
};

}  // namespace desktop
