"""The built program on a real terminal with a sound device that blocks,
driven through tmux.

Usage: sound_device_test.py PROGRAM CASE   (exit 0 pass, 1 fail, 77 skipped)

Each case runs the program with a home directory of its own, whose
.asoundrc makes ALSA's default device a file plugin writing into a FIFO.
With a reader that never reads, the device's writes block once the pipe
is full; with no reader at all, its opening blocks. Neither may hold the
game: the music goes on silent on the clock, the waits for it end in
their time, and every end comes at once with the terminal restored.
"""

import contextlib
import os
import signal
import sys
import tempfile
import time

from tmux_harness import Session, run_case_from_command_line
from terminal_test import (INTRO_BANNER, MAIN_MARK, MENU, check, check_restored, double_width,
                           skip_intro, wait_at, wait_for_exit)

PROGRAM = None

EXIT_PROMPT = "Appuyez sur une touche pour retourner au système"


@contextlib.contextmanager
def running(with_reader):
    """Runs the program in an 80 x 50 pane, ALSA's default device writing
    into a FIFO that a process holds open without reading (with_reader) or
    that nobody opens; yields the session."""
    directory = tempfile.mkdtemp(prefix="kelvo-sound-")
    home = os.path.join(directory, "home")
    os.mkdir(home)
    fifo = os.path.join(directory, "fifo")
    os.mkfifo(fifo)
    with open(os.path.join(home, ".asoundrc"), "w") as out:
        out.write(f'pcm.!default {{ type file slave.pcm null file "{fifo}" format raw }}\n')
    reader = f"sleep 1000000 < '{fifo}' & echo $! > reader.pid; " if with_reader else ""
    command = (f"{reader}printf '%s\\n' {MAIN_MARK}; stty -g > stty.before; '{PROGRAM}'; "
               "echo \"exit=$?\"; stty -g > stty.after; sleep 600")
    session = Session(command, 80, 50, directory, {"HOME": home})
    session.run_directory = directory
    session.cleanup.append(directory)
    try:
        yield session
    finally:
        try:
            with open(os.path.join(directory, "reader.pid")) as pid:
                os.kill(int(pid.read()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        session.close()


def to_the_menu(session):
    """Hurries the intro until the menu shows."""
    skip_intro(session)
    wait_at(session, MENU, 49, 34)


def check_ends_within(session, wanted_status, seconds):
    """Waits for the program's end, which must come within seconds; checks
    its status and the terminal."""
    status = wait_for_exit(session, timeout=seconds)
    check(status == wanted_status, f"exit status {status}, expected {wanted_status}", session)
    check_restored(session)


# --- The cases -------------------------------------------------------------

def test_writes_that_block_hold_neither_the_game_nor_its_end():
    with running(with_reader=True) as s:
        # The intro's tune fills the pipe within a second and goes on
        # silent; the game's first bell waits for its end, in its time.
        to_the_menu(s)
        s.send_text("j")
        s.wait_for_text("Essai n°", timeout=10)
        s.send_text("q")
        s.wait_for_text(EXIT_PROMPT, timeout=5)
        time.sleep(0.6)
        s.send_text("y")
        check_ends_within(s, 0, 5)


def test_sigterm_with_writes_that_block_ends_the_program():
    with running(with_reader=True) as s:
        to_the_menu(s)
        pid = s.process_of(PROGRAM)
        check(pid is not None, "the program's process was not found", s)
        os.kill(pid, signal.SIGTERM)
        check_ends_within(s, 128 + signal.SIGTERM, 5)


def test_an_opening_that_blocks_holds_neither_the_first_screen_nor_the_end():
    with running(with_reader=False) as s:
        s.wait_for_text(double_width(INTRO_BANNER), timeout=5)
        to_the_menu(s)
        s.send_text("q")
        check_ends_within(s, 0, 5)


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(globals(), __doc__))
