#!/usr/bin/env python3
"""Busy cycles per frame of the game, played through its worst cases.

The developer runner plays scripted input record files headless with
`--verbosity halt_cycles,debug`: it prints the cycles of every halt as the
processor leaves it, and a line at every frame's end saying whether the
processor sat halted then and, if so, for how many cycles of that halt so
far. The game's tick starts at the frame's start and halts until the next;
interrupts (the link's, the screen split's) may cut that wait into several
halts, and a side waiting on its rival may halt through several frames. A
frame's busy cycles are the frame (70,224 cycles) less its halted cycles:
the halts between its two end lines, with a halt that spans frame ends
split at them. A tick that runs past its frame's end shows as a busy frame
over the limit; frames longer than 70,224 cycles had the screen off (a
change of screen) and are left out.

A solo case reports the game's screen (its ticks of play, then its game
over and the save at its end) apart from the other screens it passes
through (menus, initials, tables), and lists every frame over the limit
with where it fell. Each case's battery save is its own file in the
scratch folder (the solo cases share one, in order), so a ROM given with
--rom is measured from the same save as the built-in game.

Cases:
- solo, full page: 1 PLAYER, every pair soft-dropped in the middle until
  the page fills up (groups dissolving and chains on a crowded page);
- solo, steered: pairs spread over the page by a fixed pattern of moves,
  turns and soft drops, so groups form and dissolve in chains;
- time attack, steered: the same under TIME ATTACK, its clock redrawn
  every second;
- demo: the attract mode, the advisor at the joypad, over the first demo
  game (it starts after twenty idle seconds on the title);
- linked match (best of three): two copies over TCP at ten times real time, so that the
  link carries bytes at the cable's pace, both soft-dropping (the rival's
  page and blots arriving), each side measured;
- VS CPU: the steered pattern against the strongest rival of the ladder
  (a save with every rival opened), both pages and the rival's search on
  the one machine.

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
# Two copies as fast as they go drift apart in emulated time at once: one
# would wait out its rival's lobby in a fraction of a real second.
LINKED_SPEED = "10"
ACTION = {"A": 1, "B": 2, "Select": 4, "Start": 8}
DIRECTION = {"Right": 1, "Left": 2, "Up": 4, "Down": 8}
HALT = re.compile(r"Halt cycles (\d+)")
FRAME_END = re.compile(
    r"Frame (\d+) completed \((halted for (\d+) cycles|running)\) at cycle (\d+)")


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
    """Title, menu, 1 PLAYER, ENDLESS, A on the start-level screen: the game
    starts at level 1 at about frame 600."""
    return [(420, 3, "Start"), (480, 3, "A"), (510, 3, "A"), (540, 3, "A")]


def full_page_script():
    return one_player() + [(620, 2400, "Down")]


def time_attack():
    """Title, menu, 1 PLAYER, TIME ATTACK, A on the start-level screen: the
    game starts at level 1 at about frame 660, with the clock on screen."""
    return [(420, 3, "Start"), (480, 3, "A"), (510, 3, "Down"), (540, 3, "A"), (600, 3, "A")]


STEERED_WALK = [0, 7, 2, 5, 1, 6, 3, 4]


def steered_script(start=None, frame=620, pairs=120, turn_button="A", columns=STEERED_WALK):
    """Each pair: a turn or two, a slide to a column of a fixed walk, then a
    soft drop; the walk leaves pairs of one kind next to each other often
    enough for groups and chains."""
    presses = start() if start else one_player()
    for pair in range(pairs):
        turns = pair % 3
        for turn in range(turns):
            presses.append((frame, 1, turn_button))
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


def busy_per_frame(output):
    """{frame number: busy cycles} from the runner's output. A frame that
    took longer than a frame had the screen off in it (a change of screen,
    not a tick): it is left out, and so is the one before it, which the game
    spends waiting for the last line before it may switch the screen off."""
    halted = {}
    length = {}
    since_end = 0
    counted = None  # cycles of the running halt already given to earlier frames
    last_cycle = None
    for line in output.splitlines():
        end = FRAME_END.search(line)
        if end:
            frame, cycle = int(end.group(1)), int(end.group(4))
            halted[frame] = since_end
            length[frame] = cycle - last_cycle if last_cycle is not None else None
            if end.group(3) is not None:
                # A halt that began before this frame gives it only the frame.
                so_far = int(end.group(3))
                halted[frame] += min(so_far - (counted or 0), length[frame] or so_far)
                counted = so_far
            else:
                counted = None
            last_cycle = cycle
            since_end = 0
            continue
        halt = HALT.search(line)
        if not halt:
            continue
        since_end += int(halt.group(1)) - (counted or 0)
        counted = None
    def steady(frame):
        return length.get(frame) is not None and abs(length[frame] - FRAME) <= 32

    # The frame before the screen goes off is spent waiting for its last line.
    return {frame: max(FRAME - cycles, 0) for frame, cycles in halted.items()
            if steady(frame) and (frame + 1 not in length or steady(frame + 1))}


def screen_changes(output):
    """The frames that had the screen off in them, in order: each starts a
    new screen."""
    changes = []
    last_cycle = None
    for line in output.splitlines():
        end = FRAME_END.search(line)
        if not end:
            continue
        frame, cycle = int(end.group(1)), int(end.group(4))
        if last_cycle is not None and abs(cycle - last_cycle - FRAME) > 32:
            changes.append(frame)
        last_cycle = cycle
    return changes


def dev_command(dev, rom, record, frames, extra=(), speed="100000", save=None):
    """`save`: the battery file, so that a given ROM (whose save would lie
    beside it) starts every run of the benchmark from the same save."""
    command = [dev, "--headless", "--speed", speed, "--replay-input", record, "--frames",
               str(frames), "--verbosity", "halt_cycles,debug"]
    if save:
        command += ["--save", save]
    if rom:
        command += ["--rom", rom]
    return command + list(extra)


def window(busy, first, last):
    """The busy cycles of the frames ending after `first` up to `last`."""
    return [busy[frame] for frame in range(first + 1, last + 1) if frame in busy]


def report(name, busy):
    if not busy:
        # A linked side that never left its halts over the window (its rival
        # gone or not yet there) has no frame to measure.
        print(f"{name:<32} no frame measured")
        return
    over = sum(1 for cycles in busy if cycles > BUSY_LIMIT)
    print(f"{name:<32} worst {max(busy):>6}  median {int(statistics.median(busy)):>6}  "
          f"mean {int(statistics.mean(busy)):>6}  frames {len(busy):>5}  over {BUSY_LIMIT} {over}")


def report_over(busy, game):
    """Each frame over the limit, in the game's screen (its play, then its
    game over and the save at its end) or in the screens around it."""
    for frame in sorted(busy):
        if busy[frame] <= BUSY_LIMIT:
            continue
        if game[0] <= frame < game[1]:
            where = f"game screen, {game[1] - frame} frames before it ends"
        else:
            where = "another screen"
        print(f"{'':<32} frame {frame}: {busy[frame]} ({where})")


def solo_case(dev, rom, build, folder, name, presses, first, last):
    """Frames from the one that starts the game's screen (at or before
    `first`) to the one that ends it are play, its game over included; the
    rest are the screens after it. The cases share one save, in order."""
    record = write_record(build, folder, name + ".rec", presses)
    result = subprocess.run(dev_command(dev, rom, record, last, save=os.path.join(folder, "solo.sav")),
                            cwd=folder, capture_output=True, text=True, timeout=900)
    busy = busy_per_frame(result.stdout)
    changes = screen_changes(result.stdout)
    start = max((frame for frame in changes if frame <= first), default=0)
    end = min((frame for frame in changes if frame > first), default=last + 1)
    measured = {frame: busy[frame] for frame in range(first + 1, last + 1) if frame in busy}
    play = [cycles for frame, cycles in measured.items() if start <= frame < end]
    around = [cycles for frame, cycles in measured.items() if not start <= frame < end]
    report(name + ", game", play)
    report(name + ", other screens", around)
    report_over(measured, (start, end))
    return list(measured.values())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def match_script(title_press):
    """Title, 2 PLAYER LINK, A in the lobby at the first start level."""
    presses = [(title_press, 3, "Start"), (480, 3, "Down"), (540, 3, "A"), (600, 3, "A")]
    return presses + [(frame, 90, "Down") for frame in range(700, 3600, 96)]


def linked_case(dev, rom, build, folder):
    # The title's press stirs the randomness the lobby draws its nonce from:
    # two copies pressing on the same frame would never tell who leads.
    records = {"leader": write_record(build, folder, "leader.rec", match_script(420)),
               "joiner": write_record(build, folder, "joiner.rec", match_script(423))}
    frames = 3600
    port = str(free_port())
    sides = []
    # The joiner plays on past the leader and both are measured well before
    # the leader stops: a side whose rival has gone waits on the link.
    for role, link, extra in (("leader", ["--listen", port], 0),
                              ("joiner", ["--connect", "127.0.0.1:" + port], 600)):
        side = os.path.join(folder, role)
        os.makedirs(side, exist_ok=True)
        # Into files: a side blocked on a full pipe would stall its rival too.
        with open(os.path.join(side, "log"), "w") as log:
            sides.append(subprocess.Popen(dev_command(dev, rom, records[role], frames + extra, link,
                                                      speed=LINKED_SPEED,
                                                      save=os.path.join(side, "vellumar.sav")), cwd=side,
                                          stdout=log, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
    busy = []
    # The match starts at about frame 700.
    for role, side in zip(("leader", "joiner"), sides):
        side.wait(timeout=900)
        with open(os.path.join(folder, role, "log")) as log:
            figures = window(busy_per_frame(log.read()), 700, frames - 300)
        report("linked match, " + role, figures)
        busy += figures
    return busy


# --- VS CPU ------------------------------------------------------------------
# The save's layout (version 4): two copies 256 bytes apart, each "VELM",
# version, record length, the record, a generation and a Fletcher-16.
COPY_STRIDE = 256
RECORD_AT = 6
RECORD_BYTES = 111
RIVALS_BEATEN_AT = RECORD_AT + 94


def fletcher16(data):
    first = second = 0
    for byte in data:
        first = (first + byte) % 255
        second = (second + first) % 255
    return first, second


def save_with_rivals_beaten(fresh, beaten):
    """The fresh save with `beaten` rivals beaten, both copies sealed again."""
    data = bytearray(fresh)
    for copy in (0, 1):
        at = copy * COPY_STRIDE
        assert data[at:at + 4] == b"VELM" and data[at + 4] == 4 and data[at + 5] == RECORD_BYTES
        data[at + RIVALS_BEATEN_AT] = beaten
        checksum_at = at + RECORD_AT + RECORD_BYTES + 1
        first, second = fletcher16(data[at:checksum_at])
        data[checksum_at] = first
        data[checksum_at + 1] = second
    return bytes(data)


def rivals_beaten(save):
    """From the newer whole copy."""
    best = None
    for copy in (0, 1):
        at = copy * COPY_STRIDE
        checksum_at = at + RECORD_AT + RECORD_BYTES + 1
        if save[at:at + 4] != b"VELM" or tuple(save[checksum_at:checksum_at + 2]) != fletcher16(
                save[at:checksum_at]):
            continue
        generation = save[checksum_at - 1]
        if best is None or ((generation - best[0]) & 0xFF) < 128:
            best = (generation, save[at + RIVALS_BEATEN_AT])
    return best[1] if best else None


def fresh_save(dev, build, folder):
    """The save a first start writes."""
    record = write_record(build, folder, "idle.rec", [])
    path = os.path.join(folder, "fresh.sav")
    subprocess.run([dev, "--headless", "--speed", "100000", "--replay-input", record, "--frames", "400",
                    "--save", path], cwd=folder, check=True, capture_output=True)
    with open(path, "rb") as saved:
        return saved.read()


def to_ladder_match(title_press):
    """Title, 1 PLAYER, down to VS CPU, A, and A on the ladder; the match's
    play starts at about vs_cpu_start(title_press)."""
    later = title_press - 420
    return [(frame + later, 3, button) for frame, button in
            ((420, "Start"), (480, "A"), (510, "Down"), (520, "Down"), (530, "Down"), (545, "A"), (620, "A"))]


def vs_cpu_start(title_press):
    return VS_CPU_START + title_press - 420


VS_CPU_START = 700  # the first frame of the match's play with the title pressed at 420, about


def vs_cpu_steered(title_press):
    """The steered pattern, turning with B: once the match is over, nothing
    it presses starts another on the ladder."""
    return steered_script(lambda: to_ladder_match(title_press), vs_cpu_start(title_press), 2000, "B")


def vs_cpu_spreading(title_press):
    """The same, its walk keeping off the entry column: the way a player
    who tries keeps the top clear."""
    return steered_script(lambda: to_ladder_match(title_press), vs_cpu_start(title_press), 2000, "B",
                          [0, 7, 1, 6, 2, 5, 4])


def vs_cpu_straight_down(title_press, frames=30000):
    """Every pair dropped where it enters: Down held from the start."""
    return to_ladder_match(title_press) + [(vs_cpu_start(title_press), frames, "Down")]


def vs_cpu_case(dev, rom, build, folder, rival=5):
    """The steered player against a rival (the strongest unless told), the
    ladder opened up to it so that it is the one pointed at."""
    path = os.path.join(folder, "vs_cpu.sav")
    with open(path, "wb") as out:
        out.write(save_with_rivals_beaten(fresh_save(dev, build, folder), rival))
    record = write_record(build, folder, "vs_cpu.rec", vs_cpu_steered(420))
    frames = 7000
    result = subprocess.run(dev_command(dev, rom, record, frames, save=path), cwd=folder,
                            capture_output=True, text=True, timeout=900)
    busy = window(busy_per_frame(result.stdout), VS_CPU_START, frames)
    report(f"VS CPU, rival {rival + 1}", busy)
    report_over({frame: cycles for frame, cycles in busy_per_frame(result.stdout).items()
                 if frame > VS_CPU_START}, (VS_CPU_START, frames + 1))
    return busy


def parse_arguments(args):
    """[BUILD_DIR] [--dev PATH] [--rom FILE]: the build folder and the
    developer runner as absolute paths, and the ROM or None."""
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
    return build, os.path.abspath(dev or os.path.join(build, "emulator-dev")), rom


def main():
    build, dev, rom = parse_arguments(sys.argv[1:])
    with tempfile.TemporaryDirectory() as folder:
        print("busy cycles per frame (a frame is 70224; the goal is at most 50000)")
        busy = []
        busy += solo_case(dev, rom, build, folder, "solo, full page", full_page_script(), 620, 2960)
        busy += solo_case(dev, rom, build, folder, "solo, steered", steered_script(), 620, 7060)
        busy += solo_case(dev, rom, build, folder, "time attack, steered", steered_script(time_attack, 700),
                          700, 7060)
        busy += solo_case(dev, rom, build, folder, "demo", [], 1800, 3100)
        busy += linked_case(dev, rom, build, folder)
        busy += vs_cpu_case(dev, rom, build, folder)
        print(f"{'all cases':<32} worst {max(busy):>6}  median {int(statistics.median(busy)):>6}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
