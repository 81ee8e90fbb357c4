"""The built program started where the system is short of threads or of
memory, on a real terminal driven through tmux.

Usage: start_failure_test.py PROGRAM CASE   (exit 0 pass, 1 fail, 77 skipped)

Without a thread for the sound (too many processes for the user, or an
address space too small for a thread's stack) the game plays silent; with
too little memory to start at all it says so in one line and ends with
status 1. It never aborts. Memory is short through prlimit --as, in a pty
of 80 x 50 of the test's own (a start at each of many limits).
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from tmux_harness import Failure, Session, Skip, run_case_from_command_line
from terminal_test import (INTRO_BANNER, MAIN_MARK, MENU, check, check_restored, double_width,
                           skip_intro, wait_at, wait_for_exit)

PROGRAM = None

NOBODY = 65534
ESCAPES = re.compile(rb"\x1b\[[0-9;?<=>]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[()][0-9A-Za-z]|"
                     rb"\x1b[=>78NOMc]|[\x00-\x1f]")


def no_thread_prefix():
    """The command that runs a program allowed no process or thread beyond
    itself: prlimit --nproc=1, as the user nobody when run as root (the
    limit holds for no root process)."""
    for tool in ("prlimit", "setpriv"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} (util-linux) is not installed")
    limit = "prlimit --nproc=1"
    if os.geteuid() == 0:
        return f"setpriv --reuid={NOBODY} --regid={NOBODY} --clear-groups {limit}"
    return limit


def skip_in_a_sanitizer_build():
    """The address sanitizer reserves more address space than any limit
    here allows, and its leak check makes a thread of its own at the end."""
    with open(PROGRAM, "rb") as program:
        if b"__asan_init" in program.read():
            raise Skip("a sanitizer build cannot run short of threads or of address space")


def play_to_the_menu_and_quit(prefix):
    """Runs the program under prefix in an 80 x 50 pane: the intro shows,
    the board and menu follow, a game starts and q stops it; the end is
    status 0 with the terminal restored. Returns the threads that the
    program had at the menu."""
    directory = tempfile.mkdtemp(prefix="kelvo-short-")
    os.chmod(directory, 0o777)  # the score file is made there, maybe by nobody
    command = (f"printf '%s\\n' {MAIN_MARK}; stty -g > stty.before; {prefix} '{PROGRAM}'; "
               "echo \"exit=$?\"; stty -g > stty.after; sleep 600")
    with Session(command, 80, 50, directory) as session:
        session.run_directory = directory
        session.cleanup.append(directory)
        session.wait_for_text(double_width(INTRO_BANNER), timeout=10)
        skip_intro(session)
        wait_at(session, MENU, 49, 34)
        pid = session.process_of(PROGRAM)
        check(pid is not None, "the program's process was not found", session)
        with open(f"/proc/{pid}/status") as status:
            threads = next(int(line.split()[1]) for line in status
                           if line.startswith("Threads:"))
        session.send_text("j")
        session.wait_for_text("Essai n°", timeout=10)
        session.send_text("q")
        session.wait_for_text("Appuyez sur une touche pour retourner au système", timeout=10)
        time.sleep(0.6)  # the prompt drops what was typed before it
        session.send_text("y")
        status_code = wait_for_exit(session)
        check(status_code == 0, f"exit status {status_code}, expected 0", session)
        check_restored(session)
        return threads


def visible(output):
    """The printable text of output, escape sequences and blanks removed."""
    return ESCAPES.sub(b"", output).replace(b" ", b"")


def threads_of(pid):
    """How many threads process pid runs."""
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))


# --- The cases -------------------------------------------------------------

def test_with_no_thread_allowed_the_game_plays_silent():
    skip_in_a_sanitizer_build()
    threads = play_to_the_menu_and_quit(no_thread_prefix())
    if threads != 1:
        raise Failure(f"the program ran {threads} threads where none could be made")


def test_short_of_address_space_the_game_plays_silent_or_says_so_never_an_abort():
    # From an address space of 32 MiB down to one that the loader cannot
    # load the program in, in steps of 256 KiB, threads' stacks of 8 MiB:
    # every start plays to its first banner (without a thread for its sound
    # where there is no room for one) and ends by its own path on SIGTERM,
    # or ends at once with one line and status 1 (127 is the loader's own
    # failure), never on another signal.
    skip_in_a_sanitizer_build()
    seen = set()
    directory = tempfile.mkdtemp(prefix="kelvo-short-")
    try:
        for limit in range(32 * 1024 * 1024, 0, -256 * 1024):
            main, sub = pty.openpty()
            fcntl.ioctl(sub, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 80, 0, 0))
            process = subprocess.Popen(["prlimit", f"--stack={8 * 1024 * 1024}", f"--as={limit}",
                                        PROGRAM], stdin=sub,
                                       stdout=sub, stderr=subprocess.PIPE, cwd=directory)
            os.close(sub)
            try:
                # Until the banner shows or the program ends. Its end is
                # known from the terminal's side first: the pty reads EIO
                # as soon as the program has closed it on its way out,
                # before the process can be waited for.
                output = b""
                ended = False
                end = time.monotonic() + 60
                while not ended and b"BRUMATOLIS" not in visible(output):
                    if time.monotonic() > end:
                        raise Failure(f"in {limit} bytes: neither the banner nor an end in 60 s")
                    if select.select([main], [], [], 0.1)[0]:
                        try:
                            chunk = os.read(main, 65536)
                        except OSError:
                            chunk = b""
                        output += chunk
                        ended = not chunk
                    else:
                        ended = process.poll() is not None
                if not ended:
                    # It plays: SIGTERM ends it by its own path.
                    seen.add("plays" if threads_of(process.pid) > 1 else "plays silent")
                    process.send_signal(signal.SIGTERM)
                    status = process.wait(30)
                    if status != -signal.SIGTERM:
                        error = process.stderr.read().decode("utf-8", "replace")
                        raise Failure(f"in {limit} bytes the game played, then ended with "
                                      f"status {status} on SIGTERM, standard error {error!r}")
                    continue
                process.wait(30)
                error = process.stderr.read().decode("utf-8", "replace").splitlines()
                status = process.returncode
                if status == 127:
                    seen.add("loader")
                    break
                if status != 1 or len(error) != 1 or not error[0].startswith("kelvo340: "):
                    raise Failure(f"in {limit} bytes: status {status}, standard error {error!r}")
                seen.add("message")
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                process.stderr.close()
                os.close(main)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if not {"plays", "plays silent", "message"} <= seen:
        raise Failure(f"the limits did not give every kind of start: {sorted(seen)}")


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(globals(), __doc__))
