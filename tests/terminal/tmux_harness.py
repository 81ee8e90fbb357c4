"""Drives the real program inside a detached tmux session.

Each Session has a tmux server of its own (a private socket), runs one
shell command in one pane of a given size, and offers what the terminal
tests need: keys sent with send-keys, the pane captured as text or with
its colours, waits that poll the capture until a condition holds or a
timeout passes, resizing, and the pane's own state (alternate screen,
cursor). Nothing here knows the game; the tests say what to look for.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

SKIP = 77  # the exit code CTest treats as a skipped test


class Failure(Exception):
    """A check that did not hold, with what the pane showed."""


def tmux_available():
    """True when a tmux that can run detached sessions is installed."""
    return shutil.which("tmux") is not None


def _terminal_type():
    """The richest terminal type that tmux and the terminfo here both know."""
    for name in ("tmux-256color", "screen-256color", "screen"):
        if subprocess.run(["infocmp", name], capture_output=True).returncode == 0:
            return name
    return "screen"


class Session:
    """One tmux server with one pane running command, columns x rows."""

    def __init__(self, command, columns, rows, cwd, environment=None):
        self.directory = tempfile.mkdtemp(prefix="kelvo-tmux-")
        self.cleanup = []  # more directories to remove with the session
        self.socket = os.path.join(self.directory, "socket")
        self.columns, self.rows = columns, rows
        config = os.path.join(self.directory, "tmux.conf")
        with open(config, "w") as out:
            out.write(f"set-option -g default-terminal {_terminal_type()}\n"
                      "set-option -g remain-on-exit on\n"
                      "set-option -g status off\n")
        env = {"LC_ALL": "C.UTF-8"}
        env.update(environment or {})
        script = os.path.join(self.directory, "run.sh")
        with open(script, "w") as out:
            out.write(f"cd {shlex.quote(cwd)} || exit 1\n")
            for key, value in env.items():
                out.write(f"export {key}={shlex.quote(value)}\n")
            out.write(command + "\n")
        self._tmux("-f", config, "new-session", "-d", "-x", str(columns), "-y", str(rows),
                   "-s", "kelvo", f"/bin/sh {shlex.quote(script)}")

    def _tmux(self, *args):
        result = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True,
                                encoding="utf-8", errors="replace")
        if result.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def close(self):
        """Ends this session's tmux server and everything in it."""
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        for directory in [self.directory, *self.cleanup]:
            shutil.rmtree(directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- Looking at the pane ---

    def lines(self):
        """The pane's text, one string per row."""
        out = self._tmux("capture-pane", "-p", "-t", "kelvo")
        lines = out.split("\n")[: self.rows]
        return lines + [""] * (self.rows - len(lines))

    def coloured_lines(self):
        """The pane's rows with their SGR colour sequences."""
        return self._tmux("capture-pane", "-p", "-e", "-t", "kelvo").split("\n")[: self.rows]

    def text(self):
        return "\n".join(self.lines())

    def pane(self, fmt):
        """A tmux format evaluated for the pane, such as #{alternate_on}."""
        return self._tmux("display-message", "-p", "-t", "kelvo", fmt).strip()

    def process_of(self, executable):
        """The pid of the pane's process running executable, or None."""
        wanted = os.path.realpath(executable)
        pending = [int(self.pane("#{pane_pid}"))]
        while pending:
            pid = pending.pop()
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == wanted:
                    return pid
                with open(f"/proc/{pid}/task/{pid}/children") as children:
                    pending.extend(int(child) for child in children.read().split())
            except OSError:
                continue
        return None

    # --- Acting on it ---

    def send(self, *keys):
        """Sends tmux key names (Up, F1, C-c) or literal text."""
        self._tmux("send-keys", "-t", "kelvo", *keys)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "kelvo", "-l", text)

    def resize(self, columns, rows):
        self._tmux("resize-window", "-t", "kelvo", "-x", str(columns), "-y", str(rows))
        self.columns, self.rows = columns, rows

    # --- Waiting ---

    def wait_for(self, condition, what, timeout=10.0):
        """Polls the pane until condition(session) is true; fails after timeout."""
        end = time.monotonic() + timeout
        while True:
            if condition(self):
                return
            if time.monotonic() > end:
                raise Failure(f"timed out waiting for {what}; the pane shows:\n{self.text()}")
            time.sleep(0.05)

    def wait_for_text(self, needle, timeout=10.0):
        """Waits until needle appears anywhere on the pane; returns its (row, column)."""
        self.wait_for(lambda s: s.find(needle) is not None, repr(needle), timeout)
        return self.find(needle)

    def find(self, needle):
        """The (row, column) of needle's first appearance, 0-based, or None."""
        for row, line in enumerate(self.lines()):
            column = line.find(needle)
            if column >= 0:
                return row, column
        return None


_SGR = re.compile(r"\x1b\[([0-9;]*)m")


def colours_of(coloured_line):
    """The foreground colour (0-15, or None for the default) of each character
    of a captured line, following its SGR sequences."""
    colours = []
    foreground = None
    position = 0
    for match in _SGR.finditer(coloured_line + "\x1b[m"):
        for _ in coloured_line[position : match.start()]:
            colours.append(foreground)
        position = match.end()
        codes = [int(c) if c else 0 for c in match.group(1).split(";")]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code == 0 or code == 39:
                foreground = None
            elif 30 <= code <= 37:
                foreground = code - 30
            elif 90 <= code <= 97:
                foreground = code - 90 + 8
            elif code == 38 and i + 2 < len(codes) and codes[i + 1] == 5:
                foreground = codes[i + 2]
                i += 2
            elif code in (38, 48) and i + 1 < len(codes) and codes[i + 1] == 2:
                i += 4
            elif code == 48 and i + 2 < len(codes) and codes[i + 1] == 5:
                i += 2
            i += 1
    return colours


class Skip(Exception):
    """Raised by a case that cannot run on this machine or build; its text
    says why."""


def run_case_from_command_line(namespace, usage):
    """Runs the case that the command line names (PROGRAM CASE) from the test
    script whose globals are namespace; sets its PROGRAM. Returns the exit code:
    0 pass, 1 fail, 2 usage, SKIP without tmux."""
    import sys
    if len(sys.argv) != 3:
        print(usage, file=sys.stderr)
        return 2
    namespace["PROGRAM"] = os.path.realpath(sys.argv[1])
    case = namespace.get("test_" + sys.argv[2])
    if case is None:
        print(f"no case {sys.argv[2]}", file=sys.stderr)
        return 2
    if not tmux_available():
        print("tmux is not installed: skipped")
        return SKIP
    try:
        case()
    except Failure as failure:
        print(f"FAIL {sys.argv[2]}: {failure}")
        return 1
    except Skip as reason:
        print(f"SKIP {sys.argv[2]}: {reason}")
        return SKIP
    print(f"PASS {sys.argv[2]}")
    return 0
