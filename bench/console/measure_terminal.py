#!/usr/bin/env python3
"""Measures the program on a pseudo-terminal: start-up time, idle CPU, and
the bytes it sends to the terminal.

Usage: measure_terminal.py PROGRAM [--idle SECONDS] [--scores N] [--columns N --rows N]

It runs PROGRAM in a pty of 80 x 50 (TERM=xterm-256color, a UTF-8 locale)
in a directory of its own whose score file holds N records (30 by default,
a full board), and reports:
  - the time from the start to the intro's first banner being complete;
  - the bytes sent to draw the whole board (the burst after the title);
  - the CPU the process uses while the menu waits for a key (utime + stime
    from /proc/PID/stat), as a share of one core;
  - the bytes sent to show one more character (a digit typed in a game).
Output bursts are delimited by the program falling quiet for a moment.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import tempfile
import termios
import time

ESCAPES = re.compile(rb"\x1b\[[0-9;?<=>]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[()][0-9A-Za-z]|"
                     rb"\x1b[=>78NOMc]|[\x0e\x0f\x07]")


class Pty:
    def __init__(self, argv, columns, rows, cwd):
        self.start = time.monotonic()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8")
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.output = b""

    def read_for(self, seconds):
        """Reads whatever comes for the given time."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            if select.select([self.fd], [], [], left)[0]:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    return

    def read_until(self, predicate, timeout):
        """Reads until predicate(output) holds; returns the time it did."""
        end = time.monotonic() + timeout
        while not predicate(self.output):
            left = end - time.monotonic()
            if left <= 0:
                raise SystemExit("timed out; output so far: %r" % self.output[-400:])
            if select.select([self.fd], [], [], min(left, 0.05))[0]:
                self.output += os.read(self.fd, 65536)
        return time.monotonic()

    def burst(self, quiet=0.5, timeout=20.0):
        """Reads one burst of output: until nothing has come for quiet seconds.
        Returns its bytes."""
        mark = len(self.output)
        end = time.monotonic() + timeout
        last = None
        while time.monotonic() < end:
            if select.select([self.fd], [], [], quiet)[0]:
                self.output += os.read(self.fd, 65536)
                last = time.monotonic()
            elif last is not None or len(self.output) > mark:
                break
        return self.output[mark:]

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def send(self, data):
        os.write(self.fd, data)

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def visible(output):
    """The printable characters of output, escape sequences and blanks removed."""
    return ESCAPES.sub(b"", output).replace(b" ", b"").replace(b"\r", b"").replace(b"\n", b"")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--columns", type=int, default=80)
    parser.add_argument("--rows", type=int, default=50)
    parser.add_argument("--scores", type=int, default=30)
    args = parser.parse_args()

    directory = tempfile.mkdtemp(prefix="kelvo-bench-")
    with open(os.path.join(directory, "score.wou"), "wb") as scores:
        for k in range(args.scores):
            # 20 bytes of name padded with blanks, then the tries, int16 LE.
            scores.write(f"Joueur {k + 1}".ljust(20).encode() + struct.pack("<h", 20 + k))
    run = Pty([os.path.realpath(args.program)], args.columns, args.rows, directory)
    try:
        banner = run.read_until(lambda out: b"BRUMATOLIS" in visible(out), 10)
        print(f"start to first banner: {(banner - run.start) * 1000:.1f} ms")

        # The title comes after the nine one-second pauses; the board after
        # its two-second pause, as one burst.
        run.read_until(lambda out: b"KELVO340" in visible(out), 20)
        run.read_for(1.0)  # the rest of the title, within its two-second pause
        board = run.burst(quiet=0.5)
        print(f"bytes to draw the whole board: {len(board)}")

        cpu_before = run.cpu_seconds()
        wall_before = time.monotonic()
        run.read_for(args.idle)
        cpu = run.cpu_seconds() - cpu_before
        wall = time.monotonic() - wall_before
        print(f"CPU while the menu waits {wall:.1f} s: {cpu:.3f} s "
              f"({100 * cpu / wall:.2f} % of one core)")

        run.send(b"j")
        run.burst(quiet=1.0)  # the game's screen and first prompt
        run.send(b"5")
        digit = run.burst(quiet=0.5)
        print(f"bytes to show one more character: {len(digit)} {digit!r}")
    finally:
        run.stop()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
