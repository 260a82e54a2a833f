// The instruction set: cycle counts of every opcode, this machine's flag rules,
// stack and control flow, and the register dump and stop paths. Programs are
// bytes with their assembly beside them, run one instruction at a time.

#include "opcodes/opcodes_impl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interrupts_timers/interrupts_timers.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"
#include "support/test_devices.hpp"

namespace {

using test_support::machine_with_program;
using test_support::TestState;

constexpr std::uint16_t kProgramAt = 0xC000;
constexpr std::uint16_t kStackTop = 0xDFF0;

struct Regs {
  std::uint8_t b = 0, c = 0, d = 0, e = 0, h = 0, l = 0, a = 0, f = 0;
  std::array<std::uint8_t, 8> array() const { return {b, c, d, e, h, l, a, f}; }
};

std::unique_ptr<TestState> machine(const std::vector<std::uint8_t>& program, const Regs& regs = {},
                                   std::uint16_t at = kProgramAt) {
  auto gb = machine_with_program(program, at);
  gb->cpu.r = regs.array();
  gb->cpu.sp = kStackTop;
  return gb;
}

void put16(TestState& gb, std::uint16_t addr, std::uint16_t value) {
  gb.mem.w(addr, static_cast<std::uint8_t>(value));
  gb.mem.w(static_cast<std::uint16_t>(addr + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t get16(TestState& gb, std::uint16_t addr) {
  return static_cast<std::uint16_t>(gb.mem.r(static_cast<std::uint16_t>(addr + 1)) << 8 |
                                    gb.mem.r(addr));
}

/// The message of the logs::Stop thrown by `run`, or "" when it returns.
std::string stop_message(const std::function<void()>& run) {
  try {
    run();
  } catch (const logs::Stop& stop) {
    return stop.what();
  }
  return "";
}

// ---------------------------------------------------------------------------
// Cycle counts
// ---------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 6> kHoles = {0xDB, 0xDD, 0xE3, 0xEB, 0xED, 0xFD};

std::vector<std::uint8_t> opcodes_where(int first, int last, bool (*keep)(int)) {
  std::vector<std::uint8_t> out;
  for (int op = first; op <= last; ++op) {
    if (keep(op)) out.push_back(static_cast<std::uint8_t>(op));
  }
  return out;
}

bool names_hl(int op) { return (op & 7) == 6 || ((op >> 3) & 7) == 6; }

struct CycleRow {
  const char* name;
  std::vector<std::uint8_t> opcodes;
  std::uint64_t flags_clear;  // cycles with F = 0x00 (NZ and NC hold)
  std::uint64_t flags_set;    // cycles with F = 0xF0 (Z and C hold)
};

// The timing of this machine, by instruction group.
std::vector<CycleRow> cycle_rows() {
  return {
      {"nop", {0x00}, 4, 4},
      {"ld_rr_nn", {0x01, 0x11, 0x21, 0x31}, 12, 12},
      {"ld_indirect_a", {0x02, 0x12, 0x22, 0x32}, 8, 8},
      {"ld_a_indirect", {0x0A, 0x1A, 0x2A, 0x3A}, 8, 8},
      {"inc_rr", {0x03, 0x13, 0x23, 0x33}, 8, 8},
      {"dec_rr", {0x0B, 0x1B, 0x2B, 0x3B}, 8, 8},
      {"inc_r_and_hl", {0x04, 0x0C, 0x14, 0x1C, 0x24, 0x2C, 0x34, 0x3C}, 4, 4},
      {"dec_r_and_hl", {0x05, 0x0D, 0x15, 0x1D, 0x25, 0x2D, 0x35, 0x3D}, 4, 4},
      {"ld_r_n_and_hl", {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E}, 8, 8},
      {"rotate_a", {0x07, 0x0F, 0x17, 0x1F}, 4, 4},
      {"ld_nn_sp", {0x08}, 20, 20},
      {"add_hl_rr", {0x09, 0x19, 0x29, 0x39}, 8, 8},
      {"stop", {0x10}, 4, 4},
      {"jr", {0x18}, 12, 12},
      {"jr_nz_nc", {0x20, 0x30}, 12, 8},
      {"jr_z_c", {0x28, 0x38}, 8, 12},
      {"daa_cpl_scf_ccf", {0x27, 0x2F, 0x37, 0x3F}, 4, 4},
      {"ld_r_r", opcodes_where(0x40, 0x7F, [](int op) { return op != 0x76 && !names_hl(op); }), 4,
       4},
      {"ld_with_hl", opcodes_where(0x40, 0x7F, [](int op) { return op != 0x76 && names_hl(op); }),
       8, 8},
      {"halt", {0x76}, 4, 4},
      {"alu_r", opcodes_where(0x80, 0xBF, [](int op) { return (op & 7) != 6; }), 4, 4},
      {"alu_hl", {0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE}, 8, 8},
      {"alu_n", {0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE}, 8, 8},
      {"ret_nz_nc", {0xC0, 0xD0}, 20, 8},
      {"ret_z_c", {0xC8, 0xD8}, 8, 20},
      {"ret_reti", {0xC9, 0xD9}, 16, 16},
      {"pop", {0xC1, 0xD1, 0xE1, 0xF1}, 12, 12},
      {"push", {0xC5, 0xD5, 0xE5, 0xF5}, 16, 16},
      {"jp_nz_nc", {0xC2, 0xD2}, 12, 8},
      {"jp_z_c", {0xCA, 0xDA}, 8, 12},
      {"jp_nn", {0xC3}, 16, 16},
      {"jp_hl", {0xE9}, 4, 4},
      {"call_nz_nc_and_e4_f4", {0xC4, 0xD4, 0xE4, 0xF4}, 24, 12},
      {"call_z_c_and_ec_fc", {0xCC, 0xDC, 0xEC, 0xFC}, 12, 24},
      {"call_nn", {0xCD}, 24, 24},
      {"rst", {0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF}, 16, 16},
      {"ldh_n", {0xE0, 0xF0}, 12, 12},
      {"ldh_c", {0xE2, 0xF2}, 8, 8},
      {"ld_nn_a", {0xEA, 0xFA}, 16, 16},
      {"add_sp_e", {0xE8}, 16, 16},
      {"ld_hl_sp_e", {0xF8}, 12, 12},
      {"ld_sp_hl", {0xF9}, 8, 8},
      {"di_ei", {0xF3, 0xFB}, 4, 4},
      {"register_dump", {0xD3}, 0, 0},
  };
}

// A machine where any opcode can run safely: HL and every operand address
// point at work RAM or high RAM, and a return address sits on the stack.
std::unique_ptr<TestState> cycle_machine(std::vector<std::uint8_t> program, std::uint8_t flags) {
  program.push_back(0x80);  // n / e / low byte of nn: nn = 0xD180, (FF00+n) = FF80
  program.push_back(0xD1);
  auto gb = machine(program, {.b = 0x12, .c = 0x80, .d = 0x34, .e = 0x56, .h = 0xD0, .l = 0x00,
                              .a = 0x42, .f = flags});
  put16(*gb, kStackTop, 0xC123);
  return gb;
}

TEST(OpcodeCycles, EveryOpcodeWithConditionBothWays) {
  std::array<int, 256> seen{};
  for (const CycleRow& row : cycle_rows()) {
    for (std::uint8_t op : row.opcodes) {
      ++seen[op];
      SCOPED_TRACE(testing::Message() << row.name << " opcode 0x" << std::hex << int{op});
      EXPECT_EQ(opcodes::exec_opcode(*cycle_machine({op}, 0x00)), row.flags_clear);
      EXPECT_EQ(opcodes::exec_opcode(*cycle_machine({op}, 0xF0)), row.flags_set);
    }
  }
  seen[0xCB]++;
  for (std::uint8_t hole : kHoles) ++seen[hole];
  for (int op = 0; op < 256; ++op) EXPECT_EQ(seen[op], 1) << "opcode 0x" << std::hex << op;
}

/// Bytes of an instruction, from the encoding alone (STOP is one byte here).
unsigned instruction_length(int op) {
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if (x == 0) {
    if (op == 0x08 || (z == 1 && (y & 1) == 0)) return 3;  // LD (nn),SP; LD rr,nn
    if (z == 6 || (z == 0 && y >= 3)) return 2;            // LD r,n; JR
    return 1;
  }
  if (x == 3) {
    if (op == 0xC3 || op == 0xCD || op == 0xEA || op == 0xFA) return 3;
    if ((z == 2 && y < 4) || z == 4) return 3;  // JP cc,nn; CALL cc,nn
    if (z == 6 || op == 0xE0 || op == 0xF0 || op == 0xE8 || op == 0xF8) return 2;
  }
  return 1;
}

TEST(OpcodeDispatch, EveryOpcodeThatDoesNotJumpAdvancesPcByItsLength) {
  // Unconditional jumps, calls, returns and restarts go elsewhere on purpose.
  const std::set<int> jumps = {0x18, 0xC3, 0xC9, 0xCB, 0xCD, 0xD9, 0xE9,
                               0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF};
  // One machine for all (building one is slow under the sanitizers); each
  // opcode gets the registers, stack and operand bytes of cycle_machine anew.
  auto gb = cycle_machine({0x00}, 0x00);
  const auto fresh = gb->cpu;
  for (int op = 0; op < 256; ++op) {
    if (jumps.count(op) || std::find(kHoles.begin(), kHoles.end(), op) != kHoles.end()) continue;
    // A conditional one falls through: NZ and NC fail with every flag set,
    // Z and C with none (condition from the low two bits of y).
    const bool conditional = ((op & 0xE7) == 0x20) || ((op & 0xC7) == 0xC0 && op < 0xE0) ||
                             ((op & 0xC7) == 0xC2 && op < 0xE0) || (op & 0xC7) == 0xC4;
    gb->cpu = fresh;
    gb->cpu.r[state::F] = conditional && ((op >> 3) & 1) == 0 ? 0xF0 : 0x00;
    gb->mem.w(kProgramAt, static_cast<std::uint8_t>(op));
    gb->mem.w(kProgramAt + 1, 0x80);
    gb->mem.w(kProgramAt + 2, 0xD1);
    put16(*gb, kStackTop, 0xC123);
    opcodes::exec_opcode(*gb);
    EXPECT_EQ(gb->cpu.pc, kProgramAt + instruction_length(op)) << "opcode 0x" << std::hex << op;
  }
}

TEST(OpcodeCycles, TablesAgreeWithTheGroups) {
  for (const CycleRow& row : cycle_rows()) {
    const std::uint64_t taken = std::max(row.flags_clear, row.flags_set);
    const std::uint64_t not_taken =
        row.flags_clear == row.flags_set ? 0 : std::min(row.flags_clear, row.flags_set);
    for (std::uint8_t op : row.opcodes) {
      EXPECT_EQ(opcodes::kCycles[op], taken) << row.name;
      EXPECT_EQ(opcodes::kCyclesNotTaken[op], not_taken) << row.name;
    }
  }
}

TEST(OpcodeCycles, EveryPrefixedOpcode) {
  for (int op = 0; op < 256; ++op) {
    const std::uint64_t expected = (op & 7) == 6 ? 16 : 8;  // (HL) operand: BIT, RES, SET alike
    auto gb = cycle_machine({0xCB, static_cast<std::uint8_t>(op)}, 0x00);
    EXPECT_EQ(opcodes::exec_opcode(*gb), expected) << "CB 0x" << std::hex << op;
    EXPECT_EQ(gb->cpu.pc, kProgramAt + 2) << "CB 0x" << std::hex << op;
    EXPECT_EQ(opcodes::kCbCycles[op], expected) << "CB 0x" << std::hex << op;
  }
}

// ---------------------------------------------------------------------------
// Registers and flags, one instruction each
// ---------------------------------------------------------------------------

struct RegCase {
  const char* name;
  std::vector<std::uint8_t> program;
  Regs before;
  Regs after;
};

const std::vector<RegCase>& reg_cases() {
  static const std::vector<RegCase> cases = {
      // 8-bit ALU: all but CP rewrite F, clearing bits 3-0.
      {"add_zero_half_carry", {0x80 /* ADD A,B */}, {.b = 0xC6, .a = 0x3A, .f = 0x0F},
       {.b = 0xC6, .a = 0x00, .f = 0xB0}},
      {"add_half_only", {0x80 /* ADD A,B */}, {.b = 0x01, .a = 0x0F},
       {.b = 0x01, .a = 0x10, .f = 0x20}},
      {"adc_carry_in_half", {0x88 /* ADC A,B */}, {.a = 0x0F, .f = 0x10}, {.a = 0x10, .f = 0x20}},
      {"adc_carry_in_wraps", {0x88 /* ADC A,B */}, {.a = 0xFF, .f = 0x1F}, {.a = 0x00, .f = 0xB0}},
      {"sub_borrow_nibble", {0x90 /* SUB B */}, {.b = 0x01, .a = 0x10, .f = 0x0F},
       {.b = 0x01, .a = 0x0F, .f = 0x60}},
      {"sub_equal", {0x90 /* SUB B */}, {.b = 0x3E, .a = 0x3E}, {.b = 0x3E, .a = 0x00, .f = 0xC0}},
      {"sbc_carry_in_half", {0x98 /* SBC A,B */}, {.b = 0x00, .a = 0x10, .f = 0x10},
       {.a = 0x0F, .f = 0x60}},
      {"sbc_v_plus_carry_not_wrapped", {0x98 /* SBC A,B */}, {.b = 0xFF, .a = 0x00, .f = 0x10},
       {.b = 0xFF, .a = 0x00, .f = 0xF0}},
      {"and_sets_h", {0xA0 /* AND B */}, {.b = 0x0F, .a = 0xF0, .f = 0x1F},
       {.b = 0x0F, .a = 0x00, .f = 0xA0}},
      {"xor_a", {0xAF /* XOR A */}, {.a = 0x5A, .f = 0x7F}, {.a = 0x00, .f = 0x80}},
      {"or_nonzero", {0xB0 /* OR B */}, {.b = 0x01, .f = 0xFF}, {.b = 0x01, .a = 0x01, .f = 0x00}},
      {"cp_keeps_low_bits", {0xB8 /* CP B */}, {.b = 0x40, .a = 0x3C, .f = 0x0F},
       {.b = 0x40, .a = 0x3C, .f = 0x5F}},
      {"cp_equal", {0xB8 /* CP B */}, {.b = 0x42, .a = 0x42, .f = 0x0F},
       {.b = 0x42, .a = 0x42, .f = 0xCF}},
      {"cp_half_borrow", {0xFE, 0x0F /* CP 0x0F */}, {.a = 0x10}, {.a = 0x10, .f = 0x60}},
      {"add_immediate", {0xC6, 0x01 /* ADD A,1 */}, {.a = 0xFF}, {.a = 0x00, .f = 0xB0}},
      // INC and DEC: C and bits 3-0 stay.
      {"inc_half", {0x04 /* INC B */}, {.b = 0x0F, .f = 0x1F}, {.b = 0x10, .f = 0x3F}},
      {"inc_wraps", {0x04 /* INC B */}, {.b = 0xFF}, {.b = 0x00, .f = 0xA0}},
      {"dec_to_zero", {0x05 /* DEC B */}, {.b = 0x01, .f = 0x10}, {.b = 0x00, .f = 0xD0}},
      {"dec_wraps", {0x05 /* DEC B */}, {.b = 0x00}, {.b = 0xFF, .f = 0x60}},
      {"inc_a", {0x3C /* INC A */}, {.a = 0x41}, {.a = 0x42}},
      {"inc_bc_no_flags", {0x03 /* INC BC */}, {.b = 0x00, .c = 0xFF}, {.b = 0x01, .c = 0x00}},
      {"dec_de_wraps", {0x1B /* DEC DE */}, {.f = 0x05}, {.d = 0xFF, .e = 0xFF, .f = 0x05}},
      // ADD HL: H from L plus the whole of rr; Z stays.
      {"add_hl_l_carry", {0x09 /* ADD HL,BC */}, {.c = 0x01, .l = 0xFF},
       {.c = 0x01, .h = 0x01, .l = 0x00, .f = 0x20}},
      {"add_hl_whole_rr", {0x09 /* ADD HL,BC */}, {.b = 0x01, .h = 0x0F},
       {.b = 0x01, .h = 0x10, .f = 0x20}},
      {"add_hl_nibble_only", {0x09 /* ADD HL,BC */}, {.c = 0x01, .l = 0x0F},
       {.c = 0x01, .l = 0x10, .f = 0x00}},
      {"add_hl_carry_keeps_z", {0x09 /* ADD HL,BC */}, {.c = 0x01, .h = 0xFF, .l = 0xFF, .f = 0xC0},
       {.c = 0x01, .f = 0xB0}},
      {"add_hl_hl", {0x29 /* ADD HL,HL */}, {.h = 0x80, .l = 0x80},
       {.h = 0x01, .l = 0x00, .f = 0x30}},
      // DAA ignores the incoming carry; the 0x9F test follows the +6.
      {"daa_after_99_plus_99", {0x27 /* DAA */}, {.a = 0x32, .f = 0x30}, {.a = 0x38, .f = 0x00}},
      {"daa_9a_wraps_to_zero", {0x27 /* DAA */}, {.a = 0x9A}, {.a = 0x00, .f = 0x90}},
      {"daa_ignores_carry_in", {0x27 /* DAA */}, {.a = 0x00, .f = 0x10}, {.a = 0x00, .f = 0x80}},
      {"daa_subtract", {0x27 /* DAA */}, {.a = 0x0F, .f = 0x60}, {.a = 0x09, .f = 0x40}},
      {"daa_subtract_high", {0x27 /* DAA */}, {.a = 0xF0, .f = 0x40}, {.a = 0x90, .f = 0x50}},
      {"daa_after_plus_six_crosses", {0x27 /* DAA */}, {.a = 0x9B}, {.a = 0x01, .f = 0x10}},
      {"daa_keeps_low_bits", {0x27 /* DAA */}, {.a = 0x45, .f = 0x0F}, {.a = 0x45, .f = 0x0F}},
      // A-register specials: Z is cleared by the rotates, bits 3-0 stay.
      {"rlca", {0x07 /* RLCA */}, {.a = 0x80, .f = 0x8F}, {.a = 0x01, .f = 0x1F}},
      {"rrca", {0x0F /* RRCA */}, {.a = 0x01}, {.a = 0x80, .f = 0x10}},
      {"rla_zero_result_z_clear", {0x17 /* RLA */}, {.a = 0x80, .f = 0x80}, {.a = 0x00, .f = 0x10}},
      {"rra_carry_in", {0x1F /* RRA */}, {.a = 0x01, .f = 0x10}, {.a = 0x80, .f = 0x10}},
      {"cpl", {0x2F /* CPL */}, {.a = 0x35, .f = 0x90}, {.a = 0xCA, .f = 0xF0}},
      {"scf", {0x37 /* SCF */}, {.f = 0xE3}, {.f = 0x93}},
      {"ccf_set", {0x3F /* CCF */}, {.f = 0x70}, {.f = 0x00}},
      {"ccf_clear", {0x3F /* CCF */}, {.f = 0x80}, {.f = 0x90}},
      // Prefixed shifts.
      {"rlc_zero_keeps_z_clear", {0xCB, 0x00 /* RLC B */}, {.f = 0x80}, {.f = 0x00}},
      {"rlc_c", {0xCB, 0x01 /* RLC C */}, {.c = 0x85}, {.c = 0x0B, .f = 0x10}},
      {"rrc_b", {0xCB, 0x08 /* RRC B */}, {.b = 0x01}, {.b = 0x80, .f = 0x10}},
      {"rl_b", {0xCB, 0x10 /* RL B */}, {.b = 0x80}, {.b = 0x00, .f = 0x10}},
      {"rr_b_carry_in", {0xCB, 0x18 /* RR B */}, {.b = 0x01, .f = 0x10}, {.b = 0x80, .f = 0x10}},
      {"sla_b_to_zero", {0xCB, 0x20 /* SLA B */}, {.b = 0x80}, {.b = 0x00, .f = 0x90}},
      {"sra_keeps_bit7", {0xCB, 0x28 /* SRA B */}, {.b = 0x81}, {.b = 0xC0, .f = 0x10}},
      {"swap_b", {0xCB, 0x30 /* SWAP B */}, {.b = 0xF1, .f = 0x7A}, {.b = 0x1F, .f = 0x0A}},
      {"swap_zero", {0xCB, 0x37 /* SWAP A */}, {.f = 0x70}, {.f = 0x80}},
      {"srl_b", {0xCB, 0x38 /* SRL B */}, {.b = 0x01}, {.b = 0x00, .f = 0x90}},
      {"bit_7_clear", {0xCB, 0x78 /* BIT 7,B */}, {.b = 0x7F, .f = 0x13}, {.b = 0x7F, .f = 0xB3}},
      {"bit_0_set", {0xCB, 0x40 /* BIT 0,B */}, {.b = 0x01, .f = 0xC0}, {.b = 0x01, .f = 0x20}},
      {"res_3_a", {0xCB, 0x9F /* RES 3,A */}, {.a = 0xFF, .f = 0xF0}, {.a = 0xF7, .f = 0xF0}},
      {"set_7_e", {0xCB, 0xFB /* SET 7,E */}, {}, {.e = 0x80}},
      // Loads.
      {"ld_b_c", {0x41 /* LD B,C */}, {.c = 0x99}, {.b = 0x99, .c = 0x99}},
      {"ld_a_l", {0x7D /* LD A,L */}, {.l = 0x77}, {.l = 0x77, .a = 0x77}},
      {"ld_h_n", {0x26, 0xAB /* LD H,0xAB */}, {}, {.h = 0xAB}},
      {"ld_de_nn", {0x11, 0x34, 0x12 /* LD DE,0x1234 */}, {}, {.d = 0x12, .e = 0x34}},
  };
  return cases;
}

TEST(OpcodeRegisters, Cases) {
  for (const RegCase& c : reg_cases()) {
    SCOPED_TRACE(c.name);
    auto gb = machine(c.program, c.before);
    opcodes::exec_opcode(*gb);
    EXPECT_EQ(gb->cpu.r, c.after.array());
    EXPECT_EQ(gb->cpu.pc, kProgramAt + c.program.size());
    EXPECT_EQ(gb->cpu.sp, kStackTop);
  }
}

TEST(OpcodeRegisters, ExposedHelpersMatchTheInstructions) {
  auto gb = machine({});
  gb->cpu.r[state::A] = 0x10;
  gb->cpu.r[state::F] = state::kFlagC;
  opcodes::sbc(*gb, 0x00);
  EXPECT_EQ(gb->cpu.r[state::A], 0x0F);
  EXPECT_EQ(gb->cpu.r[state::F], state::kFlagN | state::kFlagH);

  gb->cpu.r[state::F] = state::kFlagC;
  opcodes::adc(*gb, 0xF0);
  EXPECT_EQ(gb->cpu.r[state::A], 0x00);
  EXPECT_EQ(gb->cpu.r[state::F], state::kFlagZ | state::kFlagH | state::kFlagC);

  gb->cpu.r[state::A] = 0x9A;
  gb->cpu.r[state::F] = 0;
  opcodes::daa(*gb);
  EXPECT_EQ(gb->cpu.r[state::A], 0x00);
  EXPECT_EQ(gb->cpu.r[state::F], state::kFlagZ | state::kFlagC);
}

// ---------------------------------------------------------------------------
// Stack pointer arithmetic
// ---------------------------------------------------------------------------

struct SpCase {
  const char* name;
  std::vector<std::uint8_t> program;
  std::uint16_t sp_before;
  std::uint8_t f_before;
  std::uint16_t sp_after;
  std::uint16_t hl_after;
  std::uint8_t f_after;
};

TEST(OpcodeStackPointer, Cases) {
  const std::vector<SpCase> cases = {
      {"add_sp_wraps", {0xE8, 0x08 /* ADD SP,8 */}, 0xFFF8, 0xC0, 0x0000, 0x0000, 0xB0},
      {"add_sp_minus_one", {0xE8, 0xFF /* ADD SP,-1 */}, 0x0100, 0x00, 0x00FF, 0x0000, 0x20},
      // C looks at the whole of SP + e, not at the low byte.
      {"add_sp_low_byte_carry_only_h", {0xE8, 0x01 /* ADD SP,1 */}, 0x00FF, 0x0F, 0x0100, 0x0000,
       0x2F},
      {"add_sp_minus_one_no_borrow", {0xE8, 0xFF /* ADD SP,-1 */}, 0x0001, 0x00, 0x0000, 0x0000,
       0x00},
      {"ld_hl_sp_e_keeps_f", {0xF8, 0xB5 /* LD HL,SP-75 */}, 0xDFF0, 0x5A, 0xDFF0, 0xDFA5, 0x5A},
      {"ld_hl_nn_leaves_sp", {0x21, 0x34, 0x12 /* LD HL,0x1234 */}, 0xDFF0, 0x00, 0xDFF0, 0x1234,
       0x00},
  };
  for (const SpCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto gb = machine(c.program, {.f = c.f_before});
    gb->cpu.sp = c.sp_before;
    opcodes::exec_opcode(*gb);
    EXPECT_EQ(gb->cpu.sp, c.sp_after);
    EXPECT_EQ(gb->cpu.hl(), c.hl_after);
    EXPECT_EQ(gb->cpu.r[state::F], c.f_after);
    EXPECT_EQ(gb->cpu.pc, kProgramAt + c.program.size());
  }
  auto gb = machine({0xF9 /* LD SP,HL */}, {.h = 0xCA, .l = 0xFE});
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.sp, 0xCAFE);
}

// ---------------------------------------------------------------------------
// Memory operands
// ---------------------------------------------------------------------------

TEST(OpcodeMemory, IncDecHlInRam) {
  auto gb = machine({0x34 /* INC (HL) */, 0x35 /* DEC (HL) */, 0x35 /* DEC (HL) */},
                    {.h = 0xC8, .l = 0x00, .f = 0x1F});
  gb->mem.w(0xC800, 0x0F);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 4u);
  EXPECT_EQ(gb->mem.r(0xC800), 0x10);
  EXPECT_EQ(gb->cpu.r[state::F], 0x3F);  // H, C and bits 3-0 kept
  EXPECT_EQ(opcodes::exec_opcode(*gb), 4u);
  EXPECT_EQ(gb->mem.r(0xC800), 0x0F);
  EXPECT_EQ(gb->cpu.r[state::F], 0x7F);  // N H C
  gb->mem.w(0xC800, 0x01);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xC800), 0x00);
  EXPECT_EQ(gb->cpu.r[state::F], 0xDF);  // Z N C
}

TEST(OpcodeMemory, IncDecHlTakeFlagsFromWhatReadsBack) {
  // 0x7000 is ROM: the write is dropped and the flags follow the byte still there.
  auto gb = machine({0x34 /* INC (HL) */, 0x35 /* DEC (HL) */}, {.h = 0x70, .l = 0x00});
  gb->mem.rom_bank = 2;
  (*gb->mem.rom)[2 * 0x4000 + 0x3000] = 0xFF;
  opcodes::exec_opcode(*gb);  // 0xFF + 1 would give Z and H
  EXPECT_EQ(gb->cpu.r[state::F], 0x00);
  (*gb->mem.rom)[2 * 0x4000 + 0x3000] = 0x10;
  opcodes::exec_opcode(*gb);  // 0x10 - 1 would give H
  EXPECT_EQ(gb->cpu.r[state::F], state::kFlagN);
}

TEST(OpcodeMemory, LoadsThroughHlAndPairs) {
  auto gb = machine({
                        0x36, 0x5A,  // LD (HL),0x5A
                        0x22,        // LD (HL+),A
                        0x3A,        // LD A,(HL-)
                        0x3A,        // LD A,(HL-)
                        0x02,        // LD (BC),A
                        0x1A,        // LD A,(DE)
                        0x46,        // LD B,(HL)
                        0x70,        // LD (HL),B
                    },
                    {.b = 0xD0, .c = 0x10, .d = 0xC8, .e = 0x00, .h = 0xC8, .l = 0x00, .a = 0x11});
  EXPECT_EQ(opcodes::exec_opcode(*gb), 8u);
  EXPECT_EQ(gb->mem.r(0xC800), 0x5A);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xC800), 0x11);
  EXPECT_EQ(gb->cpu.hl(), 0xC801);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.hl(), 0xC800);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.r[state::A], 0x11);
  EXPECT_EQ(gb->cpu.hl(), 0xC7FF);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xD010), 0x11);
  gb->mem.w(0xC800, 0x66);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.r[state::A], 0x66);
  gb->mem.w(0xC7FF, 0x77);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 8u);
  EXPECT_EQ(gb->cpu.r[state::B], 0x77);
  gb->cpu.r[state::B] = 0x78;
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xC7FF), 0x78);
}

TEST(OpcodeMemory, HighPageAndAbsoluteLoads) {
  auto gb = machine({
                        0xE0, 0x80,        // LDH (0x80),A
                        0xF0, 0x81,        // LDH A,(0x81)
                        0xE2,              // LD (FF00+C),A
                        0xEA, 0x00, 0xD1,  // LD (0xD100),A
                        0xFA, 0x01, 0xD1,  // LD A,(0xD101)
                        0xF2,              // LD A,(FF00+C)
                        0x08, 0x10, 0xD1,  // LD (0xD110),SP
                    },
                    {.c = 0x82, .a = 0x5A});
  gb->mem.w(0xFF81, 0x33);
  gb->mem.w(0xD101, 0x44);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xFF80), 0x5A);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.r[state::A], 0x33);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xFF82), 0x33);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xD100), 0x33);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.r[state::A], 0x44);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.r[state::A], 0x33);
  gb->cpu.sp = 0xABCD;
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xD110), 0xCD);
  EXPECT_EQ(gb->mem.r(0xD111), 0xAB);
  EXPECT_EQ(gb->cpu.pc, kProgramAt + 15);
}

TEST(OpcodeMemory, PrefixedHlWritesBackOnceEvenWhenUnchanged) {
  // 0x2000 reads ROM but a write there selects the ROM bank: SET 0 on a byte
  // whose bit 0 is already set still writes, BIT never does.
  auto gb = machine({0xCB, 0x46 /* BIT 0,(HL) */, 0xCB, 0xC6 /* SET 0,(HL) */},
                    {.h = 0x20, .l = 0x00});
  (*gb->mem.rom)[0x2000] = 0x05;
  EXPECT_EQ(opcodes::exec_opcode(*gb), 16u);
  EXPECT_EQ(gb->mem.rom_bank, 1);
  EXPECT_EQ(gb->cpu.r[state::F], state::kFlagH);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 16u);
  EXPECT_EQ(gb->mem.rom_bank, 5);
}

TEST(OpcodeMemory, PrefixedHlInRam) {
  auto gb = machine({0xCB, 0x86 /* RES 0,(HL) */, 0xCB, 0x36 /* SWAP (HL) */}, {.h = 0xC8});
  gb->mem.w(0xC800, 0x13);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xC800), 0x12);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->mem.r(0xC800), 0x21);
}

// ---------------------------------------------------------------------------
// Stack, calls and jumps
// ---------------------------------------------------------------------------

TEST(OpcodeStack, PopAfKeepsLowBitsUntilAnAluOpRewritesF) {
  auto add = machine({0xF1 /* POP AF */, 0xF5 /* PUSH AF */, 0x80 /* ADD A,B */});
  put16(*add, kStackTop, 0x12FF);
  opcodes::exec_opcode(*add);
  EXPECT_EQ(add->cpu.r[state::A], 0x12);
  EXPECT_EQ(add->cpu.r[state::F], 0xFF);
  EXPECT_EQ(add->cpu.sp, kStackTop + 2);
  add->mem.w(kStackTop, 0);
  add->mem.w(kStackTop + 1, 0);
  opcodes::exec_opcode(*add);
  EXPECT_EQ(add->cpu.sp, kStackTop);
  EXPECT_EQ(add->mem.r(kStackTop), 0xFF);
  EXPECT_EQ(add->mem.r(kStackTop + 1), 0x12);
  opcodes::exec_opcode(*add);
  EXPECT_EQ(add->cpu.r[state::F], 0x00);

  auto cp = machine({0xF1 /* POP AF */, 0xB8 /* CP B */});
  put16(*cp, kStackTop, 0x12FF);
  opcodes::exec_opcode(*cp);
  opcodes::exec_opcode(*cp);
  EXPECT_EQ(cp->cpu.r[state::F], 0x4F);
}

TEST(OpcodeStack, PushPopPairs) {
  auto gb = machine({0xC5 /* PUSH BC */, 0xD5 /* PUSH DE */, 0xE1 /* POP HL */, 0xC1 /* POP BC */},
                    {.b = 0x12, .c = 0x34, .d = 0x56, .e = 0x78});
  for (int i = 0; i < 2; ++i) opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.sp, kStackTop - 4);
  EXPECT_EQ(get16(*gb, kStackTop - 2), 0x1234);
  EXPECT_EQ(get16(*gb, kStackTop - 4), 0x5678);
  gb->mem.w(kStackTop - 2, 0x00);  // POP of 0x0000 is ordinary
  gb->mem.w(kStackTop - 1, 0x00);
  for (int i = 0; i < 2; ++i) opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.hl(), 0x5678);
  EXPECT_EQ(gb->cpu.bc(), 0x0000);
  EXPECT_EQ(gb->cpu.sp, kStackTop);
}

TEST(OpcodeStack, PushWrapsPastTheTopOfTheAddressSpace) {
  auto gb = machine({0xC5 /* PUSH BC */}, {.b = 0x0A, .c = 0x1F});
  gb->cpu.sp = 0x0001;
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.sp, 0xFFFF);
  EXPECT_EQ(gb->mem.ie, 0x1F);       // C at 0xFFFF
  EXPECT_TRUE(gb->mem.ram_enabled);  // B = 0x0A at 0x0000 enables cartridge RAM
}

TEST(OpcodeCalls, CallAndReturn) {
  auto gb = machine({0xCD, 0x10, 0xC0 /* CALL 0xC010 */});
  gb->mem.w(0xC010, 0xC9);  // RET
  EXPECT_EQ(opcodes::exec_opcode(*gb), 24u);
  EXPECT_EQ(gb->cpu.pc, 0xC010);
  EXPECT_EQ(gb->cpu.sp, kStackTop - 2);
  EXPECT_EQ(get16(*gb, kStackTop - 2), 0xC003);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 16u);
  EXPECT_EQ(gb->cpu.pc, 0xC003);
  EXPECT_EQ(gb->cpu.sp, kStackTop);
}

struct BranchCase {
  const char* name;
  std::vector<std::uint8_t> program;
  std::uint8_t flags;
  std::uint16_t pc_after;
  bool pushed;
  std::uint64_t cycles;
};

TEST(OpcodeCalls, ConditionalBranches) {
  const std::vector<BranchCase> cases = {
      {"e4_z_clear_calls", {0xE4, 0x00, 0xD0 /* CALL NZ,0xD000 */}, 0x00, 0xD000, true, 24},
      {"e4_z_set_falls_through", {0xE4, 0x00, 0xD0}, 0x80, 0xC003, false, 12},
      {"ec_z_set_calls", {0xEC, 0x00, 0xD0 /* CALL Z,0xD000 */}, 0x80, 0xD000, true, 24},
      {"f4_c_set_falls_through", {0xF4, 0x00, 0xD0 /* CALL NC,0xD000 */}, 0x10, 0xC003, false, 12},
      {"fc_c_set_calls", {0xFC, 0x00, 0xD0 /* CALL C,0xD000 */}, 0x10, 0xD000, true, 24},
      {"fc_c_clear_falls_through", {0xFC, 0x00, 0xD0}, 0x00, 0xC003, false, 12},
      {"call_nc_taken", {0xD4, 0x00, 0xD0 /* CALL NC,0xD000 */}, 0x00, 0xD000, true, 24},
      {"jp_nz_taken", {0xC2, 0x00, 0xD0 /* JP NZ,0xD000 */}, 0x00, 0xD000, false, 12},
      {"jp_nz_not_taken", {0xC2, 0x00, 0xD0}, 0x80, 0xC003, false, 8},
      {"jp_c_taken", {0xDA, 0x00, 0xD0 /* JP C,0xD000 */}, 0x10, 0xD000, false, 12},
      {"jp_nn", {0xC3, 0x00, 0xD0 /* JP 0xD000 */}, 0x00, 0xD000, false, 16},
      {"jr_nz_forward", {0x20, 0x05 /* JR NZ,+5 */}, 0x00, 0xC007, false, 12},
      {"jr_nz_not_taken", {0x20, 0x05}, 0x80, 0xC002, false, 8},
      {"jr_back_to_itself", {0x18, 0xFE /* JR -2 */}, 0x00, 0xC000, false, 12},
      {"jr_c_taken", {0x38, 0x80 /* JR C,-128 */}, 0x10, 0xBF82, false, 12},
      {"jp_hl", {0xE9 /* JP HL */}, 0x00, 0xC8AB, false, 4},
      {"rst_38", {0xFF /* RST 0x38 */}, 0x00, 0x0038, true, 16},
      {"rst_08", {0xCF /* RST 0x08 */}, 0x00, 0x0008, true, 16},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto gb = machine(c.program, {.h = 0xC8, .l = 0xAB, .f = c.flags});
    EXPECT_EQ(opcodes::exec_opcode(*gb), c.cycles);
    EXPECT_EQ(gb->cpu.pc, c.pc_after);
    EXPECT_EQ(gb->cpu.sp, c.pushed ? kStackTop - 2 : kStackTop);
    if (c.pushed) {
      EXPECT_EQ(get16(*gb, kStackTop - 2), kProgramAt + c.program.size());
    }
  }
}

TEST(OpcodeCalls, ConditionalReturnToZeroIsAnOrdinaryJump) {
  auto gb = machine({0xC0 /* RET NZ */, 0xC8 /* RET Z */});
  put16(*gb, kStackTop, 0x0000);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 20u);
  EXPECT_EQ(gb->cpu.pc, 0x0000);
  EXPECT_EQ(gb->cpu.sp, kStackTop + 2);

  auto skipped = machine({0xC8 /* RET Z */});
  EXPECT_EQ(opcodes::exec_opcode(*skipped), 8u);
  EXPECT_EQ(skipped->cpu.pc, kProgramAt + 1);
  EXPECT_EQ(skipped->cpu.sp, kStackTop);
}

// ---------------------------------------------------------------------------
// Processor control
// ---------------------------------------------------------------------------

TEST(OpcodeControl, StopIsOneByteAndSetsStopped) {
  auto gb = machine({0x10 /* STOP */, 0x00}, {}, 0x0150);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 4u);
  EXPECT_TRUE(gb->stopped);
  EXPECT_EQ(gb->cpu.pc, 0x0151);
}

TEST(OpcodeControl, HaltSetsHaltedAndLeavesPcOnTheNextByte) {
  auto gb = machine({0x76 /* HALT */, 0x04 /* INC B */});
  opcodes::exec_opcode(*gb);
  EXPECT_TRUE(gb->mem.halted);
  EXPECT_EQ(gb->cpu.pc, kProgramAt + 1);
  gb->mem.halted = false;
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(gb->cpu.r[state::B], 1);
}

TEST(OpcodeControl, DiAndEi) {
  auto gb = machine({0xFB /* EI */, 0xF3 /* DI */});
  opcodes::exec_opcode(*gb);
  EXPECT_TRUE(gb->mem.ime);
  opcodes::exec_opcode(*gb);
  EXPECT_FALSE(gb->mem.ime);
}

TEST(OpcodeControl, EiTakesEffectBeforeTheNextInstruction) {
  auto gb = machine({0xFB /* EI */, 0x04 /* INC B */});
  gb->mem.ie = interrupts_timers::kTimerBit;
  gb->mem.if_register() = interrupts_timers::kTimerBit;
  opcodes::exec_opcode(*gb);
  interrupts_timers::check_interrupts(*gb);
  EXPECT_EQ(gb->cpu.pc, 0x0050);
  EXPECT_EQ(get16(*gb, gb->cpu.sp), kProgramAt + 1);
  EXPECT_EQ(gb->cpu.r[state::B], 0);
}

TEST(OpcodeControl, RetiEnablesInterruptsAndReturns) {
  auto gb = machine({0xD9 /* RETI */});
  put16(*gb, kStackTop, 0xC123);
  EXPECT_EQ(opcodes::exec_opcode(*gb), 16u);
  EXPECT_TRUE(gb->mem.ime);
  EXPECT_EQ(gb->cpu.pc, 0xC123);
  EXPECT_EQ(gb->cpu.sp, kStackTop + 2);
}

TEST(OpcodeControl, HolesStopWithNotImplemented) {
  for (std::uint8_t hole : kHoles) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int{hole});
    auto gb = machine({hole});
    EXPECT_EQ(stop_message([&] { opcodes::exec_opcode(*gb); }), "not implemented");
    EXPECT_EQ(gb->cpu.pc, kProgramAt + 1);
  }
}

// ---------------------------------------------------------------------------
// Logged paths: the opcode line, the register dump and RET to 0x0000
// ---------------------------------------------------------------------------

class OpcodeLog : public testing::Test {
 protected:
  void SetUp() override { logs::reset_log_level_for_tests(); }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

TEST_F(OpcodeLog, OpcodeLineShowsBankPcOpcodeAndIme) {
  logs::set_log_level("opcode_dump");
  auto gb = machine({0xFB /* EI */, 0xCB, 0x37 /* SWAP A */}, {}, 0x0150);
  gb->mem.rom_bank = 0x1A;
  testing::internal::CaptureStdout();
  opcodes::exec_opcode(*gb);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[OpcodeDump] 1a:0150 = fb (IME: false)\n"
            "[OpcodeDump] 1a:0151 = cb (IME: true)\n");
}

TEST_F(OpcodeLog, NothingIsPrintedWhenTheCategoryIsOff) {
  logs::set_log_level("infos,errors");
  auto gb = machine({0x00 /* NOP */, 0xD3 /* dump */});
  testing::internal::CaptureStdout();
  opcodes::exec_opcode(*gb);
  opcodes::exec_opcode(*gb);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(OpcodeLog, RegisterDumpLogsResetsTheCounterAndTakesNoCycles) {
  logs::set_log_level("debug");
  const Regs regs{.b = 0x12, .c = 0x34, .d = 0x56, .e = 0x78, .h = 0x9A, .l = 0xBC, .a = 0xDE,
                  .f = 0xF5};
  auto gb = machine({0xD3}, regs, 0x0150);
  gb->cpu.dbg_cycle_counter = 77777;
  testing::internal::CaptureStdout();
  EXPECT_EQ(opcodes::exec_opcode(*gb), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Debug] PC: 0x0151, SP: 0xdff0, A: 0xde, BC: 0x1234, DE: 0x5678, HL: 0x9abc, "
            "F: 0xf5. Since last dbg: 77777 cycles\n");
  EXPECT_EQ(gb->cpu.dbg_cycle_counter, 0u);
  EXPECT_EQ(gb->cpu.r, regs.array());
  EXPECT_EQ(gb->cpu.sp, kStackTop);
  EXPECT_EQ(gb->cpu.pc, 0x0151);
}

TEST_F(OpcodeLog, RetToZeroStopsAfterLoggingTheRegisters) {
  logs::set_log_level("debug");
  for (std::uint8_t op : {std::uint8_t{0xC9} /* RET */, std::uint8_t{0xD9} /* RETI */}) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int{op});
    auto gb = machine({op}, {.a = 7});
    put16(*gb, kStackTop, 0x0000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(stop_message([&] { opcodes::exec_opcode(*gb); }), "RET to start");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gb->cpu.sp, kStackTop + 2);
    EXPECT_EQ(gb->cpu.pc, kProgramAt + 1);
    EXPECT_EQ(out, "[Debug] CPU: CPU { r: [0, 0, 0, 0, 0, 0, 7, 0], pc: 49153, sp: 57330, "
                   "dbg_cycle_counter: 0 }\n");
  }
}

}  // namespace
