"""The menu entry's launcher, from the tree, without installing it.

Usage: launcher_test.py CASE LAUNCHER GAME   (exit 0 pass, 1 fail, 77 skipped)

choices  the terminal command line it starts, for each kind of system
         terminal, with fake terminals on a PATH of their own: each records
         its arguments instead of opening a window. No X server is needed.
xterm    real runs under a virtual X server (Xvfb) with a real xterm as the
         system's terminal: the game's terminal is 80 x 50, the window is
         titled "KELVO 340" and the intro shows (the game runs through a
         wrapper that notes its terminal's size and copies its screen into
         a FIFO with script); then xterm, the launcher and the game alone:
         closing the window (xterm killed, or ended) ends the game by
         SIGHUP. Every process started is ended and none is left.
"""

import ctypes
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TITLE = "KELVO 340"
KNOWN = ["xterm", "urxvt", "st", "stterm", "xfce4-terminal", "lxterminal", "gnome-terminal",
         "alacritty", "kitty"]
ESCAPES = re.compile(rb"\x1b\[[0-9;?<=>]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[()][0-9A-Za-z]|"
                     rb"\x1b[=>78NOMc]|[\x00-\x1f]")


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- The command line chosen -----------------------------------------------

# Each case: the program that x-terminal-emulator leads to (None: there is
# none), the other terminals installed, and the command line expected, with
# SELF for the launcher itself. A program whose name ends in ".wrapper"
# wraps the one of the same name without it, when that is installed.
def xterm_like(name):
    return [name, "-geometry", "80x50", "-title", TITLE, "-e", "SELF"]


CHOICES = [
    ("xterm", "xterm", [], xterm_like("xterm")),
    ("Debian's lxterm, a front of xterm's", "lxterm", ["xterm"], xterm_like("lxterm")),
    ("urxvt", "urxvt", [], xterm_like("urxvt")),
    ("rxvt-unicode", "rxvt-unicode", [], xterm_like("rxvt-unicode")),
    ("st", "st", [], ["st", "-g", "80x50", "-t", TITLE, "-e", "SELF"]),
    ("Debian's st", "stterm", [], ["stterm", "-g", "80x50", "-t", TITLE, "-e", "SELF"]),
    ("xfce4-terminal through its wrapper", "xfce4-terminal.wrapper", ["xfce4-terminal"],
     ["xfce4-terminal", "--geometry=80x50", f"--title={TITLE}", "-x", "SELF"]),
    ("lxterminal", "lxterminal", [],
     ["lxterminal", "--geometry=80x50", f"--title={TITLE}", "-e", "SELF"]),
    ("gnome-terminal through its wrapper", "gnome-terminal.wrapper", ["gnome-terminal"],
     ["gnome-terminal", "--geometry=80x50", f"--title={TITLE}", "--", "SELF"]),
    ("alacritty", "alacritty", [],
     ["alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=50",
      "--title", TITLE, "-e", "SELF"]),
    ("kitty", "kitty", [],
     ["kitty", "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
      "-o", "initial_window_height=50c", "--title", TITLE, "SELF"]),
    ("konsole takes no size: the first known one installed", "konsole", ["kitty", "alacritty"],
     ["alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=50",
      "--title", TITLE, "-e", "SELF"]),
    ("konsole alone: as it is, titled", "konsole", [], ["konsole", "-T", TITLE, "-e", "SELF"]),
    ("an unknown one alone: as it is, titled", "terminology", [],
     ["terminology", "-T", TITLE, "-e", "SELF"]),
    ("a wrapper without its program: as it is", "gnome-terminal.wrapper", [],
     ["gnome-terminal.wrapper", "-T", TITLE, "-e", "SELF"]),
    ("no x-terminal-emulator: the first known one", None, ["st", "xterm"], xterm_like("xterm")),
]


def fake_terminal(directory, name, log):
    """A program called name in directory that writes its arguments into
    log, one a line, headed by its own name."""
    path = os.path.join(directory, name)
    with open(path, "w") as out:
        out.write(f"#!/bin/sh\nprintf '%s\\n' {shlex.quote(name)} \"$@\" > {shlex.quote(log)}\n")
    os.chmod(path, 0o755)
    return path


def chosen_command(launcher, system, installed):
    """Runs a copy of the launcher from the menu (no terminal) with the given
    terminals; returns the command line it started, or its status and
    message when it started none."""
    scratch = tempfile.mkdtemp(prefix="kelvo-launcher-")
    try:
        bin_dir = os.path.join(scratch, "bin")
        os.mkdir(bin_dir)
        os.symlink(shutil.which("readlink"), os.path.join(bin_dir, "readlink"))
        log = os.path.join(scratch, "started")
        for name in installed:
            fake_terminal(bin_dir, name, log)
        if system is not None:
            # x-terminal-emulator leads to it through a chain of links, as
            # through /etc/alternatives.
            target = os.path.join(bin_dir, system)
            if not os.path.exists(target):
                fake_terminal(bin_dir, system, log)
            alternatives = os.path.join(scratch, "alternatives")
            os.mkdir(alternatives)
            os.symlink(target, os.path.join(alternatives, "x-terminal-emulator"))
            os.symlink(os.path.join(alternatives, "x-terminal-emulator"),
                       os.path.join(bin_dir, "x-terminal-emulator"))
        self_path = os.path.join(scratch, "kelvo340-menu")
        shutil.copy(launcher, self_path)
        with open(os.devnull) as no_input:
            result = subprocess.run([self_path], stdin=no_input, capture_output=True,
                                    env={"PATH": bin_dir, "HOME": scratch}, timeout=30,
                                    encoding="utf-8")
        if not os.path.exists(log):
            return (result.returncode, result.stderr)
        with open(log) as started:
            words = started.read().splitlines()
        return ["SELF" if word == self_path else word for word in words]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def test_choices(launcher, game):
    faults = []
    for name, system, installed, expected in CHOICES:
        got = chosen_command(launcher, system, installed)
        if got != expected:
            faults.append(f"{name}: started {got}, expected {expected}")
    status, message = chosen_command(launcher, None, [])
    if status != 1 or "aucun terminal" not in message:
        faults.append(f"no terminal at all: status {status}, message {message!r}")
    check(not faults, "\n".join(faults))


# --- A real xterm under Xvfb -----------------------------------------------

def need(program, package):
    if shutil.which(program) is None:
        raise Skipped(f"{program} is not installed (Debian package {package}): skipped")


def start_x_server():
    """Starts Xvfb on a free display; returns (process, display)."""
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24"], pass_fds=[writer],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    number = b""
    try:
        while not number.endswith(b"\n"):
            if not select.select([reader], [], [], 20)[0]:
                raise Failure("Xvfb gave no display within 20 s")
            chunk = os.read(reader, 64)
            if not chunk:
                raise Failure(f"Xvfb ended with status {server.wait()}")
            number += chunk
    except Failure:
        server.kill()
        server.wait()
        raise
    finally:
        os.close(reader)
    return server, ":" + number.decode().strip()


def read_until(fd, predicate, timeout):
    """Reads fd until predicate(what was read) holds; returns it."""
    data = b""
    end = time.monotonic() + timeout
    while not predicate(data):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"timed out; the game's screen so far: {data[-400:]!r}")
        chunk = os.read(fd, 65536)
        if not chunk:
            raise Failure(f"the game's screen ended: {data[-400:]!r}")
        data += chunk
    return data


# Every process a run starts ends with it, even one that leaves its parent:
# the test is their subreaper, so that an orphan comes back to it, not to
# init, and is found, ended and reaped before the test ends.
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise Failure(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")


def descendants():
    """The processes under this one: {pid: command line}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                parent = int(stat.read().rsplit(b")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append((int(entry), command))
    found = {}
    waiting = [os.getpid()]
    while waiting:
        for pid, command in children.get(waiting.pop(), []):
            found[pid] = command
            waiting.append(pid)
    return found


def reap():
    """Collects every child that has ended."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] != 0:
            pass
    except ChildProcessError:
        pass


def live_descendants(keep=()):
    """The processes under this one that have not ended, but those in keep."""
    reap()
    return {pid: command for pid, command in descendants().items()
            if pid not in keep and not process_ended(pid)}


def process_ended(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] in (b"Z", b"X")
    except OSError:
        return True


def wait_for_none_left(keep, timeout):
    """Waits for the processes under this one (but keep) to end; returns
    those still there after timeout."""
    end = time.monotonic() + timeout
    while True:
        left = live_descendants(keep)
        if not left or time.monotonic() > end:
            return left
        time.sleep(0.05)


def end_descendants(keep=()):
    """Kills every process under this one (but keep) and reaps them; returns
    those that were still there, and those that outlived SIGKILL."""
    left = live_descendants(keep)
    for _ in range(50):
        alive = live_descendants(keep)
        if not alive:
            return left, {}
        for pid in alive:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    return left, live_descendants(keep)


# What ended_by gives for a grandchild that ended while its parent still
# ran: the parent took its status.
REAPED_BY_ITS_PARENT = -1


def ended_by(pid, timeout):
    """Waits for pid, a grandchild whose parent is gone (it came back to this
    process), to end; returns its wait status, REAPED_BY_ITS_PARENT when it
    ended before its parent did and that parent took its status, or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return status
        except ChildProcessError:
            # Still its parent's, or gone already: a terminal asked to end
            # hangs up its game itself and may wait for it before it exits.
            if not os.path.exists(f"/proc/{pid}"):
                return REAPED_BY_ITS_PARENT
        time.sleep(0.05)
    return None


def listing(processes):
    return "\n".join(f"  {pid} {command}" for pid, command in sorted(processes.items()))


def open_menu_entry(launcher, scratch, display, game_script):
    """Starts the launcher as the menu does (no terminal), in its own
    session, with x-terminal-emulator leading to xterm and the game run
    through the shell script game_script; returns the terminal's process."""
    bin_dir = os.path.join(scratch, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    terminal_link = os.path.join(bin_dir, "x-terminal-emulator")
    if not os.path.lexists(terminal_link):
        os.symlink(shutil.which("xterm"), terminal_link)
    wrapper = os.path.join(scratch, "game")
    with open(wrapper, "w") as out:
        out.write("#!/bin/sh\n" + game_script)
    os.chmod(wrapper, 0o755)
    environment = {"PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   "HOME": scratch, "DISPLAY": display, "LC_ALL": "C.UTF-8",
                   "KELVO340_GAME": wrapper}
    with open(os.devnull) as no_input:
        return subprocess.Popen([launcher], stdin=no_input, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=environment,
                                start_new_session=True), environment


def close_window(terminal, how):
    try:
        os.kill(terminal.pid, how)
    except ProcessLookupError:
        pass
    terminal.wait(30)


def first_screen(launcher, game, scratch, display, server):
    """The game's terminal is 80 x 50, titled, and the intro shows. The game
    runs under script, which copies its screen into a FIFO; script keeps
    its own terminal open for the game when xterm goes, so this run's
    processes are ended by the test."""
    size = os.path.join(scratch, "size")
    screen = os.path.join(scratch, "screen")
    os.mkfifo(screen)
    screen_fd = os.open(screen, os.O_RDONLY | os.O_NONBLOCK)
    terminal = None
    try:
        terminal, environment = open_menu_entry(
            launcher, scratch, display,
            f"stty size > {shlex.quote(size)}\n"
            f"exec script -q -f -c {shlex.quote(shlex.quote(game))} {shlex.quote(screen)}\n")
        read_until(screen_fd, lambda data: b"BRUMATOLIS" in ESCAPES.sub(b"", data)
                   .replace(b" ", b""), 30)
        with open(size) as noted:
            rows_columns = noted.read().split()
        check(rows_columns == ["50", "80"],
              f"the game's terminal is {rows_columns}, not 50 rows by 80 columns")
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                              encoding="utf-8", errors="replace", env=environment,
                              timeout=30).stdout
        check(f'"{TITLE}"' in tree, f"no window titled {TITLE!r}:\n{tree}")
        check(os.path.isdir(os.path.join(scratch, ".local/share/kelvo340")),
              "the game did not run in the player's own folder")
    finally:
        if terminal is not None:
            close_window(terminal, signal.SIGKILL)
        end_descendants(keep={server.pid})
        os.close(screen_fd)


# How the player's window goes: xterm killed (the kernel hangs up its
# terminal), or asked to end (it hangs up the game itself).
CLOSINGS = [("xterm killed", signal.SIGKILL), ("xterm ended by SIGTERM", signal.SIGTERM)]


def window_closed(launcher, game, scratch, display, server, name, how):
    """The real chain, xterm, the launcher and the game in it: closing the
    window ends the game by SIGHUP, and nothing started is left."""
    noted = os.path.join(scratch, "game.pid")
    terminal, _ = open_menu_entry(launcher, scratch, display,
                                  f"echo $$ > {shlex.quote(noted)}.new\n"
                                  f"mv {shlex.quote(noted)}.new {shlex.quote(noted)}\n"
                                  f"exec {shlex.quote(game)}\n")
    end = time.monotonic() + 30
    pid = None
    while pid is None or os.path.realpath(f"/proc/{pid}/exe") != game:
        check(time.monotonic() < end and terminal.poll() is None,
              f"{name}: the game did not start in xterm")
        time.sleep(0.05)
        if pid is None and os.path.exists(noted):
            with open(noted) as text:
                pid = int(text.read())
    time.sleep(1)  # into the intro
    check(not process_ended(pid), f"{name}: the game ended by itself")
    close_window(terminal, how)
    status = ended_by(pid, 5)
    check(status is not None,
          f"{name}: the game is still running 5 s after its window closed:\n"
          f"{listing(live_descendants({server.pid}))}")
    # The status is this process's to see when the terminal went first (as
    # it always does when killed); xterm ended by SIGTERM may take it itself.
    if status != REAPED_BY_ITS_PARENT or how == signal.SIGKILL:
        check(status != REAPED_BY_ITS_PARENT and os.WIFSIGNALED(status)
              and os.WTERMSIG(status) == signal.SIGHUP,
              f"{name}: the game ended with wait status {status:#x}, not by SIGHUP")
    left = wait_for_none_left({server.pid}, 5)
    check(not left, f"{name}: left running after the window closed:\n{listing(left)}")
    os.unlink(noted)


def test_xterm(launcher, game):
    for program, package in (("Xvfb", "xvfb"), ("xterm", "xterm"), ("script", "bsdutils"),
                             ("xwininfo", "x11-utils")):
        need(program, package)
    become_subreaper()
    scratch = tempfile.mkdtemp(prefix="kelvo-xterm-")
    server = None
    try:
        server, display = start_x_server()
        first_screen(launcher, game, scratch, display, server)
        for name, how in CLOSINGS:
            window_closed(launcher, game, scratch, display, server, name, how)
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                pass
        left, outliving = end_descendants()
        shutil.rmtree(scratch, ignore_errors=True)
    check(not left, f"left running at the end of the test:\n{listing(left)}")
    check(not outliving, f"not ended by SIGKILL:\n{listing(outliving)}")
    check(not os.path.exists(scratch), f"{scratch} is still there")


def ended_by_signal(number, frame):
    raise Failure(f"ended by signal {number}")


def main():
    cases = {"choices": test_choices, "xterm": test_xterm}
    if len(sys.argv) != 4 or sys.argv[1] not in cases:
        print(__doc__, file=sys.stderr)
        return 2
    case = sys.argv[1]
    # A test stopped by ctest or ^C still ends what it started.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, ended_by_signal)
    try:
        cases[case](os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3]))
    except Skipped as reason:
        print(reason)
        return SKIP
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAIL {case}: {failure}")
        return 1
    print(f"PASS {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
