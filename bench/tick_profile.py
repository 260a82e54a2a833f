#!/usr/bin/env python3
"""Where a busy frame's instructions went, by cartridge function.

Reads the developer runner's output on standard input, run with
`--verbosity opcode_dump,halt_cycles,debug`, and prints, for every frame
whose busy cycles pass LIMIT, how many instructions ran in each function of
the game. Busy cycles are counted as bench/game_tick_bench.py counts them,
and frames next to a screen switched off are left out the same way.

Functions are found from the cartridge build: the linker's global symbols
(game.noi) and each module's own symbol table (*.sym), which also names its
static functions. An instruction is booked to the nearest symbol below it.

Usage:
  build/emulator-dev --headless --speed 100000 --replay-input REC --frames N \\
      --verbosity opcode_dump,halt_cycles,debug | bench/tick_profile.py build/cartridge [LIMIT]
"""

import bisect
import collections
import glob
import os
import re
import sys

FRAME = 70224
OPCODE = re.compile(r"\[OpcodeDump\] ([0-9a-f]+):([0-9a-f]+)")
FRAME_END = re.compile(
    r"Frame (\d+) completed \((halted for (\d+) cycles|running)\) at cycle (\d+)")
HALT = re.compile(r"Halt cycles (\d+)")
# A module's area table: number, name and size.
AREA = re.compile(r"^\s*(\d+)\s+(_\w+)\s+size\s")


def read_symbols(cartridge):
    """Sorted (address, name); banked code is at bank << 16 | address."""
    symbols = {}
    for line in open(os.path.join(cartridge, "game.noi")):
        fields = line.split()
        # The library's helpers (.div16, .mod8, ...) are named with a dot.
        if len(fields) == 3 and fields[0] == "DEF" and fields[1][0] in "_." and not fields[1].startswith(".__."):
            symbols[fields[1]] = int(fields[2], 16)
    found = [(address, name) for name, address in symbols.items()]
    for path in glob.glob(os.path.join(cartridge, "*.sym")):
        local = []
        code_areas = set()
        for line in open(path):
            fields = line.split()
            area = AREA.match(line)
            if area:
                if area.group(2).startswith(("_CODE", "_HOME")):
                    code_areas.add(area.group(1))
                continue
            if len(fields) >= 4 and fields[1].startswith("_") and fields[-1] in ("R", "GR"):
                try:
                    local.append((fields[0], fields[1], int(fields[2], 16), fields[-1]))
                except ValueError:
                    pass
        # A module's table is relative to where the linker put each of its
        # areas; only code areas hold functions (a static variable's offset
        # in the data area would otherwise land on some function).
        for area in code_areas:
            base = next((symbols[name] - at for where, name, at, kind in local
                         if where == area and kind == "GR" and name in symbols), None)
            if base is not None:
                found += [(base + at, name) for where, name, at, kind in local
                          if where == area and kind == "R"]
    return sorted(found)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    symbols = read_symbols(sys.argv[1])
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    addresses = [address for address, _ in symbols]

    def function(bank, pc):
        address = pc if pc < 0x4000 else bank << 16 | pc
        at = bisect.bisect_right(addresses, address) - 1
        return symbols[at][1] if at >= 0 else "(boot ROM)"

    def steady(length):
        return length is not None and abs(length - FRAME) <= 32

    counts = collections.Counter()
    halted = 0
    counted = None  # cycles of the running halt already booked to earlier frames
    last_cycle = None
    waiting = None  # a frame is printed once the next one shows the screen stayed on
    for line in sys.stdin:
        opcode = OPCODE.search(line)
        if opcode:
            counts[function(int(opcode.group(1), 16), int(opcode.group(2), 16))] += 1
            continue
        end = FRAME_END.search(line)
        if end:
            cycle = int(end.group(4))
            length = cycle - last_cycle if last_cycle is not None else None
            last_cycle = cycle
            if end.group(3):
                so_far = int(end.group(3))
                halted += so_far - (counted or 0)
                counted = so_far
            else:
                counted = None
            if waiting and waiting[3] and steady(length) and waiting[1] > limit:
                frame, busy, spent, _ = waiting
                print(f"frame {frame}: busy {busy} cycles, {sum(spent.values())} instructions")
                for name, instructions in spent.most_common(12):
                    print(f"  {instructions:6}  {name}")
                sys.stdout.flush()
            waiting = (end.group(1), FRAME - halted, counts, steady(length))
            counts = collections.Counter()
            halted = 0
            continue
        halt = HALT.search(line)
        if halt:
            halted += int(halt.group(1)) - (counted or 0)
            counted = None
    return 0


if __name__ == "__main__":
    sys.exit(main())
