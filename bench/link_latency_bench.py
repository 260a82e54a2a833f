#!/usr/bin/env python3
"""A linked match between two homes: two copies at speed 1 through the test
relay (build/tools/link_relay), which delays every byte by half the round
trip with jitter and holds some as a TCP segment lost to a retransmission.

Cases:
- news at 150 ms round trip, 10 ms jitter: both players steer pairs into
  groups and chains at level 1 for two and a half minutes, three matches. For each piece
  of news, an upper bound on its age when its packet's last byte reaches
  the rival: counted from the earliest moment the sender can have had it.
  Up to the third format a packet is built when the one before it starts
  on its way, so news in it can be as old as the start of the packet before
  that one; the fourth chooses a page packet afresh while it waits, so its
  news is no older than the start of the packet before it and the few
  frames the page takes to look its heights up. A blots packet that cuts
  the one going out short (from the third format) is staged in the frame
  of the chain and goes at the next byte, so its news is no older than the
  byte before it and a frame. Blot news: a new total of blots; small page:
  a column pair's new heights. The lower bound for the small page counts
  from the latest moment its packet can have been built.
- a best of three at 600 ms round trip, level 20 against level 1, the
  winner pressing A from the result screen back into the lobby: the result
  both battery saves keep.
- the same at 150 ms with 3 % and 5 % of the bytes held for a
  retransmission: no match may end as no contest.

Usage: bench/link_latency_bench.py [BUILD_DIR] [--dev PATH]
(--dev: another developer runner for the copies, the relay staying the build's)
"""

import bisect
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_tick_bench import parse_arguments, steered_script, write_record  # noqa: E402

FRAMES_PER_SECOND = 4194304 / 70224
# The link tally in the battery save: wins, losses, and the no contests
# after the tune.
WINS_AT, LOSSES_AT, NO_CONTESTS_AT = 45, 47, 50


def lobby(title_press, level):
    """Title, 2 PLAYER LINK, the start level, A in the lobby (at frame 740)."""
    presses = [(title_press, 3, "Start"), (480, 3, "Down"), (540, 3, "A")]
    presses += [(600 + 6 * step, 3, "Right") for step in range(level - 1)]
    return presses + [(740, 3, "A")]


def run_pair(build, dev, folder, name, relay, scripts, frames):
    """Both copies through a relay of (round trip ms, jitter ms, loss, seed),
    started."""
    log = os.path.join(folder, name + ".relay")
    round_trip, jitter, loss, seed = relay
    relay_process = subprocess.Popen(
        [os.path.join(build, "tools", "link_relay"), str(round_trip), str(jitter), str(loss), str(seed), log],
        stdout=subprocess.PIPE, text=True)
    port = relay_process.stdout.readline().strip()
    copies = []
    sides = []
    for index, presses in enumerate(scripts):
        side = os.path.join(folder, f"{name}-{index}")
        os.makedirs(side, exist_ok=True)
        record = write_record(build, side, "match.rec", presses)
        sides.append(side)
        copies.append(subprocess.Popen(
            [dev, "--headless", "--replay-input", record, "--frames", str(frames),
             "--connect", "127.0.0.1:" + port], cwd=side,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.05)
    return relay_process, log, copies, sides


def finish_pair(run):
    relay_process, log, copies, sides = run
    for copy in copies:
        copy.wait(timeout=900)
    relay_process.wait(timeout=60)
    with open(log) as lines:
        return [tuple(int(field) for field in line.split()) for line in lines], sides


def packets(relayed):
    """Per sending side: (start came, end came, end delivered, kind, data) of
    every whole packet, and the times every byte came (header or not)."""
    whole = {0: [], 1: []}
    bytes_came = {0: [], 1: []}
    headers = {0: [], 1: []}
    partial = {0: None, 1: None}
    for delivered, side, byte, came in relayed:
        bytes_came[side].append(came)
        if byte == 0xFF:
            partial[side] = None
            continue
        if byte & 0x80:
            headers[side].append(came)
            # Formats 3 and 4 mark their short kinds with bit 3; format 2 had none.
            short = (byte & 0x7F) >> 4 >= 3 and byte & 0x08
            partial[side] = [came, [byte], 4 if short else 5]
            continue
        if partial[side] is None:
            continue
        partial[side][1].append(byte)
        start, data, length = partial[side]
        if len(data) == length:
            if sum(data[:-1]) & 0x7F == data[-1]:
                whole[side].append((start, came, delivered, data[0] & 0x7F, data[1:-1]))
            partial[side] = None
    return whole, headers, bytes_came


def before(times, moment, steps):
    """The time `steps` entries before `moment` in the sorted `times`."""
    at = bisect.bisect_left(times, moment) - steps
    return times[max(at, 0)]


def news_delays(relayed):
    """Upper bounds in seconds on the age of news on arrival: blots, pages;
    and lower bounds for pages (news no younger than the packet's build)."""
    whole, headers, bytes_came = packets(relayed)
    blots, pages, pages_least = [], [], []
    frame = 1e6 / FRAMES_PER_SECOND
    # Format 4 chooses a page packet afresh while it waits: news in it is no
    # older than the start of the packet ahead of it and the frames the page
    # takes to look up its heights (a pair a frame, none on the few busy frames
    # of a group search), and may be as young as its own start.
    choosing = 6 * frame
    for side in (0, 1):
        total = 0
        heights = {}
        for start, _, delivered, kind, data in whole[side]:
            built_after = before(headers[side], start, 2)
            built_before = before(headers[side], start, 1)
            if kind == 0x24:  # format 2: PLAY(blots, pair << 4 | left, right)
                news_total, pair = data[0], (data[1] >> 4, data[1] & 0x0F, data[2])
                blots_after = built_after
            elif kind in (0x39, 0x49):  # formats 3 and 4: BLOTS(tag, total), staged at the chain
                news_total, pair = data[1], None
                blots_after = before(bytes_came[side], start, 1) - frame
            elif kind == 0x34:  # format 3: PAGE(tag, pair << 4 | left, right)
                news_total, pair = total, (data[1] >> 4, data[1] & 0x0F, data[2])
            elif kind == 0x4C:  # format 4: PAGE(tag bit 3 << 6 | pair << 4 | left, tag bits << 4 | right)
                news_total, pair = total, (data[0] >> 4 & 3, data[0] & 0x0F, data[1] & 0x0F)
                built_after, built_before = built_before - choosing, start
            else:
                continue
            if news_total != total:
                if news_total > total:
                    blots.append((delivered - blots_after) / 1e6)
                total = news_total
            if pair is not None and heights.get(pair[0]) != pair[1:]:
                if pair[0] in heights:
                    pages.append((delivered - built_after) / 1e6)
                    pages_least.append((delivered - built_before) / 1e6)
                heights[pair[0]] = pair[1:]
    return blots, pages, pages_least


def tally(side):
    try:
        with open(os.path.join(side, "vellumar.sav"), "rb") as save:
            data = save.read(64)
    except OSError:
        return None
    word = lambda at: data[at] | data[at + 1] << 8  # noqa: E731
    return word(WINS_AT), word(LOSSES_AT), word(NO_CONTESTS_AT)


def describe(delays):
    if not delays:
        return "none seen"
    delays = sorted(delays)
    return (f"median {statistics.median(delays):.2f} s, 90 % within "
            f"{delays[int(0.9 * (len(delays) - 1))]:.2f} s ({len(delays)})")


def main():
    build, dev, _ = parse_arguments(sys.argv[1:])
    with tempfile.TemporaryDirectory() as folder:
        steered = lambda title: steered_script(lambda: lobby(title, 1), 900)  # noqa: E731
        quick = [lobby(420, 20), lobby(423, 1)]
        # The winner takes the result screen's A back into the lobby.
        moving_on = [lobby(420, 20), lobby(423, 1) + [(frame, 3, "A") for frame in range(4200, 6300, 30)]]
        runs = {
            # Three matches, each its own glyphs: chains that earn blots are rare.
            **{f"news{seed}": run_pair(build, dev, folder, f"news{seed}", (150, 10, 0, seed),
                                       [steered(title), steered(title + 3 + seed)], int(160 * FRAMES_PER_SECOND))
               for seed, title in ((1, 420), (5, 424), (6, 431))},
            "600": run_pair(build, dev, folder, "600", (600, 10, 0, 2), moving_on, int(110 * FRAMES_PER_SECOND)),
            "loss3": run_pair(build, dev, folder, "loss3", (150, 10, 0.03, 3), quick, int(80 * FRAMES_PER_SECOND)),
            "loss5": run_pair(build, dev, folder, "loss5", (150, 10, 0.05, 4), quick, int(80 * FRAMES_PER_SECOND)),
        }
        blots, pages, pages_least = [], [], []
        for seed in (1, 5, 6):
            relayed, _ = finish_pair(runs[f"news{seed}"])
            for pooled, found in zip((blots, pages, pages_least), news_delays(relayed)):
                pooled += found
        print("linked match at 150 ms round trip, 10 ms jitter, speed 1: age of news on arrival, at most")
        print(f"  blot news on the rival's side   {describe(blots)}")
        print(f"  small page on the rival's side  {describe(pages)}")
        print(f"  (small page, at least           {describe(pages_least)})")
        for name, label in (("600", "600 ms round trip"), ("loss3", "150 ms, 3 % held for a retransmission"),
                            ("loss5", "150 ms, 5 % held for a retransmission")):
            _, sides = finish_pair(runs[name])
            tallies = [tally(side) for side in sides]
            agreed = (None not in tallies and sorted(t[:2] for t in tallies) == [(0, 1), (1, 0)]
                      and all(t[2] == 0 for t in tallies))
            print(f"best of three at {label}: (wins, losses, no contests) {tallies[0]} and {tallies[1]}: "
                  f"{'the same result on both sides' if agreed else 'NOT AGREED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
