#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus/. Run from anywhere; every seed is
made here from our own bytes, with the assembly beside the machine programs."""

from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    (CORPUS / target).mkdir(parents=True, exist_ok=True)
    (CORPUS / target / name).write_bytes(bytes(data))


def command_line():
    def args(*parts):
        return b"\0".join(p.encode() for p in parts)
    write("command_line", "headless_speed", args("--headless", "--speed", "2"))
    write("command_line", "verbosity_list", args("-v", "infos,debug,none"))
    write("command_line", "verbosity_empty_piece", args("--verbosity=opcode_dump,,errors"))
    write("command_line", "listen_connect", args("--listen", "65535", "--connect", "localhost:1"))
    write("command_line", "fifo_pair", args("--fifo-input", "in", "--fifo-output", "out", "--no-response"))
    write("command_line", "record_replay", args("--record-input", "r.rec", "--replay-input", "r.rec", "-l"))
    write("command_line", "speed_nan", args("-s", "nan"))
    write("command_line", "help", args("--help"))
    write("command_line", "flags", args("--skip-bootrom", "--stop-dump-state", "--restart-on-stop",
                                        "--state-file", "s"))


def record_reader():
    def rec(cycle, action, direction):
        return cycle.to_bytes(16, "little") + bytes([action, direction])
    write("record_reader", "empty", b"")
    write("record_reader", "one_record", rec(0, 0x0F, 0x0F))
    write("record_reader", "press_release", rec(0, 0x0E, 0x0F) + rec(70224, 0x0F, 0x0F))
    write("record_reader", "stamp_without_bytes", rec(0, 0x0F, 0x0F) + (1000).to_bytes(16, "little"))
    write("record_reader", "stamp_and_one_byte", (5).to_bytes(16, "little") + b"\x0e")
    write("record_reader", "trailing_ten", rec(4, 0x0F, 0x07) + b"\xff" * 10)
    write("record_reader", "huge_stamps", rec(2**128 - 1, 0, 0) + rec(2**64, 1, 2))
    write("record_reader", "decreasing_stamps", rec(9000, 0x0B, 0x0F) + rec(100, 0x0F, 0x0E) + rec(100, 0x0F, 0x0F))


def save_loader():
    write("save_loader", "empty", b"")
    write("save_loader", "hundred", range(100))
    write("save_loader", "whole", ((i * 7) & 0xFF for i in range(32768)))
    write("save_loader", "longer", b"\x5a" * 32768 + b"\xc3" * 7232)


# Serial operations: 0 peer sends b, 1 peer reads, 2 game writes SB b,
# 3 game writes SC b, 4 game reads SC, 5 update after b cycles.
def serial_link():
    master = [2, 0x12, 3, 0x81, 5, 0xFF, 1, 0, 0x34, 5, 1, 4]
    clocked = [2, 0x34, 3, 0x80, 0, 0x12, 5, 0xF8, 1, 4]
    write("serial_link", "fifo_master", [0] + master)
    write("serial_link", "tcp_clocked", [1] + clocked)
    write("serial_link", "fifo_no_response", [2] + master + master)
    write("serial_link", "tcp_no_response", [3] + clocked + master)
    write("serial_link", "flood", [1, 2, 0x55, 3, 0x81] + [0, 0xAA] * 40 + [5, 0xF0] * 40)


def machine_image(program, at=0x100, extra=()):
    """Seed byte, then a cartridge of 0x8000 bytes with `program` at `at`."""
    rom = bytearray(0x150 if not extra else 0x8000)
    for where, code in [(at, program), *extra]:
        rom[where:where + len(code)] = bytes(code)
    return bytes([0x5A]) + bytes(rom)


def machine():
    # Picture: LCD on, V-blank interrupt, scroll by LY forever.
    write("machine", "lcd_vblank", machine_image([
        0x3E, 0x91, 0xE0, 0x40,   # ld a,$91 ; ldh (LCDC),a
        0x3E, 0x01, 0xE0, 0xFF,   # ld a,$01 ; ldh (IE),a
        0xFB,                     # ei
        0x76,                     # loop: halt
        0xF0, 0x44, 0xE0, 0x42,   # ldh a,(LY) ; ldh (SCY),a
        0x18, 0xF9,               # jr loop
    ], extra=[(0x40, [0xD9])]))   # V-blank vector: reti
    # Sound: all four channels triggered, then spin.
    write("machine", "sound_channels", machine_image([
        0x3E, 0x80, 0xE0, 0x26,   # ld a,$80 ; ldh (NR52),a
        0x3E, 0x77, 0xE0, 0x24,   # ld a,$77 ; ldh (NR50),a
        0x3E, 0xFF, 0xE0, 0x25,   # ld a,$ff ; ldh (NR51),a
        0x3E, 0x80, 0xE0, 0x11,   # ld a,$80 ; ldh (NR11),a
        0x3E, 0xF3, 0xE0, 0x12,   # ld a,$f3 ; ldh (NR12),a
        0x3E, 0x83, 0xE0, 0x13,   # ld a,$83 ; ldh (NR13),a
        0x3E, 0x87, 0xE0, 0x14,   # ld a,$87 ; ldh (NR14),a
        0x3E, 0x80, 0xE0, 0x1A,   # ld a,$80 ; ldh (NR30),a
        0x3E, 0x9C, 0xE0, 0x30,   # ld a,$9c ; ldh (wave 0),a
        0x3E, 0x20, 0xE0, 0x1C,   # ld a,$20 ; ldh (NR32),a
        0x3E, 0x87, 0xE0, 0x1E,   # ld a,$87 ; ldh (NR34),a
        0x3E, 0xF1, 0xE0, 0x21,   # ld a,$f1 ; ldh (NR42),a
        0x3E, 0x55, 0xE0, 0x22,   # ld a,$55 ; ldh (NR43),a
        0x3E, 0x80, 0xE0, 0x23,   # ld a,$80 ; ldh (NR44),a
        0x18, 0xFE,               # jr $
    ]))
    # Timer and link: timer and serial interrupts, a new transfer after each.
    write("machine", "timer_serial", machine_image([
        0x3E, 0x05, 0xE0, 0x07,   # ld a,$05 ; ldh (TAC),a
        0x3E, 0x0C, 0xE0, 0xFF,   # ld a,$0c ; ldh (IE),a
        0x3E, 0x55, 0xE0, 0x01,   # ld a,$55 ; ldh (SB),a
        0x3E, 0x81, 0xE0, 0x02,   # ld a,$81 ; ldh (SC),a
        0xFB,                     # ei
        0x76, 0x18, 0xFD,         # loop: halt ; jr loop
    ], extra=[(0x50, [0xD9]),                               # timer: reti
              (0x58, [0x3E, 0x81, 0xE0, 0x02, 0xD9])]))     # serial: restart, reti
    # Banking, battery RAM written and disabled, OAM DMA, then bank 1 code.
    write("machine", "banks_and_save", machine_image([
        0x3E, 0x0A, 0xEA, 0x00, 0x00,   # ld a,$0a ; ld ($0000),a
        0x3E, 0x03, 0xEA, 0x00, 0x40,   # ld a,$03 ; ld ($4000),a
        0x21, 0x00, 0xA0, 0x36, 0x42,   # ld hl,$a000 ; ld (hl),$42
        0xAF, 0xEA, 0x00, 0x00,         # xor a ; ld ($0000),a
        0x3E, 0xC0, 0xE0, 0x46,         # ld a,$c0 ; ldh (DMA),a
        0x3E, 0x01, 0xEA, 0x00, 0x20,   # ld a,$01 ; ld ($2000),a
        0xC3, 0x00, 0x40,               # jp $4000
    ], extra=[(0x4000, [0x18, 0xFE])]))  # bank 1: jr $
    # The two stops: an opcode without an instruction, and RET to 0x0000.
    write("machine", "undefined_opcode", machine_image([0x00, 0xD3, 0xDB]))
    write("machine", "ret_to_start", machine_image([0x31, 0xFE, 0xFF, 0xC9]))  # ld sp,$fffe ; ret


# State files: 0 then a whole file, or 1 then changes (distance from the end
# of the machine's fields, 16 bits, and a byte) to a state with a note sounding.
def state_file():
    import struct
    import zlib

    def header(packed, machine_size, version=1, cartridge=(0, 0)):
        body = struct.pack("<IIII", *cartridge, machine_size, len(packed)) + packed
        return b"VLMSTATE" + struct.pack("<II", version, zlib.crc32(body)) + body

    write("state_file", "empty", [0])
    write("state_file", "not_a_state", [0] + list(b"vellumar" * 12))
    write("state_file", "header_only", [0] + list(header(b"", 0)))
    write("state_file", "other_version", [0] + list(header(b"", 0, version=7)))
    write("state_file", "bomb", [0] + list(header(zlib.compress(bytes(1 << 20)), 4 << 20)))
    write("state_file", "sounding", [1])
    write("state_file", "last_bytes", [1, 0, 0, 0xFF, 1, 0, 0x02, 2, 0, 0x80])
    write("state_file", "a_float", [1, 20, 0, 0x7F, 21, 0, 0xC0, 22, 0, 0, 23, 0, 0])


if __name__ == "__main__":
    command_line()
    record_reader()
    save_loader()
    serial_link()
    machine()
    state_file()
