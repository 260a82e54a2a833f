#pragma once
// The 16-bit address space and the owner of everything mapped into it: the
// cartridge with its reduced MBC1 (7-bit ROM bank, 2-bit RAM bank, RAM enable,
// no banking mode), the boot-ROM overlay, work, high and cartridge RAM, the
// display, the sound channels, the serial port and the small registers of the
// interrupt, timer and joypad logic. E000-FDFF is deliberately not a mirror.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "audio/channels.hpp"
#include "display/display.hpp"
#include "io/device.hpp"
#include "logs/logs.hpp"

namespace state {

inline constexpr std::size_t kBootRomSize = 2304;
inline constexpr std::size_t kRomSize = 2 * 1024 * 1024;
inline constexpr std::size_t kExternalRamSize = 32 * 1024;
/// The sound output takes one tick every 32 clock cycles.
inline constexpr std::uint64_t kCyclesPerSoundTick = 32;

/// The driver's bookkeeping, kept beside the memory map because instructions
/// leave marks in it: the clock the devices see, how far the display and the
/// sound have been brought up to it, and what the end of a step must do.
struct DriverBooks {
  /// Whether the link port needs its per-instruction update. A port that says
  /// it is idle stays so until a register write, and the update is a virtual
  /// call on the hottest path, so it is skipped meanwhile.
  enum class SerialActivity : std::uint8_t { Changed, Busy, Quiet };
  SerialActivity serial_activity = SerialActivity::Changed;
  /// Set during an instruction by anything the devices or the interrupt
  /// check must see at the end of that step: an I/O or IE write, a change of
  /// IME, HALT, STOP. Steps without it only add their cycles, so the driver
  /// lets the devices catch up at their next event.
  bool needs_full_step = false;
  /// The driver's cycle count as the devices see it, and the count the
  /// display's dots and the sound's ticks were last brought up to. Between
  /// two events the driver only adds to `clock`; catch_up_devices settles the
  /// difference, which by then is nothing but dots and ticks.
  std::uint64_t clock = 0;
  std::uint64_t devices_clock = 0;
  /// Cycles towards the next sound tick; always below kCyclesPerSoundTick.
  std::uint64_t audio_cycles = 0;
};

template <class S, class A>
struct Memory {
  S serial;
  std::unique_ptr<std::array<std::uint8_t, kBootRomSize>> boot_rom =
      std::make_unique<std::array<std::uint8_t, kBootRomSize>>();
  std::unique_ptr<std::array<std::uint8_t, kRomSize>> rom =
      std::make_unique<std::array<std::uint8_t, kRomSize>>();
  std::unique_ptr<std::array<std::uint8_t, 0x1000>> wram0 =
      std::make_unique<std::array<std::uint8_t, 0x1000>>();
  std::unique_ptr<std::array<std::uint8_t, 0x1000>> wram1 =
      std::make_unique<std::array<std::uint8_t, 0x1000>>();
  std::unique_ptr<std::array<std::uint8_t, kExternalRamSize>> external_ram =
      std::make_unique<std::array<std::uint8_t, kExternalRamSize>>();
  std::array<std::uint8_t, 128> io{};
  std::array<std::uint8_t, 127> hram{};
  std::unique_ptr<display::Display> display = std::make_unique<display::Display>();
  audio::Channels<A> channels;
  std::uint8_t rom_bank = 1;
  std::uint8_t ram_bank = 0;
  bool ram_enabled = false;
  /// Set whenever the game enables the cartridge RAM; the driver clears it at
  /// each slice start, so a write made between two slice starts is still saved.
  bool ram_enable_seen = false;
  bool boot_rom_mapped = true;
  std::uint8_t ie = 0;
  bool ime = false;
  bool halted = false;
  std::uint8_t div = 0;
  std::uint8_t tima = 0;
  std::uint8_t tma = 0;
  std::uint8_t tac_clock = 0;
  bool timer_enabled = false;
  std::uint8_t joypad = 0;
  bool joypad_select_action = false;
  using SerialActivity = DriverBooks::SerialActivity;
  DriverBooks driver;

  Memory(S serial_device, A audio_device)
      : serial(std::move(serial_device)), channels(std::move(audio_device)) {
    display->cls();
  }

  /// Most reads are of the cartridge ROM, work RAM or high RAM: those are
  /// looked up here, inline at every fetch; the rest go through read_mapped.
  [[gnu::always_inline]] std::uint8_t r(std::uint16_t addr) {
    if (addr < 0x4000) {
      if (!boot_rom_mapped) [[likely]] return (*rom)[addr];
    } else if (addr < 0x8000) {
      return (*rom)[rom_bank * 0x4000u + (addr - 0x4000u)];
    } else if (addr >= 0xC000 && addr < 0xE000) {
      return (addr < 0xD000 ? *wram0 : *wram1)[addr & 0x0FFFu];
    } else if (addr >= 0xFF80 && addr < 0xFFFF) {
      return hram[addr - 0xFF80u];
    }
    return read_mapped(addr);
  }
  void w(std::uint16_t addr, std::uint8_t value);

  /// The I/O register page FF00-FF7F; `reg` is the address minus 0xFF00.
  std::uint8_t r_io(std::uint8_t reg);
  void w_io(std::uint8_t reg, std::uint8_t value);

  std::uint8_t& if_register() { return io[0x0F]; }
  void set_ime(bool on) {
    ime = on;
    driver.needs_full_step = true;
  }
  void halt() {
    halted = true;
    driver.needs_full_step = true;
  }

  /// Brings the display's dots and the sound's ticks up to `driver.clock`. The
  /// driver guarantees that no line ends in between, and a sound tick only
  /// pulls a sample from the channels as they are.
  void catch_up_devices() {
    const std::uint64_t lag = driver.clock - driver.devices_clock;
    if (lag == 0) return;
    driver.devices_clock = driver.clock;
    display->dots += lag;
    driver.audio_cycles += lag;
    advance_sound(driver.audio_cycles / kCyclesPerSoundTick);
    driver.audio_cycles %= kCyclesPerSoundTick;
  }

  void advance_sound(std::uint64_t ticks) {
    auto& audio = io::device(channels.audio);
    if constexpr (requires { audio.advance(ticks); }) {
      audio.advance(ticks);
    } else {
      for (; ticks > 0; --ticks) audio.next();
    }
  }

 private:
  /// Every address, the boot ROM overlay and the devices included.
  [[gnu::noinline]] std::uint8_t read_mapped(std::uint16_t addr);
  void write_display(std::uint16_t addr, std::uint8_t value);
  void oam_dma(std::uint8_t page);
};

template <class S, class A>
std::uint8_t Memory<S, A>::read_mapped(std::uint16_t addr) {
  if (addr < 0x4000) {
    const bool overlay = boot_rom_mapped && (addr < 0x100 || (addr >= 0x200 && addr < 0x900));
    return overlay ? (*boot_rom)[addr] : (*rom)[addr];
  }
  if (addr < 0x8000) return (*rom)[rom_bank * 0x4000u + (addr - 0x4000u)];
  if (addr < 0xA000) return display->r(addr & 0x7FFF);
  if (addr < 0xC000) {
    if (!ram_enabled) return 0xFF;
    return (*external_ram)[ram_bank * 0x2000u + (addr - 0xA000u)];
  }
  if (addr < 0xD000) return (*wram0)[addr - 0xC000u];
  if (addr < 0xE000) return (*wram1)[addr - 0xD000u];
  if (addr >= 0xFE00 && addr < 0xFEA0) return display->r(addr & 0x7FFF);
  if (addr >= 0xFF00 && addr < 0xFF80) return r_io(static_cast<std::uint8_t>(addr - 0xFF00));
  if (addr >= 0xFF80 && addr < 0xFFFF) return hram[addr - 0xFF80u];
  if (addr == 0xFFFF) return ie;
  logs::log(logs::LogLevel::Debug, "Trying to read at address 0x{:04x} which is unimplemented",
            addr);
  return 0;
}

template <class S, class A>
void Memory<S, A>::w(std::uint16_t addr, std::uint8_t value) {
  // Work RAM and high RAM first: most writes go there.
  if (addr >= 0xC000 && addr < 0xE000) {
    (addr < 0xD000 ? *wram0 : *wram1)[addr & 0x0FFFu] = value;
  } else if (addr >= 0xFF80 && addr < 0xFFFF) {
    hram[addr - 0xFF80u] = value;
  } else if (addr < 0x2000) {
    ram_enabled = value == 0x0A;
    ram_enable_seen = ram_enable_seen || ram_enabled;
  } else if (addr < 0x4000) {
    rom_bank = value == 0 ? 1 : (value & 0x7F);
  } else if (addr < 0x6000) {
    ram_bank = value & 0x03;
  } else if (addr >= 0x8000 && addr < 0xA000) {
    write_display(addr, value);
  } else if (addr >= 0xA000 && addr < 0xC000) {
    (*external_ram)[ram_bank * 0x2000u + (addr - 0xA000u)] = value;
  } else if (addr >= 0xFE00 && addr < 0xFEA0) {
    write_display(addr, value);
  } else if (addr >= 0xFF00 && addr < 0xFF80) {
    w_io(static_cast<std::uint8_t>(addr - 0xFF00), value);
  } else if (addr == 0xFFFF) {
    ie = value;
    driver.needs_full_step = true;
  } else {
    logs::log(logs::LogLevel::Debug,
              "Trying to write at address 0x{:04x} which is unimplemented (value: {:02x})", addr,
              value);
  }
}

template <class S, class A>
void Memory<S, A>::write_display(std::uint16_t addr, std::uint8_t value) {
  if (logs::enabled(logs::LogLevel::Debug)) {
    catch_up_devices();
    if (display->drawing()) {
      logs::log(logs::LogLevel::Debug,
                "Write to VRAM outside of HBLANK/VBLANK: (${:04x}) = ${:02x}", addr, value);
    }
  }
  display->w(addr & 0x7FFF, value);
}

}  // namespace state

#include "mmio/io_registers.hpp"
