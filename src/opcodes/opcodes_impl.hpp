#pragma once
// Fetch, decode and execute of one instruction. The opcode is split into
// x (bits 7-6), y (5-3), z (2-0), p = y >> 1 and q = y & 1; x picks one of four
// blocks and z, y, p, q pick the operand, pair, condition and operation from
// the small tables in operands.hpp and alu.hpp. That decode is done at compile
// time: each opcode gets its own function, reached through a 256-entry table
// (measured faster than the run-time split and than one big switch). Cycle
// counts come from cycles.hpp only. Interrupts are not looked at here: the
// driver dispatches them between steps.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "opcodes/alu.hpp"
#include "opcodes/cb_prefixed.hpp"
#include "opcodes/cycles.hpp"
#include "opcodes/opcodes.hpp"
#include "opcodes/operands.hpp"

namespace opcodes {

/// RET: pops pc. A return to 0x0000 means the program has run off its stack,
/// so it stops; SP stays advanced and pc is left where it was.
template <class S, class A>
void ret(state::GBState<S, A>& gb) {
  const std::uint16_t target = pop16(gb);
  if (target == 0x0000) {
    if (logs::enabled(logs::LogLevel::Debug)) {
      logs::log(logs::LogLevel::Debug, std::string_view("CPU: " + gb.cpu.debug_text()));
    }
    logs::stop("RET to start");
  }
  gb.cpu.pc = target;
}

namespace detail {

struct Fields {
  unsigned x, y, z, p, q;
};

[[gnu::always_inline]] constexpr Fields decode(std::uint8_t opcode) {
  const unsigned y = (opcode >> 3) & 7;
  return {static_cast<unsigned>(opcode >> 6), y, opcode & 7u, y >> 1, y & 1};
}

[[noreturn]] inline void not_implemented() { logs::stop("not implemented"); }

inline std::uint16_t add_signed(std::uint16_t base, std::int8_t offset) {
  return static_cast<std::uint16_t>(base + offset);
}

/// JR and JR cc: the offset is read either way and counts from the next opcode.
template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t jump_relative(state::GBState<S, A>& gb,
                                                          std::uint8_t opcode, bool taken) {
  const std::int8_t offset = fetch_signed(gb);
  if (taken) gb.cpu.pc = add_signed(gb.cpu.pc, offset);
  return branch_cycles(opcode, taken);
}

template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t jump_absolute(state::GBState<S, A>& gb,
                                                          std::uint8_t opcode, bool taken) {
  const std::uint16_t target = fetch16(gb);
  if (taken) gb.cpu.pc = target;
  return branch_cycles(opcode, taken);
}

template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t call(state::GBState<S, A>& gb, std::uint8_t opcode,
                                                 bool taken) {
  const std::uint16_t target = fetch16(gb);
  if (taken) {
    push16(gb, gb.cpu.pc);
    gb.cpu.pc = target;
  }
  return branch_cycles(opcode, taken);
}

/// Logs the registers and restarts the cycle count between two dumps.
template <class S, class A>
std::uint64_t register_dump(state::GBState<S, A>& gb) {
  if (logs::enabled(logs::LogLevel::Debug)) {
    logs::log(logs::LogLevel::Debug, std::string_view(gb.cpu.dump_line()));
  }
  gb.cpu.dbg_cycle_counter = 0;
  return 0;
}

// ---- x = 0 ----

/// z = 0: NOP, LD (nn),SP, STOP, JR e, JR cc,e.
template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_control_relative(state::GBState<S, A>& gb,
                                                                  std::uint8_t opcode, unsigned y) {
  switch (y) {
    case 0: break;
    case 1: {
      const std::uint16_t addr = fetch16(gb);
      gb.mem.w(addr, static_cast<std::uint8_t>(gb.cpu.sp));
      gb.mem.w(static_cast<std::uint16_t>(addr + 1), static_cast<std::uint8_t>(gb.cpu.sp >> 8));
      break;
    }
    // One byte long: the byte after STOP is not consumed.
    case 2: gb.stop(); break;
    case 3: return jump_relative(gb, opcode, true);
    default: return jump_relative(gb, opcode, condition_holds(gb.cpu, y));
  }
  return kCycles[opcode];
}

/// z = 2: LD (BC),A  LD (DE),A  LD (HL+),A  LD (HL-),A and the loads back into A.
template <class S, class A>
[[gnu::always_inline]] inline void load_indirect(state::GBState<S, A>& gb, const Fields& f) {
  auto& cpu = gb.cpu;
  const std::uint16_t addr = f.p < 2 ? cpu.pair(kPairByP[f.p]) : cpu.hl();
  if (f.q == 0) {
    gb.mem.w(addr, cpu.r[state::A]);
  } else {
    cpu.r[state::A] = gb.mem.r(addr);
  }
  if (f.p == 2) cpu.set_pair(state::H, static_cast<std::uint16_t>(addr + 1));
  if (f.p == 3) cpu.set_pair(state::H, static_cast<std::uint16_t>(addr - 1));
}

/// z = 4 and 5: INC r and DEC r. For (HL) Z and H come from two reads made
/// after the write, so ROM or an I/O register that keeps another value gives
/// the flags of what it reads back.
template <class S, class A>
[[gnu::always_inline]] inline void inc_dec_operand(state::GBState<S, A>& gb, unsigned index,
                                                   bool decrement) {
  const auto result =
      static_cast<std::uint8_t>(read_operand(gb, index) + (decrement ? 0xFF : 0x01));
  write_operand(gb, index, result);
  std::uint8_t z_source = result;
  std::uint8_t h_source = result;
  if (index == kAtHl) {
    z_source = gb.mem.r(gb.cpu.hl());
    h_source = gb.mem.r(gb.cpu.hl());
  }
  if (decrement) {
    set_dec_flags(gb.cpu, z_source, h_source);
  } else {
    set_inc_flags(gb.cpu, z_source, h_source);
  }
}

/// z = 7: RLCA RRCA RLA RRA (the prefixed rotates applied to A), DAA CPL SCF CCF.
[[gnu::always_inline]] inline void accumulator_op(state::CPU& cpu, unsigned y) {
  if (y < 4) {
    cpu.r[state::A] = kShiftOps[y](cpu, cpu.r[state::A]);
    return;
  }
  switch (y) {
    case 4: daa(cpu); break;
    case 5: cpl(cpu); break;
    case 6: scf(cpu); break;
    default: ccf(cpu); break;
  }
}

template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_block0(state::GBState<S, A>& gb,
                                                        std::uint8_t opcode) {
  const Fields f = decode(opcode);
  auto& cpu = gb.cpu;
  switch (f.z) {
    case 0: return exec_control_relative(gb, opcode, f.y);
    case 1:
      if (f.q == 0) {
        write_pair(cpu, f.p, fetch16(gb));
      } else {
        add_hl(cpu, read_pair(cpu, f.p));
      }
      break;
    case 2: load_indirect(gb, f); break;
    case 3:
      write_pair(cpu, f.p, static_cast<std::uint16_t>(read_pair(cpu, f.p) + (f.q ? 0xFFFF : 1)));
      break;
    case 4: inc_dec_operand(gb, f.y, false); break;
    case 5: inc_dec_operand(gb, f.y, true); break;
    case 6: write_operand(gb, f.y, fetch8(gb)); break;
    default: accumulator_op(cpu, f.y); break;
  }
  return kCycles[opcode];
}

// ---- x = 1 and x = 2 ----

template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_load_or_halt(state::GBState<S, A>& gb,
                                                              std::uint8_t opcode) {
  const Fields f = decode(opcode);
  // LD (HL),(HL) would be 0x76; that encoding is HALT. pc already points past
  // it, so the next byte is fetched once, after the wake-up.
  if (f.y == kAtHl && f.z == kAtHl) {
    gb.mem.halt();
  } else {
    write_operand(gb, f.y, read_operand(gb, f.z));
  }
  return kCycles[opcode];
}

template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_alu(state::GBState<S, A>& gb,
                                                     std::uint8_t opcode) {
  const Fields f = decode(opcode);
  kAluOps[f.y](gb.cpu, read_operand(gb, f.z));
  return kCycles[opcode];
}

// ---- x = 3 ----

/// z = 0: RET cc, LDH (n),A, ADD SP,e, LDH A,(n), LD HL,SP+e.
template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_ret_cc_high_page(state::GBState<S, A>& gb,
                                                                  std::uint8_t opcode, unsigned y) {
  auto& cpu = gb.cpu;
  switch (y) {
    case 4: gb.mem.w(static_cast<std::uint16_t>(0xFF00 | fetch8(gb)), cpu.r[state::A]); break;
    case 5: add_sp(cpu, fetch_signed(gb)); break;
    case 6: cpu.r[state::A] = gb.mem.r(static_cast<std::uint16_t>(0xFF00 | fetch8(gb))); break;
    // F is left as it is; only ADD SP,e sets flags.
    case 7: cpu.set_pair(state::H, add_signed(cpu.sp, fetch_signed(gb))); break;
    default: {
      // Unlike RET, a conditional return to 0x0000 is an ordinary jump.
      const bool taken = condition_holds(cpu, y);
      if (taken) cpu.pc = pop16(gb);
      return branch_cycles(opcode, taken);
    }
  }
  return kCycles[opcode];
}

/// z = 1: POP rr (AF included, all of F), RET, RETI, JP HL, LD SP,HL.
template <class S, class A>
[[gnu::always_inline]] inline void exec_pop_ret(state::GBState<S, A>& gb, const Fields& f) {
  auto& cpu = gb.cpu;
  if (f.q == 0) {
    cpu.set_pair(kPairByP[f.p], pop16(gb));
    return;
  }
  switch (f.p) {
    case 0: ret(gb); break;
    case 1:
      gb.mem.set_ime(true);
      ret(gb);
      break;
    case 2: cpu.pc = cpu.hl(); break;
    default: cpu.sp = cpu.hl(); break;
  }
}

/// z = 2: JP cc,nn, LD (FF00+C),A, LD (nn),A, LD A,(FF00+C), LD A,(nn).
template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_jp_cc_loads(state::GBState<S, A>& gb,
                                                             std::uint8_t opcode, unsigned y) {
  auto& cpu = gb.cpu;
  const auto high_c = static_cast<std::uint16_t>(0xFF00 | cpu.r[state::C]);
  switch (y) {
    case 4: gb.mem.w(high_c, cpu.r[state::A]); break;
    case 5: gb.mem.w(fetch16(gb), cpu.r[state::A]); break;
    case 6: cpu.r[state::A] = gb.mem.r(high_c); break;
    case 7: cpu.r[state::A] = gb.mem.r(fetch16(gb)); break;
    default: return jump_absolute(gb, opcode, condition_holds(cpu, y));
  }
  return kCycles[opcode];
}

/// z = 3: JP nn, the CB prefix, the register dump, DI, EI and three holes.
template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_misc_control(state::GBState<S, A>& gb,
                                                              std::uint8_t opcode, unsigned y) {
  switch (y) {
    case 0: return jump_absolute(gb, opcode, true);
    case 1: return exec_cb_prefixed(gb);
    case 2: return register_dump(gb);
    case 6: gb.mem.set_ime(false); break;
    // No delay: the driver may dispatch before the next instruction.
    case 7: gb.mem.set_ime(true); break;
    default: not_implemented();
  }
  return kCycles[opcode];
}

/// z = 5: PUSH rr (AF for p = 3), CALL nn and three holes.
template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_push_call(state::GBState<S, A>& gb,
                                                           std::uint8_t opcode, const Fields& f) {
  if (f.q == 0) {
    push16(gb, gb.cpu.pair(kPairByP[f.p]));
    return kCycles[opcode];
  }
  if (f.p != 0) not_implemented();
  return call(gb, opcode, true);
}

template <class S, class A>
[[gnu::always_inline]] inline std::uint64_t exec_block3(state::GBState<S, A>& gb,
                                                        std::uint8_t opcode) {
  const Fields f = decode(opcode);
  switch (f.z) {
    case 0: return exec_ret_cc_high_page(gb, opcode, f.y);
    case 1: exec_pop_ret(gb, f); break;
    case 2: return exec_jp_cc_loads(gb, opcode, f.y);
    case 3: return exec_misc_control(gb, opcode, f.y);
    case 4: return call(gb, opcode, condition_holds(gb.cpu, f.y));
    case 5: return exec_push_call(gb, opcode, f);
    case 6: kAluOps[f.y](gb.cpu, fetch8(gb)); break;
    default:
      push16(gb, gb.cpu.pc);
      gb.cpu.pc = static_cast<std::uint16_t>(f.y * 8);
      break;
  }
  return kCycles[opcode];
}

/// One opcode with its fields known at compile time: the helpers above are
/// inlined, so each of their switches folds to the one case this opcode takes.
template <std::uint8_t Op, class S, class A>
std::uint64_t exec_fixed(state::GBState<S, A>& gb) {
  if constexpr (Op >> 6 == 0) {
    return exec_block0(gb, Op);
  } else if constexpr (Op >> 6 == 1) {
    return exec_load_or_halt(gb, Op);
  } else if constexpr (Op >> 6 == 2) {
    return exec_alu(gb, Op);
  } else {
    return exec_block3(gb, Op);
  }
}

template <class S, class A>
using Handler = std::uint64_t (*)(state::GBState<S, A>&);

template <class S, class A, std::size_t... Ops>
constexpr std::array<Handler<S, A>, 256> make_handlers(std::index_sequence<Ops...>) {
  return {&exec_fixed<static_cast<std::uint8_t>(Ops), S, A>...};
}

/// The 256-way dispatch, one specialised function per opcode.
template <class S, class A>
inline constexpr std::array<Handler<S, A>, 256> kHandlers =
    make_handlers<S, A>(std::make_index_sequence<256>{});

}  // namespace detail

template <class S, class A>
std::uint64_t exec_opcode(state::GBState<S, A>& gb) {
  const std::uint16_t pc = gb.cpu.pc;
  const std::uint8_t opcode = gb.mem.r(pc);
  logs::log(logs::LogLevel::OpcodeDump, "{:02x}:{:04x} = {:02x} (IME: {})", gb.mem.rom_bank, pc,
            opcode, gb.mem.ime);
  gb.cpu.pc = static_cast<std::uint16_t>(pc + 1);
  return detail::kHandlers<S, A>[opcode](gb);
}

}  // namespace opcodes
