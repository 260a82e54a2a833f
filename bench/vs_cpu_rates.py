#!/usr/bin/env python3
"""Win rates of the VS CPU rivals against two scripted players, headless.

Each match is a ladder match in the developer runner from a save in which
the rival under test is the highest one opened (the ladder points at it):
title, 1 PLAYER, VS CPU, A. The scripted player then plays on its own:
- steered: each pair turned, slid to a column of a fixed walk and soft-
  dropped (the game-tick benchmark's steered pattern, turning with B), a
  press every few frames, so groups and some chains form;
- straight down: every pair dropped straight down where it enters.
A ladder win raises the save's count of rivals beaten: a match whose save
still holds the old count was lost by the player. Neither script presses
A or Start after the ladder, so once the match is over no other starts. The title's
press moves a frame from match to match, which gives each its own glyphs.

Usage: bench/vs_cpu_rates.py [BUILD_DIR] [--matches N] [--rivals 0,5]
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_tick_bench as bench  # noqa: E402

RIVALS = 6
MATCH_FRAMES = 15000  # more than any best of three these scripts play
PLAYERS = {"steered": bench.vs_cpu_steered, "spreading": bench.vs_cpu_spreading,
           "straight down": bench.vs_cpu_straight_down}


def play_match(dev, build, folder, save, rival, player, match):
    """1 when the rival won, 0 when it lost."""
    name = f"r{rival}_{player.replace(' ', '_')}_{match}"
    path = os.path.join(folder, name + ".sav")
    with open(path, "wb") as out:
        out.write(save)
    record = bench.write_record(build, folder, name + ".rec", PLAYERS[player](420 + 3 * match))
    # Ends once the match is over and the ladder is back: a won ladder
    # match stores at once; a lost one leaves the save as it was, so the
    # run goes on to the end of its frames.
    subprocess.run([dev, "--headless", "--speed", "100000", "--replay-input", record, "--frames",
                    str(bench.vs_cpu_start(420 + 3 * match) + MATCH_FRAMES), "--save", path], cwd=folder, check=True,
                   capture_output=True, timeout=600)
    with open(path, "rb") as saved:
        return 0 if bench.rivals_beaten(saved.read()) > rival else 1


def main():
    args = sys.argv[1:]
    build = "build"
    matches = 20
    rivals = range(RIVALS)
    while args:
        arg = args.pop(0)
        if arg == "--matches":
            matches = int(args.pop(0))
        elif arg == "--rivals":
            rivals = [int(rival) for rival in args.pop(0).split(",")]
        else:
            build = arg
    build = os.path.abspath(build)
    dev = os.path.join(build, "emulator-dev")
    with tempfile.TemporaryDirectory() as folder:
        fresh = bench.fresh_save(dev, build, folder)
        print(f"{'rival':<8}" + "".join(f"{player:>22}" for player in PLAYERS))
        for rival in rivals:
            save = bench.save_with_rivals_beaten(fresh, rival)
            cells = []
            for player in PLAYERS:
                won = sum(play_match(dev, build, folder, save, rival, player, match) for match in range(matches))
                cells.append(f"{won:>3} of {matches} won ({100 * won // matches:>3}%)")
            print(f"{rival + 1:<8}" + "".join(f"{cell:>22}" for cell in cells), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
