"""Tests of the built program on a real terminal, driven through tmux.

Usage: terminal_test.py PROGRAM CASE   (exit 0 pass, 1 fail, 77 skipped)

Each case starts the program in a fresh tmux pane of a chosen size, in an
empty directory of its own, from a small shell script that marks the main
screen before the program starts and records its exit status and the
terminal's modes after it ends. Rows and columns below are the pane's,
counted from 0.
"""

import fcntl
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time

from tmux_harness import Failure, Session, colours_of, run_case_from_command_line

PROGRAM = None

MAIN_MARK = "MAIN-SCREEN-MARK"
INTRO_BANNER = "B R U M A T O L I S"
BOARD_BANNER = "M E I L L E U R S   S C O R E S"
MENU = "Jouer/Règles/Quitter"


def notice(columns, rows):
    """The lines of the notice on a terminal of columns x rows too small for
    the game but wide enough for each line."""
    return ["Le jeu a besoin d'une fenêtre de 80 colonnes × 50 lignes.",
            f"Celle-ci a {columns} colonnes × {rows} lignes.",
            "Agrandissez ou maximisez d'abord la fenêtre,",
            "puis réduisez la taille de la police.",
            "Ctrl+C pour quitter."]


def wait_for_notice(session, timeout=10.0):
    """Waits for the notice of the pane's size; checks that it stands alone,
    each line centred, the block centred too."""
    lines = notice(session.columns, session.rows)
    session.wait_for_text(lines[1], timeout)
    top = (session.rows - len(lines)) // 2
    for row, line in enumerate(session.lines()):
        if top <= row < top + len(lines):
            wanted = lines[row - top]
            check_at(session, wanted, row, (session.columns - len(wanted)) // 2)
            check(line.strip() == wanted, f"row {row} holds more than the notice", session)
        else:
            check(line.strip() == "", f"row {row} is not blank beside the notice", session)


def double_width(text):
    """text as a 40-column screen shows it on a wide terminal: each cell
    followed by a blank."""
    return "".join(c + " " for c in text).rstrip()


def start(columns, rows, environment=None, after=""):
    """Starts the program in a pane of columns x rows; the shell command
    after, when given, runs once the program has ended."""
    directory = tempfile.mkdtemp(prefix="kelvo-run-")
    command = (f"printf '%s\\n' {MAIN_MARK}; stty -g > stty.before; '{PROGRAM}'; "
               f"echo \"exit=$?\"; {after or ':'}; stty -g > stty.after; sleep 600")
    session = Session(command, columns, rows, directory, environment)
    session.run_directory = directory
    session.cleanup.append(directory)
    return session


def check(condition, message, session):
    if not condition:
        raise Failure(f"{message}; the pane shows:\n{session.text()}")


def check_at(session, needle, row, column):
    """Checks that needle is on the pane at (row, column)."""
    line = session.lines()[row] if row < len(session.lines()) else ""
    check(line[column:column + len(needle)] == needle,
          f"expected {needle!r} at row {row}, column {column}, found {session.find(needle)}",
          session)


def wait_at(session, needle, row, column, timeout=15.0):
    """Waits until needle shows at (row, column)."""
    session.wait_for(
        lambda s: s.lines()[row][column:column + len(needle)] == needle,
        f"{needle!r} at row {row}, column {column}", timeout)


def skip_intro(session, timeout=30.0):
    """Cuts the intro's pauses short with blanks (not menu keys, so the menu
    drops them) until the board's banner shows."""
    end = time.monotonic() + timeout
    while session.find(BOARD_BANNER) is None:
        if time.monotonic() > end:
            raise Failure(f"the board never came; the pane shows:\n{session.text()}")
        session.send("Space")
        time.sleep(0.25)


def wait_for_exit(session, timeout=15.0):
    """Waits for the program to end; returns its exit status."""
    session.wait_for(lambda s: any(line.startswith("exit=") for line in s.lines()),
                     "the program's end", timeout)
    line = next(line for line in session.lines() if line.startswith("exit="))
    return int(line[len("exit="):])


def check_restored(session):
    """Checks that the terminal is as it was before the program started."""
    check(session.find(MAIN_MARK) is not None, "the main screen did not come back", session)
    check(session.pane("#{alternate_on}") == "0", "still on the alternate screen", session)
    check(session.pane("#{cursor_flag}") == "1", "the cursor is still hidden", session)
    before = os.path.join(session.run_directory, "stty.before")
    after = os.path.join(session.run_directory, "stty.after")
    session.wait_for(lambda s: os.path.exists(after) and os.path.getsize(after) > 0,
                     "the terminal modes after the end", 5.0)
    with open(before) as b, open(after) as a:
        check(b.read() == a.read(), "the terminal modes were not restored", session)


def check_ends_with_status(session, wanted, timeout=15.0):
    """Waits for the program's end; checks its status and the terminal."""
    status = wait_for_exit(session, timeout)
    check(status == wanted, f"exit status {status}, expected {wanted}", session)
    check_restored(session)


# --- The cases -------------------------------------------------------------

def test_intro_drawn_double_width_and_centred_in_a_wide_terminal():
    with start(100, 56) as s:
        # 40 x 25 drawn 80 wide: top (56 - 25) / 2 = 15, left (100 - 80) / 2 = 10;
        # row 12, column 5 lands on pane row 26, column 10 + 2 * 4 = 18.
        s.wait_for_text(double_width(INTRO_BANNER))
        check_at(s, double_width(INTRO_BANNER), 26, 18)
        colours = colours_of(s.coloured_lines()[26])
        check(colours[18] == 6, f"the banner should be cyan (6), is {colours[18]}", s)


def test_a_terminal_too_small_for_the_board_shows_the_notice_from_the_intro_on():
    # 60 x 25 would hold the intro, but not the board that follows it.
    with start(60, 25) as s:
        wait_for_notice(s)
        time.sleep(1.5)  # the intro would have written "PRESENTE:" meanwhile
        wait_for_notice(s)


def test_board_fills_an_80x50_terminal():
    with start(80, 50) as s:
        skip_intro(s)
        check_at(s, BOARD_BANNER, 0, 24)
        check_at(s, "N O M", 4, 14)
        check_at(s, "E S S A I S", 4, 49)
        wait_at(s, MENU, 49, 34)


def test_board_centred_in_a_bigger_terminal():
    with start(120, 60) as s:
        skip_intro(s)
        # top (60 - 50) / 2 = 5, left (120 - 80) / 2 = 20.
        check_at(s, BOARD_BANNER, 5, 44)
        wait_at(s, MENU, 54, 54)


def test_menu_choice_letters_green_and_the_rest_blue():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        colours = colours_of(s.coloured_lines()[49])[34:34 + len(MENU)]
        expected = [2 if c in "JRQ" else 4 for c in MENU]
        check(colours == expected, f"menu colours {colours}, expected {expected}", s)


def test_code_page_437_letters_shown_as_the_locale_has_them():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, "Règles", 49, 40)
    # Without a UTF-8 locale the accented letter falls back to its look-alike.
    with start(80, 50, {"LC_ALL": "C"}) as s:
        skip_intro(s)
        wait_at(s, "Jouer/Regles/Quitter", 49, 34)


def test_too_small_terminal_shows_a_notice_and_goes_on_when_enlarged():
    with start(80, 24) as s:
        wait_for_notice(s)
        s.resize(80, 25)  # room for the intro, still none for the board
        wait_for_notice(s)
        s.resize(80, 50)
        s.wait_for_text(double_width(INTRO_BANNER))
        check_at(s, double_width(INTRO_BANNER), 23, 8)
        skip_intro(s)
        check_at(s, BOARD_BANNER, 0, 24)
        wait_at(s, MENU, 49, 34)


def shrink_at_the_menu(session, columns, rows):
    """Waits for the menu, then shrinks the window below the game's size;
    checks that the notice takes the board's place."""
    skip_intro(session)
    wait_at(session, MENU, 49, 34)
    session.resize(columns, rows)
    wait_for_notice(session, timeout=5)


def check_hidden_at_the_top_left(session, where):
    """Checks that the cursor is hidden and stands at the pane's top left."""
    check(session.pane("#{cursor_flag}") == "0", f"the cursor shows {where}", session)
    position = session.pane("#{cursor_x},#{cursor_y}")
    check(position == "0,0", f"the hidden cursor is at {position} {where}", session)


def test_the_hidden_cursor_stands_at_the_top_left_of_every_screen():
    # Terminals that keep the cursor in view scroll the saved screen when
    # the window shrinks under a cursor left on a low row.
    with start(80, 50) as s:
        s.wait_for_text(double_width(INTRO_BANNER))
        time.sleep(0.3)
        check_hidden_at_the_top_left(s, "during the intro")
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        check_hidden_at_the_top_left(s, "at the menu")
        s.resize(80, 30)
        wait_for_notice(s, timeout=5)
        check_hidden_at_the_top_left(s, "at the notice")
        s.resize(90, 52)
        wait_at(s, MENU, 50, 39, timeout=5)
        check_hidden_at_the_top_left(s, "after the window grew")


def test_the_notice_comes_back_when_the_window_shrinks_at_the_menu():
    with start(80, 50) as s:
        shrink_at_the_menu(s, 100, 40)
        s.resize(80, 50)
        wait_at(s, BOARD_BANNER, 0, 24, timeout=5)
        wait_at(s, MENU, 49, 34, timeout=5)


def test_keys_typed_while_the_notice_shows_are_kept():
    with start(80, 25) as s:
        wait_for_notice(s)
        s.send("q")  # cuts a pause of the intro short, then quits at the menu
        time.sleep(0.3)
        wait_for_notice(s)
        s.resize(80, 50)
        check_ends_with_status(s, 0, timeout=30)


def test_resize_redraws_the_board_at_once():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        # The program now sleeps in the menu's key wait; the view redraws itself.
        s.resize(100, 60)
        wait_at(s, BOARD_BANNER, 5, 34, timeout=5)
        wait_at(s, MENU, 54, 44, timeout=5)
        s.resize(80, 50)
        wait_at(s, BOARD_BANNER, 0, 24, timeout=5)
        wait_at(s, MENU, 49, 34, timeout=5)


def test_quit_ends_with_status_0_and_restores_the_terminal():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send("q")
        status = wait_for_exit(s)
        check(status == 0, f"exit status {status}", s)
        check_restored(s)


def test_without_an_alternate_screen_the_end_clears_it_in_the_default_colours():
    # The Linux console's description has no alternate screen: the game draws
    # over the shell's screen, and must not leave it painted black.
    after = "printf '\\033[20;41Hmark'"
    with start(80, 50, {"TERM": "linux"}, after) as s:
        check(s.pane("#{alternate_on}") == "0", "on an alternate screen", s)
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send("q")
        check(wait_for_exit(s) == 0, "the program did not end with status 0", s)
        wait_at(s, "mark", 19, 40)
        row = s.coloured_lines()[19]
        backgrounds = [code for codes in re.findall(r"\x1b\[([0-9;]*)m", row)
                       for code in codes.split(";") if code.isdigit()
                       and (40 <= int(code) <= 48 or 100 <= int(code) <= 107)]
        check(not backgrounds, f"cells left in background colours {backgrounds}: {row!r}", s)
        for number, line in enumerate(s.lines()):
            if not line.startswith("exit=") and number != 19:
                check(line.strip() == "", f"row {number} was not cleared", s)


def test_a_vt100_is_given_its_strings_without_their_padding_markers():
    # A VT100's description pads its clear and its attributes' reset
    # ("$<50>", "$<2>"): the end sends both, and no marker may show.
    with start(80, 50, {"TERM": "vt100"}) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send("q")
        s.wait_for_text("exit=", timeout=15)
        check("$<" not in s.text(), "a padding marker reached the screen", s)
        check(wait_for_exit(s) == 0, "the program did not end with status 0", s)


def test_sigterm_during_the_intro_restores_the_terminal():
    with start(80, 50) as s:
        s.wait_for_text(double_width(INTRO_BANNER))
        pid = s.process_of(PROGRAM)
        check(pid is not None, "the program's process was not found", s)
        os.kill(pid, signal.SIGTERM)
        status = wait_for_exit(s)
        check(status == 128 + signal.SIGTERM, f"exit status {status}, not killed by SIGTERM", s)
        check_restored(s)


def test_sighup_during_the_menu_restores_the_terminal():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        os.kill(s.process_of(PROGRAM), signal.SIGHUP)
        status = wait_for_exit(s)
        check(status == 128 + signal.SIGHUP, f"exit status {status}, not killed by SIGHUP", s)
        check_restored(s)


# The signals whose default action ends a process, beside SIGTERM and SIGHUP
# (above) and the crashes.
ENDING_SIGNALS = [signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGALRM, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGSYS, signal.SIGTRAP]


def test_every_signal_that_ends_a_process_restores_the_terminal_first():
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (0, hard))  # no core files of these
    sessions = []
    try:
        for sig in ENDING_SIGNALS:  # one pane each, all at once
            sessions.append((sig, start(80, 50)))
        for sig, s in sessions:
            s.wait_for_text(double_width(INTRO_BANNER))
            pid = s.process_of(PROGRAM)
            check(pid is not None, "the program's process was not found", s)
            os.kill(pid, sig)
        for sig, s in sessions:
            try:
                check_ends_with_status(s, 128 + sig)
            except Failure as failure:
                raise Failure(f"{sig.name}: {failure}") from None
    finally:
        for _, s in sessions:
            s.close()
        resource.setrlimit(resource.RLIMIT_CORE, (soft, hard))


def test_continued_after_a_stop_it_takes_its_modes_again_and_redraws_the_view():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        pid = s.process_of(PROGRAM)
        tty = s.pane("#{pane_tty}")
        os.kill(pid, signal.SIGSTOP)
        # Meanwhile the terminal serves someone else, as a shell after a
        # stop: its own modes, the main screen with its cursor, its text.
        subprocess.run(["stty", "-F", tty, "sane"], check=True)
        with open(tty, "w") as out:
            out.write("\x1b[?1049l\x1b[?25h$ fg\r\n")
        s.wait_for(lambda p: p.pane("#{alternate_on}") == "0", "the main screen", 5)
        os.kill(pid, signal.SIGCONT)
        wait_at(s, BOARD_BANNER, 0, 24, timeout=5)
        wait_at(s, MENU, 49, 34, timeout=5)
        check(s.find("$ fg") is None, "the view was not redrawn whole", s)
        check(s.pane("#{alternate_on}") == "1", "not back on the alternate screen", s)
        check(s.pane("#{cursor_flag}") == "0", "the cursor shows", s)
        # In the shell's modes q would wait for an Enter.
        s.send("q")
        check_ends_with_status(s, 0)


def test_crash_signal_restores_the_terminal_and_still_kills():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        os.kill(s.process_of(PROGRAM), signal.SIGSEGV)
        status = wait_for_exit(s)
        # Under AddressSanitizer the signal goes on to its handler, which
        # reports and exits with its own status.
        sanitizer = "AddressSanitizer" in s.text()
        check(status == 128 + signal.SIGSEGV or sanitizer,
              f"exit status {status}, not killed by SIGSEGV", s)
        check_restored(s)


def test_ctrl_c_while_the_notice_shows_ends_the_program():
    with start(80, 24) as s:
        wait_for_notice(s)
        s.send("C-c")
        check_ends_with_status(s, 0)


def test_ctrl_c_at_the_notice_over_the_menu_ends_the_program():
    with start(80, 50) as s:
        shrink_at_the_menu(s, 80, 40)
        s.send("C-c")
        check_ends_with_status(s, 0)
        check(s.find("*Rupture*") is None, "the break report was written", s)


def test_ctrl_c_at_the_menu_breaks_at_once_and_a_typed_heart_does_not():
    with start(80, 50) as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send_text("♥§")  # the bytes of Ctrl+C and Ctrl+U, typed as characters
        time.sleep(0.5)
        check(s.find("*Rupture*") is None, "a typed character broke the program", s)
        wait_at(s, MENU, 49, 34)
        s.send("C-c")
        # At once: with no other key, within a wait that allows for load.
        s.wait_for_text("Appuyez sur une touche pour retourner au système", timeout=5)
        # Right after the menu, which the exit prompt's line has scrolled up.
        check_at(s, "Jouer/Règles/Quitter*Rupture*", 48, 34)
        time.sleep(0.4)
        s.send("y")
        check_ends_with_status(s, 0)


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def test_a_termination_signal_ends_the_program_on_a_terminal_nobody_reads():
    # A pseudo-terminal whose other end is never read: the program's writes
    # fill it and then wait for ever, the signal must end it all the same.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        directory = tempfile.mkdtemp(prefix="kelvo-run-")
        status = None
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(directory)
                set_size(0, 80, 50)
                os.execve(PROGRAM, [PROGRAM],
                          {"TERM": "xterm-256color", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
            finally:
                os._exit(127)
        try:
            # Each change of size redraws the whole view: far more than the
            # terminal holds.
            for i in range(100):
                set_size(master, 80 + i % 2, 50 + i % 2)
                time.sleep(0.02)
            sent = time.monotonic()
            os.kill(pid, sig)
            while status is None and time.monotonic() - sent < 10:
                done, wait_status = os.waitpid(pid, os.WNOHANG)
                status = wait_status if done else None
                time.sleep(0.01)
            took = time.monotonic() - sent
            if status is None:
                raise Failure(f"{sig.name}: still running 10 s after the signal")
            if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != sig:
                raise Failure(f"{sig.name}: wait status {status}, not killed by the signal")
            if took > 2:
                raise Failure(f"{sig.name}: ended {took:.2f} s after the signal")
        finally:
            if status is None:  # not reaped: still ours to end
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            os.close(master)
            shutil.rmtree(directory, ignore_errors=True)


def test_without_a_terminal_one_line_and_status_1():
    directory = tempfile.mkdtemp(prefix="kelvo-run-")
    try:
        with open(os.devnull) as no_input:
            result = subprocess.run([PROGRAM], stdin=no_input, capture_output=True,
                                    cwd=directory, timeout=30)
        lines = result.stderr.decode("utf-8").splitlines()
        if result.returncode != 1 or len(lines) != 1 or not lines[0].startswith("kelvo340: "):
            raise Failure(f"status {result.returncode}, standard error {lines!r}")
        if result.stdout or os.listdir(directory):
            raise Failure(f"output {result.stdout!r}, files {os.listdir(directory)}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(globals(), __doc__))
