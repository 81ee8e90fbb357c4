#!/usr/bin/env python3
"""Measures the time from the start to the first banner on the screen,
against a minimal ncurses program that draws one line, side by side.

Usage: measure_start.py PROGRAM FIRST_LINE [--runs N] [--markdown]

Both programs run in turn, N times each (60 by default), in the same
pseudo-terminal harness as measure_terminal.py (80 x 50, TERM=xterm-256color,
a UTF-8 locale, a folder of their own): the time from the fork to the read
that completes "B R U M A T O L I S" on the screen. It prints the medians,
the quartiles and the ratio of the medians; with --markdown, the same as the
rows of a table for docs/performance.md.
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_terminal import Pty, visible  # noqa: E402


def time_to_banner(program, directory):
    """Seconds from the start of program to its banner on the screen."""
    run = Pty([program], 80, 50, directory)
    try:
        shown = run.read_until(lambda out: b"BRUMATOLIS" in visible(out), 10)
        return shown - run.start
    finally:
        run.stop()


def quartiles(times):
    """The median and the quartiles, in milliseconds."""
    low, median, high = statistics.quantiles(times, n=4)
    return 1000 * low, 1000 * median, 1000 * high


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("first_line")
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    programs = [os.path.realpath(args.program), os.path.realpath(args.first_line)]
    times = {program: [] for program in programs}
    directory = tempfile.mkdtemp(prefix="kelvo-start-")
    # SIGTERM ends the game by its own path; the minimal program dies of it.
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    try:
        for _ in range(args.runs):
            for program in programs:
                times[program].append(time_to_banner(program, directory))
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    game = quartiles(times[programs[0]])
    floor = quartiles(times[programs[1]])
    ratio = game[1] / floor[1]
    if args.markdown:
        print("| Program | Start to its first line, median (quartiles) |")
        print("|---|---|")
        print(f"| the game, to its first banner | {game[1]:.2f} ms "
              f"({game[0]:.2f}–{game[2]:.2f}) |")
        print(f"| a minimal ncurses program that draws one line | {floor[1]:.2f} ms "
              f"({floor[0]:.2f}–{floor[2]:.2f}) |")
        print(f"| the game against it | {ratio:.2f} × (goal ≤ 1.3 ×), "
              f"{args.runs} runs of each in turn |")
    else:
        print(f"start to first banner: median {game[1]:.2f} ms "
              f"(quartiles {game[0]:.2f}–{game[2]:.2f}), {args.runs} runs")
        print(f"minimal ncurses program to its line: median {floor[1]:.2f} ms "
              f"(quartiles {floor[0]:.2f}–{floor[2]:.2f}), {args.runs} runs")
        print(f"ratio of the medians: {ratio:.2f}")


if __name__ == "__main__":
    main()
