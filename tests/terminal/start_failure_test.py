"""The built program started where the system is short of threads or of
memory, on a real terminal driven through tmux.

Usage: start_failure_test.py PROGRAM CASE   (exit 0 pass, 1 fail, 77 skipped)

Without a thread for the sound (too many processes for the user, or an
address space too small for a thread's stack) the game plays silent; with
too little memory to start at all it says so in one line and ends with
status 1. It never aborts.
"""

import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from tmux_harness import Failure, Session, Skip, run_case_from_command_line
from terminal_test import (INTRO_BANNER, MAIN_MARK, MENU, check, check_restored, double_width,
                           skip_intro, wait_at, wait_for_exit)

PROGRAM = None

NOBODY = 65534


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


def address_space_without_a_thread():
    """The size of the program's address space when it runs without a
    thread: room for itself, none for a thread's stack of megabytes."""
    directory = tempfile.mkdtemp(prefix="kelvo-short-")
    try:
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(directory)
            os.execvp("sh", ["sh", "-c", f"exec {no_thread_prefix()} '{PROGRAM}'"])
        try:
            output = b""
            end = time.monotonic() + 10
            while b"B" not in output and time.monotonic() < end:
                output += os.read(fd, 65536)
            with open(f"/proc/{pid}/status") as status:
                fields = dict(line.split(":", 1) for line in status)
            return int(fields["VmSize"].split()[0]) * 1024
        finally:
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)
            os.close(fd)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


# --- The cases -------------------------------------------------------------

def test_with_no_thread_allowed_the_game_plays_silent():
    threads = play_to_the_menu_and_quit(no_thread_prefix())
    if threads != 1:
        raise Failure(f"the program ran {threads} threads where none could be made")


def test_in_an_address_space_too_small_for_a_thread_the_game_plays_silent():
    size = address_space_without_a_thread()
    threads = play_to_the_menu_and_quit(f"prlimit --as={size}")
    if threads != 1:
        raise Failure(f"the program ran {threads} threads in {size} bytes of address space")


def test_too_little_memory_to_start_is_one_line_and_status_1_never_an_abort():
    # From the size the game plays in down to what the loader cannot load,
    # in steps of 256 KiB: every start plays, or ends with one line and
    # status 1 (the loader's own failure is 127), never on a signal.
    size = address_space_without_a_thread()
    seen = set()
    directory = tempfile.mkdtemp(prefix="kelvo-short-")
    try:
        for limit in range(size, 0, -256 * 1024):
            main, sub = pty.openpty()
            process = subprocess.Popen(["prlimit", f"--as={limit}", PROGRAM], stdin=sub,
                                       stdout=sub, stderr=subprocess.PIPE, cwd=directory)
            os.close(sub)
            try:
                output = b""
                end = time.monotonic() + 10
                while process.poll() is None and b"B" not in output and time.monotonic() < end:
                    try:
                        output += os.read(main, 65536)
                    except OSError:
                        break
                if process.poll() is None:
                    process.send_signal(signal.SIGTERM)
                    seen.add("plays")
                    process.wait(10)
                    continue
                error = process.stderr.read().decode("utf-8", "replace").splitlines()
                status = process.returncode
                if status == 127:
                    seen.add("loader")
                    break
                if status != 1 or len(error) != 1 or not error[0].startswith("kelvo340: "):
                    raise Failure(f"in {limit} bytes: status {status}, standard error {error!r}")
                seen.add("message")
            finally:
                process.stderr.close()
                os.close(main)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if "message" not in seen:
        raise Failure(f"no limit ended the program with its message: {sorted(seen)}")


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(globals(), __doc__))
