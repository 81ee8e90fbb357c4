"""Whole runs of the built program on a real terminal, driven through tmux.

Usage: e2e_test.py PROGRAM CASE   (exit 0 pass, 1 fail, 77 skipped)

Each case plays the program from its intro onward in a fresh tmux pane of
80 x 50 (or bigger), in a directory of its own that may hold a score file
written beforehand, and ends by checking that the terminal came back as it
was and what the exit status and the score file are. Rows and columns
below are the pane's, counted from 0; a 40-column screen in this pane is
drawn with every cell two columns wide, 12 rows down.

The first game of a run can be played with known hidden numbers: a j
typed while "PRESENTE:" is being written stays pending, so the menu's key
wait finds it at its first poll and seeds the generator with 1.
"""

import fcntl
import math
import os
import signal
import struct
import sys
import tempfile
import time

from tmux_harness import Failure, Session, Skip, colours_of, run_case_from_command_line
from terminal_test import (INTRO_BANNER, MAIN_MARK, MENU, check, check_at, check_ends_with_status,
                           double_width, skip_intro, wait_at, wait_for_notice)

PROGRAM = None

# The terminal's colour numbers that the program's blue, cyan, red and
# magenta show as.
BLUE, CYAN, RED, MAGENTA = 4, 6, 1, 5

EXIT_PROMPT = "Appuyez sur une touche pour retourner au système"
NAME_PROMPT = "Entrez votre nom : ? "


class GameRandom:
    """The program's 24-bit generator, followed from its state at start."""

    def __init__(self):
        self.state = 327680

    def seed(self, x):
        """Replaces bits 8 to 23 of the state from the double x."""
        bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        a, b = (bits >> 32) & 0xFFFF, (bits >> 48) & 0xFFFF
        self.state = (self.state & 0xFF) + 256 * (a ^ b)

    def unit(self):
        """The next value in [0, 1)."""
        self.state = (self.state * 0xFD43FD + 0xC39EC3) % (1 << 24)
        return self.state / (1 << 24)

    def secret(self):
        """The next hidden number, drawn in single precision as the game does."""
        value = _single(_single(_single(self.unit()) * 100) * 9)
        return 100 + math.floor(value)


def _single(x):
    """x rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def score_record(name, tries):
    """One 22-byte record of the score file."""
    return name.encode("cp437").ljust(20, b" ")[:20] + struct.pack("<h", tries)


TWO_RECORDS = score_record("Martine", 12) + score_record("Paul", 40)


def start(columns=80, rows=50, scores=None, memory_kib=None, file_blocks=None):
    """Starts the program in a pane of columns x rows, in a fresh directory
    holding the score file's bytes when scores is given, with at most
    memory_kib KiB of address space and files of at most file_blocks
    blocks (ulimit -f) when those are given."""
    directory = tempfile.mkdtemp(prefix="kelvo-e2e-")
    if scores is not None:
        with open(os.path.join(directory, "score.wou"), "wb") as out:
            out.write(scores)
    program = f"'{PROGRAM}'"
    limits = [f"ulimit -v {memory_kib}"] if memory_kib is not None else []
    if file_blocks is not None:
        limits.append(f"ulimit -f {file_blocks}")
    if limits:
        program = f"({'; '.join(limits)}; exec {program})"
    command = (f"printf '%s\\n' {MAIN_MARK}; stty -g > stty.before; {program}; "
               "echo \"exit=$?\"; stty -g > stty.after; sleep 600")
    session = Session(command, columns, rows, directory)
    session.run_directory = directory
    session.cleanup.append(directory)
    return session


def score_file(session):
    """The bytes of the run's score file, or None when there is none."""
    try:
        with open(os.path.join(session.run_directory, "score.wou"), "rb") as scores:
            return scores.read()
    except FileNotFoundError:
        return None


def check_score_file(session, expected):
    """Checks the score file's bytes, and that no "score.new" is left."""
    actual = score_file(session)
    check(actual == expected, f"score.wou holds {actual!r}, expected {expected!r}", session)
    leftover = os.path.exists(os.path.join(session.run_directory, "score.new"))
    check(not leftover, "score.new was left behind", session)


def check_screen(session, expected, top=0, left=0):
    """Compares the pane with expected rows (trailing blanks ignored), the
    expected screen's corner at (top, left); everything else must be blank."""
    lines = session.lines()
    for row, line in enumerate(lines):
        inside = top <= row < top + len(expected)
        wanted = (" " * left + expected[row - top]).rstrip() if inside else ""
        check(line.rstrip() == wanted, f"row {row} is {line!r}, expected {wanted!r}", session)


def check_colours(session, row, column, expected):
    """Checks the text and colours of the pane's row from column on: expected
    is a list of (text, colour) pieces; blanks are not judged by colour."""
    text = "".join(piece for piece, _ in expected).rstrip()
    check_at(session, text, row, column)
    colours = colours_of(session.coloured_lines()[row])[column:column + len(text)]
    wanted = [colour for piece, colour in expected for _ in piece]
    for i, (got, want) in enumerate(zip(colours, wanted)):
        if text[i] != " ":
            check(got == want, f"{text[i]!r} at row {row}, column {column + i} has colour "
                  f"{got}, expected {want}", session)


def cut_pauses_until(session, needle, timeout=40.0):
    """Types blanks, each cutting one pause short, until needle shows. The
    menu and the digit positions drop the blanks."""
    end = time.monotonic() + timeout
    while session.find(needle) is None:
        if time.monotonic() > end:
            raise Failure(f"{needle!r} never came; the pane shows:\n{session.text()}")
        session.send("Space")
        time.sleep(0.25)


def start_game_with_known_numbers(session):
    """Types j during "PRESENTE:" and hurries the intro until the game's
    first prompt shows; returns the generator as the game will use it."""
    # Row 14, column 10 of the intro: pane row 12 + 13, column 2 * 9.
    wait_at(session, "P", 25, 18)
    session.send_text("j")
    cut_pauses_until(session, "Essai n°")
    generator = GameRandom()
    generator.seed(1.0)
    return generator


def start_game(session):
    """Goes through the intro to the board and starts a game with j."""
    skip_intro(session)
    wait_at(session, MENU, 49, 34)
    session.send_text("j")
    session.wait_for_text("Essai n°")


def send_slowly(session, *keys):
    """Sends tmux key names (or literal text, given as "=text") one at a
    time, with a short gap after each so that an Esc is never read together
    with the key after it."""
    for key in keys:
        if key.startswith("="):
            session.send_text(key[1:])
        else:
            session.send(key)
        time.sleep(0.1)


def prompt_line(remaining, tries, typed="", answer=""):
    """A game's prompt line as the pane shows it."""
    plural = "s" if remaining > 1 else ""
    return (f"Encore  {remaining} nombre{plural} à trouver.  Essai n°  {tries}  >  "
            f"{typed}{answer}")


def intro_screen_is_blank_but_its_texts(session):
    """True once the intro's label shows on a pane blank but for it and the
    "PRESENTE:" line under it."""
    lines = session.lines()
    label = double_width(INTRO_BANNER)
    return lines[23].rstrip() == " " * 8 + label and all(
        not line.strip() for row, line in enumerate(lines) if row not in (23, 25))


# --- The cases -------------------------------------------------------------

def test_whole_game_from_the_intro_to_the_board_with_the_new_name():
    with start() as s:
        generator = start_game_with_known_numbers(s)
        secrets = [generator.secret() for _ in range(5)]
        check(secrets[0] == 788, f"the generator's first number is {secrets[0]}", s)
        wrong = 500
        answer = "   trop petit" if wrong < secrets[0] else "   trop grand"

        s.send_text(str(wrong))
        s.wait_for_text(prompt_line(5, 2).rstrip())
        expected = ["", prompt_line(5, 1, str(wrong), answer)]
        tries = 1
        for n, secret in enumerate(secrets, start=1):
            tries += 1
            s.send_text(str(secret))
            expected += ["", prompt_line(6 - n, tries, str(secret), " BRAVO !")] + [""] * 5
        s.wait_for_text("Mission accomplie !")
        check_colours(s, 1, 0, [("Encore  5 nombres à trouver. ", CYAN),
                                (" Essai n° ", CYAN), (" 1 ", RED), (" >  ", CYAN),
                                ("500" + answer, CYAN)])
        check_colours(s, 3, len(prompt_line(5, 2)), [("788", CYAN), (" BRAVO !", RED)])

        # The bell before the name waits for the finale to end.
        s.wait_for_text(NAME_PROMPT.rstrip(), timeout=15)
        expected += [" " * 27 + "Mission accomplie !", " Bravo ! Vous entrez dans le top  30",
                     "", NAME_PROMPT]
        check_screen(s, expected)
        row = len(expected) - 1
        check_colours(s, row - 3, 27, [("Mission accomplie !", RED)])
        check_colours(s, row, 0, [(NAME_PROMPT, RED)])
        check(s.pane("#{cursor_flag}") == "1", "the cursor is hidden at the name prompt", s)
        check(s.pane("#{cursor_x},#{cursor_y}") == f"{len(NAME_PROMPT)},{row}",
              f"the cursor is at {s.pane('#{cursor_x},#{cursor_y}')}", s)

        typed = NAME_PROMPT
        send_slowly(s, "=xyz", "Escape", "=Alicx", "BSpace", "=e")
        wait_at(s, typed + "Alice", row, 0)
        check(s.lines()[row].rstrip() == typed + "Alice", "the erased text is still shown", s)
        # Home, Right and Left come back to the start, where Insert puts
        # "Dr " before the name; End leaves insert mode, Tab blanks up to
        # position 16.
        send_slowly(s, "Home", "Right", "Left", "Insert", "=Dr ", "End", "Tab", "=B.")
        wait_at(s, typed + "Dr Alice        B.", row, 0)
        # Two words back is "Alice": overwrite its A; the next word is "B".
        send_slowly(s, "C-Left", "C-Left", "=a", "C-Right", "=C")
        wait_at(s, typed + "Dr alice        C.", row, 0)
        s.send("Enter")

        s.wait_for(intro_screen_is_blank_but_its_texts, "the intro on a blank screen", 10)
        # 20 bytes of name padded with blanks, then 6 tries as int16 LE.
        check_score_file(s, b"Dr alice        C.  " + b"\x06\x00")

        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        check_colours(s, 7, 1, [(" 1 ", BLUE)])
        check_colours(s, 7, 14, [("Dr alice        C.", BLUE)])
        check_colours(s, 7, 49, [(f" {tries} ", MAGENTA)])
        check(s.lines()[8].strip() == "", "the board shows a second row", s)
        s.send_text("q")
        check_ends_with_status(s, 0)


def rules_screen():
    """The finished rules screen as 25 rows of 40 cells."""
    cells = [[" "] * 40 for _ in range(25)]

    def put(row, column, text):
        for i, c in enumerate(text):
            cells[row - 1][column - 1 + i] = c

    put(5, 10, "R è g l e s ")
    put(5, 23, "d u   j e u ")
    put(10, 1, "Il s'agit de découvrir  5 ")
    put(11, 1, " nombres cachés en dépensant")
    put(12, 1, "le moins d'essais possibles.")
    put(14, 1, " Les nombres sont des entiers de  3 ")
    put(15, 1, " chiffres")
    put(17, 1, " plus petit, ou plus grand")
    put(18, 1, "seront mes seules indications")
    put(23, 12, "B O N N E   C H A N C E ")
    put(25, 10, " presser une touche")
    return ["".join(c + " " for c in row).rstrip() for row in cells]


def test_rules_screen_and_back_to_the_menu():
    with start() as s:
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send_text("r")
        # Blanks cut the slow banners short; they stay pending.
        leave = double_width("presser une touche")
        cut_pauses_until(s, leave)
        check_screen(s, rules_screen(), top=12)
        check_colours(s, 16, 18, [(double_width("R è g l e s"), MAGENTA)])
        check_colours(s, 21, 0, [(double_width("Il s'agit"), RED)])
        check_colours(s, 34, 22, [(double_width("B O N N E"), CYAN)])
        check_colours(s, 36, 20, [(double_width("presser"), RED)])
        # The pending blanks do not end the final wait; a new key does.
        time.sleep(0.5)
        check(s.find(leave) is not None, "pending keys ended the rules screen", s)
        s.send_text("x")
        s.wait_for(intro_screen_is_blank_but_its_texts, "the intro on a blank screen", 10)
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send_text("q")
        check_ends_with_status(s, 0)


def test_q_during_a_try_stops_with_the_report_and_keeps_the_score_file():
    with start(scores=TWO_RECORDS) as s:
        start_game(s)
        # The x comes before the exit prompt's short delay is over: it is
        # discarded and does not end the wait.
        s.send_text("12qx")
        s.wait_for_text(EXIT_PROMPT)
        lines = s.lines()
        check(lines[1].rstrip() == prompt_line(5, 1, "12"), f"the try's line is {lines[1]!r}", s)
        check(lines[2].strip() == "", "the line after the try is not empty", s)
        check(lines[3].startswith("STOP dans module TEST     à l'adresse "),
              f"the stop report is {lines[3]!r}", s)
        check(len(lines[3].rstrip()) > len("STOP dans module TEST     à l'adresse "),
              "the report names no address", s)
        check(lines[4].strip() == "" and lines[5].rstrip() == EXIT_PROMPT,
              "the exit prompt is not on the line after an empty one", s)
        time.sleep(0.6)
        check(s.find(MAIN_MARK) is None, "a key typed before the prompt ended it", s)
        s.send_text("y")
        check_ends_with_status(s, 0)
        check_score_file(s, TWO_RECORDS)


def test_resize_during_a_game_redraws_it_centred_at_once():
    with start() as s:
        start_game(s)
        # The try ends as 000, which no hidden number (100 to 999) can be.
        s.send_text("0")
        wait_at(s, prompt_line(5, 1, "0"), 1, 0)
        game = [line.rstrip() for line in s.lines()]
        # The program sleeps in its digit wait, which no timer ends: the redraw
        # comes with the resize, no key sent. The wait allows for a loaded
        # machine (under load it once took over 2 s).
        s.resize(100, 60)
        s.wait_for(lambda p: p.lines()[6].rstrip() == " " * 10 + game[1], "the centred game", 5)
        check_screen(s, game, top=5, left=10)
        s.resize(80, 50)
        s.wait_for(lambda p: p.lines()[1].rstrip() == game[1], "the game back in place", 5)
        check_screen(s, game)
        s.send_text("00")
        s.wait_for_text(prompt_line(5, 2).rstrip())
        s.send_text("q")
        s.wait_for_text(EXIT_PROMPT)
        time.sleep(0.4)
        s.send_text("y")
        check_ends_with_status(s, 0)


def test_too_small_terminal_during_a_game_keeps_the_digits_typed():
    with start() as s:
        start_game(s)
        s.resize(80, 40)
        wait_for_notice(s)
        s.send_text("000")
        time.sleep(0.3)
        s.resize(80, 50)
        s.wait_for_text(prompt_line(5, 2).rstrip(), timeout=5)
        check(s.lines()[1].rstrip() == prompt_line(5, 1, "000", "   trop petit"),
              f"the try's line is {s.lines()[1]!r}", s)
        s.send_text("q")
        s.wait_for_text(EXIT_PROMPT)
        time.sleep(0.4)
        s.send_text("y")
        check_ends_with_status(s, 0)


def signal_ends_the_program(sig, during_game):
    """Sends sig to the program during the intro or during a try; checks the
    terminal restored, the signal's status and the score file whole."""
    with start(scores=TWO_RECORDS) as s:
        if during_game:
            start_game(s)
            s.send_text("1")
            wait_at(s, prompt_line(5, 1, "1"), 1, 0)
        else:
            s.wait_for_text(double_width(INTRO_BANNER))
        pid = s.process_of(PROGRAM)
        check(pid is not None, "the program's process was not found", s)
        os.kill(pid, sig)
        check_ends_with_status(s, 128 + sig)
        check_score_file(s, TWO_RECORDS)


def finish_game_to_the_name_prompt(session):
    """Plays the first game with known numbers, finding each at once (five
    tries), until the name prompt shows."""
    generator = start_game_with_known_numbers(session)
    for _ in range(5):
        session.send_text(str(generator.secret()))
    session.wait_for_text(NAME_PROMPT.rstrip(), timeout=20)


def test_sigterm_while_another_program_holds_the_lock_keeps_the_score_file():
    with start(scores=TWO_RECORDS) as s:
        finish_game_to_the_name_prompt(s)
        with open(os.path.join(s.run_directory, "score.wou"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            s.send_text("Bob")
            s.send("Enter")
            time.sleep(1.0)
            pid = s.process_of(PROGRAM)
            check(pid is not None, "the program did not wait for the lock", s)
            os.kill(pid, signal.SIGTERM)
            check_ends_with_status(s, 128 + signal.SIGTERM)
        check_score_file(s, TWO_RECORDS)


def sanitizer_build():
    """Whether the program was built with the address sanitizer, which
    cannot run under a limit of address space."""
    with open(PROGRAM, "rb") as program:
        return b"__asan_init" in program.read()


def test_a_table_of_100_mib_takes_a_result_under_a_memory_limit():
    if sanitizer_build():
        raise Skip("the address sanitizer reserves more address space than the limit allows")
    # Two results of 5 tries, then 20 tries up to 100 MiB: the game's five
    # tries go third. The program may have less than twice the table's
    # size, with room for a sound library's threads beside it.
    count = 100 * 1024 * 1024 // 22
    table = score_record("Avant", 5) * 2 + score_record("Apres", 20) * (count - 2)
    with start(scores=table, memory_kib=200000) as s:
        finish_game_to_the_name_prompt(s)
        s.send_text("Grand")
        s.send("Enter")
        s.wait_for(intro_screen_is_blank_but_its_texts, "the intro on a blank screen", 30)
        check_score_file(s, table[:44] + score_record("Grand", 5) + table[44:])
        skip_intro(s)
        wait_at(s, MENU, 49, 34)
        s.send_text("q")
        check_ends_with_status(s, 0)


def test_a_game_that_may_not_write_its_result_restores_the_terminal_first():
    # With no file size allowed, writing the new table raises SIGXFSZ.
    with start(scores=TWO_RECORDS, file_blocks=0) as s:
        finish_game_to_the_name_prompt(s)
        s.send_text("Zoe")
        s.send("Enter")
        check_ends_with_status(s, 128 + signal.SIGXFSZ)
        check(score_file(s) == TWO_RECORDS, "the score file changed", s)


def test_sigterm_during_the_intro_keeps_the_score_file():
    signal_ends_the_program(signal.SIGTERM, during_game=False)


def test_sighup_during_the_intro_keeps_the_score_file():
    signal_ends_the_program(signal.SIGHUP, during_game=False)


def test_sigterm_during_a_game_keeps_the_score_file():
    signal_ends_the_program(signal.SIGTERM, during_game=True)


def test_sighup_during_a_game_keeps_the_score_file():
    signal_ends_the_program(signal.SIGHUP, during_game=True)


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(globals(), __doc__))
