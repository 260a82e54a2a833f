#!/usr/bin/env python3
"""Busy cycles per frame of the game, played through its worst cases.

The developer runner plays scripted input record files headless with
`--verbosity halt_cycles`; it prints the cycles of every halt as the processor
leaves it. The game halts once per frame after its tick, so a frame's busy
cycles are the frame (70,224 cycles) less that halt. A tick that runs past
its frame shows as fewer halts than frames, which is reported as late ticks.

Cases:
- solo, full page: 1 PLAYER, every pair soft-dropped in the middle until
  the page fills up (groups dissolving and chains on a crowded page);
- solo, steered: pairs spread over the page by a fixed pattern of moves,
  turns and soft drops, so groups form and dissolve in chains;
- demo: the attract mode, the advisor at the joypad, over the first demo
  game (it starts after twenty idle seconds on the title);
- linked match: two copies over TCP, both soft-dropping (the rival's page
  and blots arriving); there the link interrupts split the halts, so only
  the mean over the match is exact, and it is printed as such.

Usage: bench/game_tick_bench.py [BUILD_DIR] [--dev PATH] [--rom FILE]
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

FRAME = 70224
CYCLES_PER_SECOND = 4194304
BUSY_LIMIT = 50000
ACTION = {"A": 1, "B": 2, "Select": 4, "Start": 8}
DIRECTION = {"Right": 1, "Left": 2, "Up": 4, "Down": 8}
HALT = re.compile(r"Halt cycles (\d+)")


def write_record(build, folder, name, presses):
    """presses: (first frame, frames held, buttons joined with '+')."""
    changes = []
    for first, held, buttons in presses:
        action = direction = 0
        for button in buttons.split("+"):
            action |= ACTION.get(button, 0)
            direction |= DIRECTION.get(button, 0)
        changes.append((first * FRAME, 0x0F & ~action, 0x0F & ~direction))
        changes.append(((first + held) * FRAME, 0x0F, 0x0F))
    changes.sort(key=lambda change: change[0])
    text = os.path.join(folder, name + ".txt")
    with open(text, "w") as out:
        out.write("0 0x0f 0x0f\n")
        for cycle, action, direction in changes:
            out.write(f"{cycle} {action:#04x} {direction:#04x}\n")
    record = os.path.join(folder, name)
    subprocess.run([os.path.join(build, "tools", "input_records"), "build", text, record],
                   check=True, stdout=subprocess.DEVNULL)
    return record


def one_player():
    """Title, menu, 1 PLAYER, A on the start-level screen: the game starts
    at level 1 at about frame 600."""
    return [(420, 3, "Start"), (480, 3, "A"), (540, 3, "A")]


def full_page_script():
    return one_player() + [(620, 2400, "Down")]


def steered_script():
    """Each pair: a turn or two, a slide to a column of a fixed walk, then a
    soft drop; the walk leaves pairs of one kind next to each other often
    enough for groups and chains."""
    presses = one_player()
    columns = [0, 7, 2, 5, 1, 6, 3, 4]
    frame = 620
    for pair in range(120):
        turns = pair % 3
        for turn in range(turns):
            presses.append((frame, 1, "A"))
            frame += 3
        target = columns[pair % len(columns)]
        shift = target - 3
        button = "Right" if shift > 0 else "Left"
        for _ in range(abs(shift)):
            presses.append((frame, 1, button))
            frame += 3
        presses.append((frame, 40, "Down"))
        frame += 60
    return presses


def busy_per_frame(halts):
    return [max(FRAME - halt, 0) for halt in halts]


def run_dev(dev, rom, record, frames, cwd, extra=()):
    command = [dev, "--headless", "--speed", "100000", "--replay-input", record, "--frames",
               str(frames), "--verbosity", "halt_cycles"]
    if rom:
        command += ["--rom", rom]
    result = subprocess.run(command + list(extra), cwd=cwd, capture_output=True, text=True,
                            timeout=900)
    return [int(value) for value in HALT.findall(result.stdout)]


def report(name, busy, frames, halts, halted):
    """Worst and median assume one halt per frame; the mean over the window
    and the count of frames without a halt (ticks that ran late) do not."""
    late = frames - halts
    mean = (frames * FRAME - halted) // frames
    print(f"{name:<22} worst {max(busy):>6}  median {int(statistics.median(busy)):>6}  "
          f"mean {mean:>6}  frames {frames:>5}  late ticks {max(late, 0)}")


def solo_case(dev, rom, build, folder, name, presses, first, last):
    """Busy cycles of the frames first..last, from the halts of two runs."""
    record = write_record(build, folder, name + ".rec", presses)
    before = run_dev(dev, rom, record, first, folder)
    after = run_dev(dev, rom, record, last, folder)
    window = after[len(before):]
    busy = busy_per_frame(window)
    report(name, busy, last - first, len(window), sum(window))
    return busy


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def linked_case(dev, rom, build, folder):
    presses = [(420, 3, "Start"), (480, 3, "Down"), (540, 3, "A")]
    presses += [(frame, 90, "Down") for frame in range(700, 3600, 96)]
    record = write_record(build, folder, "match.rec", presses)
    frames = 3600
    port = str(free_port())
    sides = []
    for role, link in (("leader", ["--listen", port]), ("joiner", ["--connect", "127.0.0.1:" + port])):
        side = os.path.join(folder, role)
        os.makedirs(side, exist_ok=True)
        command = [dev, "--headless", "--speed", "100000", "--replay-input", record, "--frames",
                   str(frames), "--verbosity", "halt_cycles"] + link
        if rom:
            command += ["--rom", rom]
        sides.append(subprocess.Popen(command, cwd=side, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True))
        time.sleep(0.5)
    out, _ = sides[0].communicate(timeout=900)
    sides[1].communicate(timeout=900)
    halts = [int(value) for value in HALT.findall(out)]
    # The match runs from about frame 700; the halts of the title and the
    # lobby before it are not split by the link, so the mean is taken over
    # the whole run.
    busy_total = frames * FRAME - sum(halts)
    print(f"{'linked match':<22} mean {busy_total // frames:>6} over {frames} frames "
          f"(the link splits halts: no per-frame figures)")


def main():
    args = sys.argv[1:]
    build = "build"
    dev = rom = None
    while args:
        arg = args.pop(0)
        if arg == "--dev":
            dev = args.pop(0)
        elif arg == "--rom":
            rom = args.pop(0)
        else:
            build = arg
    build = os.path.abspath(build)
    dev = os.path.abspath(dev or os.path.join(build, "emulator-dev"))
    with tempfile.TemporaryDirectory() as folder:
        print("busy cycles per frame (a frame is 70224; the goal is at most 50000)")
        busy = []
        busy += solo_case(dev, rom, build, folder, "solo, full page", full_page_script(), 620, 2960)
        busy += solo_case(dev, rom, build, folder, "solo, steered", steered_script(), 620, 7060)
        busy += solo_case(dev, rom, build, folder, "demo", [], 1800, 3100)
        print(f"{'all solo cases':<22} worst {max(busy):>6}  median {int(statistics.median(busy)):>6}")
        linked_case(dev, rom, build, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
