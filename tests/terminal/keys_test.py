"""The terminal's keys as the program reads them, through tmux.

Usage: keys_test.py PROBE CASE   (exit 0 pass, 1 fail, 77 skipped)

PROBE is the key probe: it takes over the terminal like the game and writes
the key text of every key it reads to keys.txt, until q.
"""

import os
import sys
import tempfile
import time

from tmux_harness import Failure, Session, run_case_from_command_line

PROGRAM = None

# tmux key name -> the key text's readable form (0;n for scan code n).
KEYS = [
    ("Up", "0;72"), ("Down", "0;80"), ("Left", "0;75"), ("Right", "0;77"),
    ("Home", "0;71"), ("End", "0;79"), ("PPage", "0;73"), ("NPage", "0;81"),
    ("IC", "0;82"), ("DC", "0;83"),
    ("F1", "0;59"), ("F2", "0;60"), ("F3", "0;61"), ("F4", "0;62"), ("F5", "0;63"),
    ("F6", "0;64"), ("F7", "0;65"), ("F8", "0;66"), ("F9", "0;67"), ("F10", "0;68"),
    ("F11", "0;133"), ("F12", "0;134"),
    ("C-Left", "0;115"), ("C-Right", "0;116"), ("C-Home", "0;119"), ("C-End", "0;117"),
    ("M-a", "0;30"), ("M-m", "0;50"),
    ("Enter", "^M"), ("BSpace", "^H"), ("Tab", "^I"), ("Escape", "^["), ("C-c", "^C"),
    ("j", "'j'"), ("é", "#130"), ("C-u", "^U"),
    # Characters typed whose code page 437 byte is that of a control key,
    # and characters that code page 437 lacks.
    ("§", "glyph#21"), ("♥", "glyph#3"), ("♪", "glyph#13"), ("€", "0;0"), ("À", "0;0"),
]


def test_terminal_keys_give_the_pc_key_texts():
    directory = tempfile.mkdtemp(prefix="kelvo-keys-")
    with Session(f"'{PROGRAM}'; sleep 600", 80, 50, directory) as session:
        session.cleanup.append(directory)
        session.wait_for_text("keys")
        for name, _ in KEYS:
            session.send(name)
            time.sleep(0.08)  # Esc and a next key sent together read as Alt+key
        session.send("q")
        path = os.path.join(directory, "keys.txt")
        deadline = time.monotonic() + 10
        while session.process_of(PROGRAM) is not None and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(path, encoding="utf-8") as keys:
            read = keys.read().split()
    expected = [text for _, text in KEYS]
    if read != expected:
        wrong = [(name, text, got) for (name, text), got in zip(KEYS, read) if text != got]
        raise Failure(f"key texts differ (key, expected, read): {wrong}; all read: {read}")


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(globals(), __doc__))
