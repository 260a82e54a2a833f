#!/usr/bin/env python3
"""Whole-program figures of the built emulator, as text.

- emulation speed: the real program, headless, at a very large --speed,
  replaying a script that lets the attract mode run for 60 emulated seconds
  and then powers off; emulated seconds per wall-clock second, median of runs;
- two tiny cartridges through the developer runner, headless: a busy loop
  that never halts and a loop that halts until every vertical blank;
- the core alone: the core benchmark on a busy and a HALT-heavy loop;
- CPU use at speed 1 with a window (under Xvfb) and sound (SDL's dummy
  driver) over 30 seconds, per thread as the kernel names them: our own
  threads (the main thread as "machine", the window and link threads) against
  their goal, apart from the libraries' threads (Mesa's software GL, SDL's
  sound playback), which like the X server are not ours to count;
- peak resident memory, headless and with window and sound.

Usage: bench/program_bench.py [BUILD_DIR] [--runs N]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

CYCLES_PER_SECOND = 4194304
ATTRACT_SECONDS = 60


def script_lines(presses):
    """'cycle action direction' lines: each press held for a tenth of a second."""
    lines = ["0 0x0f 0x0f"]
    for seconds, action, direction in presses:
        start = int(seconds * CYCLES_PER_SECOND)
        lines.append(f"{start} {action:#04x} {direction:#04x}")
        lines.append(f"{start + CYCLES_PER_SECOND // 10} 0x0f 0x0f")
    return "\n".join(lines) + "\n"


def power_off_script(build, folder, title_seconds):
    """Waits on the title (attract mode from about 20 s), then leaves the demo,
    opens the menu and chooses POWER OFF (Up wraps to the last entry)."""
    start, a, up = 0x07, 0x0E, 0x0B
    presses = [
        (title_seconds, start, 0x0F),       # ends the demo, back to the title
        (title_seconds + 2, start, 0x0F),   # the menu
        (title_seconds + 3, 0x0F, up),      # POWER OFF
        (title_seconds + 4, a, 0x0F),
    ]
    text = os.path.join(folder, "script.txt")
    record = os.path.join(folder, "script.rec")
    with open(text, "w") as out:
        out.write(script_lines(presses))
    subprocess.run([os.path.join(build, "tools", "input_records"), "build", text, record], check=True)
    return record, title_seconds + 4


def run_measured(command, cwd, env=None, timeout=600):
    """Runs a command; returns (wall seconds, user+sys seconds, peak RSS KiB, exit status)."""
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def emulation_speed(build, runs):
    with tempfile.TemporaryDirectory() as folder:
        record, emulated = power_off_script(build, folder, ATTRACT_SECONDS)
        command = [os.path.join(build, "emulator"), "--headless", "--speed", "100000",
                   "--replay-input", record, "--verbosity", "none"]
        results = []
        for _ in range(runs + 1):
            for name in os.listdir(folder):
                if name.endswith(".sav"):
                    os.remove(os.path.join(folder, name))
            results.append(run_measured(command, folder))
        results = results[1:]  # the first run warms the caches
    walls = [r[0] for r in results]
    cpus = [r[1] for r in results]
    print(f"emulation speed (headless, {emulated:.0f} emulated s, {runs} runs):")
    print(f"  wall {statistics.median(walls):.3f} s median -> "
          f"{emulated / statistics.median(walls):.0f}x real time "
          f"(min {emulated / max(walls):.0f}x, max {emulated / min(walls):.0f}x)")
    print(f"  cpu  {statistics.median(cpus):.3f} s median -> {emulated / statistics.median(cpus):.0f}x per busy core")
    print(f"  exit statuses {sorted(set(r[3] for r in results))}, peak RSS {max(r[2] for r in results) / 1024:.1f} MiB")
    return emulated / statistics.median(cpus)


# Busy: LCD on, then LD A,(HL+); ADD A,B; LD (DE),A; INC E; DEC C; JR NZ; JR.
BUSY_PROGRAM = bytes([0x3E, 0x93, 0xE0, 0x40, 0x21, 0x00, 0xC0, 0x11, 0x00, 0xD0,
                      0x2A, 0x80, 0x12, 0x1C, 0x0D, 0x20, 0xF9, 0x18, 0xF7])
# Halt-heavy: LCD on, VBlank enabled, EI; loop: HALT; JR loop (the handler is RETI).
HALT_PROGRAM = bytes([0x3E, 0x93, 0xE0, 0x40, 0x3E, 0x01, 0xE0, 0xFF, 0xFB, 0x76, 0x18, 0xFD])
TINY_SECONDS = 300  # long enough that start-up is a small share


def tiny_rom(program):
    """A 32 KiB image: JP 0x0150 at the entry, RETI at the VBlank vector, the program at 0x0150."""
    rom = bytearray(32 * 1024)
    rom[0x40] = 0xD9
    rom[0x100:0x103] = bytes([0xC3, 0x50, 0x01])
    rom[0x150:0x150 + len(program)] = program
    return bytes(rom)


def tiny_roms(build, runs):
    """Emulated seconds per CPU second of the developer runner on each tiny cartridge."""
    frames = int(TINY_SECONDS * CYCLES_PER_SECOND / 70224)
    figures = {}
    print(f"tiny cartridges, developer runner headless ({TINY_SECONDS} emulated s, {runs} runs):")
    with tempfile.TemporaryDirectory() as folder:
        for name, program in (("busy loop", BUSY_PROGRAM), ("halt-heavy loop", HALT_PROGRAM)):
            path = os.path.join(folder, name.replace(" ", "_") + ".gb")
            with open(path, "wb") as out:
                out.write(tiny_rom(program))
            command = [os.path.join(build, "emulator-dev"), "--rom", path, "--skip-bootrom",
                       "--headless", "--speed", "100000", "--frames", str(frames),
                       "--verbosity", "none"]
            cpus = [run_measured(command, folder)[1] for _ in range(runs + 1)][1:]
            figures[name] = TINY_SECONDS / statistics.median(cpus)
            print(f"  {name:20} {figures[name]:.0f}x real time per CPU second")
    return figures


def core_alone(build):
    bench = os.path.join(build, "bench", "core_bench")
    if not os.path.exists(bench):
        print("core benchmark: not built")
        return
    out = subprocess.run([bench, "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True).stdout
    print("core alone (multiple of real time per CPU second, median of 3):")
    for line in out.splitlines():
        if "_median" in line:
            name = line.split()[0].replace("_median", "")
            figure = line.split("x_real_time=")[-1]
            print(f"  {name:40} {figure}")


# The threads the program starts itself; the main thread keeps the program's
# name. Any other thread that still bears the program's name was started by a
# library without naming it, and counts as ours too: nothing tells it apart.
OWN_THREADS = ("window", "link-listen", "link-connect", "link-reader", "link-writer")
OWN_CPU_GOAL = 3.0  # % of one core at speed 1, our threads together


def thread_cpu(pid):
    """CPU seconds per thread label from /proc; the main thread is labelled "machine"."""
    ticks = os.sysconf("SC_CLK_TCK")
    per_thread = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        if int(tid) == pid:
            name = "machine"
        fields = text[text.rindex(")") + 2:].split()
        seconds = (int(fields[11]) + int(fields[12])) / ticks
        per_thread[name] = per_thread.get(name, 0.0) + seconds
    return per_thread


def is_own_thread(name):
    return name == "machine" or name in OWN_THREADS or name == "emulator"


def start_xvfb():
    """A fresh Xvfb on a free display number (benchmarks may run side by side)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    if not display:
        xvfb.wait()
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{display}"


def print_thread_group(title, names, used, seconds):
    print(f"  {title}:")
    total = 0.0
    for name in names:
        total += used[name]
        print(f"    {name:18} {100 * used[name] / seconds:5.1f} % of one core")
    print(f"    {'together':18} {100 * total / seconds:5.1f} % of one core")
    return total


def windowed_cpu(build, seconds=30):
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        xvfb, display = start_xvfb()
        env["DISPLAY"] = display
        try:
            process = subprocess.Popen([os.path.join(build, "emulator"), "--verbosity", "none"],
                                       cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(2.0)  # start-up is not what is measured
            before = thread_cpu(process.pid)
            time.sleep(seconds)
            after = thread_cpu(process.pid)
            process.terminate()
            _, _, usage = os.wait4(process.pid, 0)
        finally:
            xvfb.terminate()
            xvfb.wait()
    print(f"CPU at speed 1 with window (Xvfb) and sound (dummy driver), {seconds} s:")
    used = {name: after[name] - before.get(name, 0.0) for name in after}
    own = sorted(name for name in used if is_own_thread(name))
    others = sorted(name for name in used if not is_own_thread(name) and used[name] > 0.0)
    own_total = print_thread_group("our threads", own, used, seconds)
    others_total = print_thread_group("the libraries' threads (GL rendering, sound playback)",
                                      others, used, seconds)
    own_percent = 100 * own_total / seconds
    verdict = "met" if own_percent <= OWN_CPU_GOAL else "not met"
    print(f"  our threads {own_percent:.1f} % against the goal of {OWN_CPU_GOAL:.0f} %: {verdict}")
    print(f"  {'all threads':20} {100 * (own_total + others_total) / seconds:5.1f} % of one core")
    print(f"  peak RSS {usage.ru_maxrss / 1024:.1f} MiB")
    return own_percent


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else "build")
    runs = 5
    if "--runs" in sys.argv:
        runs = int(sys.argv[sys.argv.index("--runs") + 1])
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    attract = emulation_speed(build, runs)
    tiny = tiny_roms(build, runs)
    core_alone(build)
    ours = windowed_cpu(build)
    print_goals(tiny["busy loop"], attract, tiny["halt-heavy loop"], ours)


def print_goals(busy, attract, halt, ours):
    """The speed goals, each figure against its bound."""
    print("speed goals:")
    rows = [("busy loop", f"{busy:.0f}x", busy >= 250, ">= 250x"),
            ("attract mode, whole program", f"{attract:.0f}x", attract >= 300, ">= 300x"),
            ("halt-heavy loop", f"{halt:.0f}x", halt >= 600, ">= 600x")]
    if ours is not None:
        rows.append(("our threads at speed 1", f"{ours:.1f} %", ours <= 3.0, "<= 3 % of a core"))
    for name, figure, met, goal in rows:
        print(f"  {name:30} {figure:>8}  goal {goal:18} {'met' if met else 'NOT MET'}")


if __name__ == "__main__":
    main()
