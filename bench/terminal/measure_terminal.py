#!/usr/bin/env python3
"""Measures the program on a pseudo-terminal: start-up time, idle CPU, and
the bytes it sends to the terminal.

Usage: measure_terminal.py PROGRAM [--idle SECONDS] [--scores N] [--digits N]
                            [--columns N --rows N]

It runs PROGRAM in a pty of 80 x 50 (TERM=xterm-256color, a UTF-8 locale)
in a directory of its own whose score file holds N records (30 by default,
a full board), and reports:
  - the time from the start to the intro's first banner being complete;
  - the bytes sent to draw the whole board (the burst after the title);
  - the CPU the process uses while the menu waits for a key (all its threads'
    run time from /proc/PID/task/*/schedstat, or utime + stime from
    /proc/PID/stat), as a share of one core;
  - the bytes sent to show one more character (a digit typed in a game);
  - the CPU the process uses while a try waits for its digit;
  - for N digits typed into tries (51 by default), the time from the digit's
    byte being written to the pty master to the digit showing in the
    program's output: median and worst;
  - the process's peak resident memory (VmHWM) over the whole run.
Output bursts are delimited by the program falling quiet for a moment. The
report is a markdown table, as docs/performance.md shows it.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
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

    def read_until(self, predicate, timeout, clock=time.monotonic):
        """Reads until predicate(output) holds; returns clock() at the read
        that made it hold."""
        end = time.monotonic() + timeout
        while not predicate(self.output):
            left = end - time.monotonic()
            if left <= 0:
                raise SystemExit("timed out; output so far: %r" % self.output[-400:])
            if select.select([self.fd], [], [], min(left, 0.05))[0]:
                self.output += os.read(self.fd, 65536)
                now = clock()
                if predicate(self.output):
                    return now
        return clock()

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
        """CPU time of all the process's threads: from schedstat in
        nanoseconds where the kernel keeps it, else from stat in clock ticks."""
        try:
            total = 0
            for task in os.listdir(f"/proc/{self.pid}/task"):
                with open(f"/proc/{self.pid}/task/{task}/schedstat") as schedstat:
                    total += int(schedstat.read().split()[0])
            return total / 1e9
        except (OSError, ValueError, IndexError):
            pass
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def send(self, data):
        os.write(self.fd, data)

    def peak_memory_kib(self):
        """The process's peak resident set so far (VmHWM), in KiB."""
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def digit_latencies(run, count):
    """Types count digits into the game's tries and returns, for each, the
    seconds from its byte being written to the pty to the digit showing in
    the program's output. Each try is 0 and two more digits, so every try is
    answered "trop petit"; the next try begins once its prompt is complete."""
    latencies = []
    for i in range(count):
        key = b"0" if i % 3 == 0 else str(1 + i % 9).encode()
        mark = len(run.output)
        sent = time.perf_counter()
        run.send(key)
        shown = run.read_until(lambda out: key in visible(out[mark:]), 5, clock=time.perf_counter)
        latencies.append(shown - sent)
        if i % 3 == 2:  # the answer and the next prompt
            run.read_until(lambda out: visible(out[mark:]).endswith(b">"), 5)
    return latencies


def visible(output):
    """The printable characters of output, escape sequences and blanks removed."""
    return ESCAPES.sub(b"", output).replace(b" ", b"").replace(b"\r", b"").replace(b"\n", b"")


def idle_cpu(run, seconds):
    """The CPU the program uses over seconds of reading nothing, as the
    table shows it."""
    cpu_before = run.cpu_seconds()
    wall_before = time.monotonic()
    run.read_for(seconds)
    cpu = run.cpu_seconds() - cpu_before
    wall = time.monotonic() - wall_before
    return f"{100 * cpu / wall:.2f} % ({cpu * 1000:.3f} ms of CPU over {wall:.1f} s, all threads)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--columns", type=int, default=80)
    parser.add_argument("--rows", type=int, default=50)
    parser.add_argument("--scores", type=int, default=30)
    parser.add_argument("--digits", type=int, default=51)
    args = parser.parse_args()

    directory = tempfile.mkdtemp(prefix="kelvo-bench-")
    with open(os.path.join(directory, "score.wou"), "wb") as scores:
        for k in range(args.scores):
            # 20 bytes of name padded with blanks, then the tries, int16 LE.
            scores.write(f"Joueur {k + 1}".ljust(20).encode() + struct.pack("<h", 20 + k))
    run = Pty([os.path.realpath(args.program)], args.columns, args.rows, directory)
    rows = []
    try:
        banner = run.read_until(lambda out: b"BRUMATOLIS" in visible(out), 10)
        rows.append(("Start to the first banner on the screen", "—",
                     f"{(banner - run.start) * 1000:.1f} ms"))

        # The title comes after the nine one-second pauses; the board after
        # its two-second pause, as one burst.
        run.read_until(lambda out: b"KELVO340" in visible(out), 20)
        run.read_for(1.0)  # the rest of the title, within its two-second pause
        board = run.burst(quiet=0.5)
        rows.append((f"Bytes sent to draw the whole board ({args.scores} results)", "—",
                     str(len(board))))

        rows.append((f"CPU while the menu waits {args.idle:g} s for a key",
                     "< 1 % of one core", idle_cpu(run, args.idle)))

        run.send(b"j")
        run.burst(quiet=1.0)  # the game's screen and first prompt
        # A try that begins with 0 is below every hidden number, so the game
        # answers it and asks again without a tune.
        run.send(b"0")
        digit = run.burst(quiet=0.5)
        rows.append(("Bytes sent to write one more character", "a few bytes", str(len(digit))))
        mark = len(run.output)
        run.send(b"00")
        run.read_until(lambda out: b"trop" in visible(out[mark:])
                       and visible(out[mark:]).endswith(b">"), 5)
        run.burst(quiet=0.3)

        rows.append((f"CPU while a try waits {args.idle:g} s for its digit",
                     "< 1 % of one core", idle_cpu(run, args.idle)))

        latencies = digit_latencies(run, args.digits)
        rows.append(("Digit key at the terminal to the digit on the screen", "< 5 ms",
                     f"median {1000 * statistics.median(latencies):.2f} ms, "
                     f"worst {1000 * max(latencies):.2f} ms over {len(latencies)} digits"))
        rows.append(("Peak memory of the run (intro, board, the tries of a game)", "—",
                     f"{run.peak_memory_kib() / 1024:.1f} MiB (VmHWM)"))
    finally:
        run.stop()
        shutil.rmtree(directory, ignore_errors=True)
    print("| What | Goal | Measured |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
