#pragma once
// The I/O register page FF00-FF7F. Every write is also stored in `io`;
// registers without a read behaviour of their own read back from there and
// log that they are not implemented.

#include "state/memory.hpp"

namespace state {

namespace io_reg {
inline constexpr std::uint8_t kJoypad = 0x00;
inline constexpr std::uint8_t kSerialData = 0x01;
inline constexpr std::uint8_t kSerialControl = 0x02;
inline constexpr std::uint8_t kDiv = 0x04;
inline constexpr std::uint8_t kTima = 0x05;
inline constexpr std::uint8_t kTma = 0x06;
inline constexpr std::uint8_t kTac = 0x07;
inline constexpr std::uint8_t kInterruptFlags = 0x0F;
inline constexpr std::uint8_t kLcdStatus = 0x41;
inline constexpr std::uint8_t kDma = 0x46;
inline constexpr std::uint8_t kVramBank = 0x4F;
inline constexpr std::uint8_t kBootRomLatch = 0x50;

/// FF40-FF45 and FF47-FF4B belong to the display.
inline constexpr bool is_lcd_register(std::uint8_t reg) {
  return reg >= 0x40 && reg <= 0x4B && reg != kDma;
}
}  // namespace io_reg

template <class S, class A>
std::uint8_t Memory<S, A>::r_io(std::uint8_t reg) {
  using namespace io_reg;
  if (reg == kJoypad) {
    return joypad_select_action ? static_cast<std::uint8_t>(0xD0 | (joypad >> 4))
                                : static_cast<std::uint8_t>(0xE0 | (joypad & 0x0F));
  }
  if (reg == kSerialData) return io::device(serial).read_data();
  if (reg == kSerialControl) return io::device(serial).read_control();
  if (reg == kDiv) return div;
  if (reg == kInterruptFlags) return io[kInterruptFlags];
  if (is_lcd_register(reg)) {
    // The mode bits come from the dot count.
    if (reg == kLcdStatus) catch_up_devices();
    return display->read_register(reg);
  }
  if (reg == kBootRomLatch) return boot_rom_mapped ? 0xFE : 0xFF;
  logs::log(logs::LogLevel::Debug, "Reading from 0xff{:02x} not implemented yet", reg);
  return io[reg];
}

template <class S, class A>
void Memory<S, A>::w_io(std::uint8_t reg, std::uint8_t value) {
  using namespace io_reg;
  // The devices see the write from where they stand after the last step, and
  // the step's end runs every device update: the write may start a note,
  // move the next timer or display event, or raise an interrupt.
  catch_up_devices();
  driver.needs_full_step = true;
  if (reg == kJoypad) {
    joypad_select_action = (value & 0x20) == 0;
  } else if (reg == kSerialData) {
    io::device(serial).write_data(value);
    driver.serial_activity = SerialActivity::Changed;
  } else if (reg == kSerialControl) {
    io::device(serial).write_control(value);
    driver.serial_activity = SerialActivity::Changed;
  } else if (reg == kDiv) {
    div = 0;
  } else if (reg == kTima) {
    tima = value;
  } else if (reg == kTma) {
    tma = value;
  } else if (reg == kTac) {
    timer_enabled = (value & 0x04) != 0;
    tac_clock = value & 0x03;
  } else if (reg >= 0x10 && reg <= 0x3F) {
    channels.write(reg, value);
  } else if (reg == kDma) {
    oam_dma(value);
  } else if (reg == kVramBank) {
    display->vram_bank = value & 1;
  } else if (reg == kBootRomLatch) {
    if (value & 1) boot_rom_mapped = false;
  } else if (is_lcd_register(reg)) {
    display->write_register(reg, value);
  }
  io[reg] = value;
}

template <class S, class A>
void Memory<S, A>::oam_dma(std::uint8_t page) {
  if (page >= 0xE0) return;
  const std::uint16_t source = static_cast<std::uint16_t>(page << 8);
  for (std::uint16_t i = 0; i < 160; ++i) {
    w(static_cast<std::uint16_t>(0xFE00 + i), r(static_cast<std::uint16_t>(source + i)));
  }
}

}  // namespace state
