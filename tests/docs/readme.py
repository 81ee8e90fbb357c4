"""The commands that README.md shows in its code blocks, with what their
comments say tests them.

A code block is a run of lines indented by four spaces (after a blank line
or another such block), or a fenced block (```) with no language or a
shell's. Each line of it that is not blank and not a comment alone is one
command; a line ending in a backslash goes on with the next. The comment of
a command is what follows its first # that starts a word outside quotes;
in it,

    tested by: NAME[, NAME...]   names the ctest tests that run the command;
    run by CI: PATH              names the CI script that runs it, for the
                                 commands that run the test suite itself.
"""

import re
from dataclasses import dataclass, field

SHELL_FENCES = {"", "sh", "bash", "shell", "console"}
TESTED_BY = re.compile(r"tested by:\s*([A-Za-z0-9_.\-]+(?:\s*,\s*[A-Za-z0-9_.\-]+)*)")
RUN_BY_CI = re.compile(r"run by CI:\s*(\S+)")


@dataclass
class Command:
    line: int  # 1-based line of README.md where the command starts
    text: str  # the command without its comment, continuations joined
    comment: str = ""
    tests: list = field(default_factory=list)
    run_by_ci: str = ""

    def where(self, readme="README.md"):
        return f"{readme}:{self.line}: `{self.text}`"


def split_comment(line):
    """(command, comment) of one shell line; the comment without its #."""
    quote, i = None, 0
    while i < len(line):
        char = line[i]
        if char == "\\" and quote != "'":
            i += 2  # an escaped character is never a quote or a comment
            continue
        if quote:
            quote = None if char == quote else quote
        elif char in "'\"":
            quote = char
        elif char == "#" and (i == 0 or line[i - 1].isspace()):
            return line[:i].rstrip(), line[i + 1:].strip()
        i += 1
    return line.rstrip(), ""


def code_lines(text):
    """(line number, text) of every line of every code block."""
    lines = text.split("\n")
    fence = None  # the fence that opened the block we are in
    shell = False
    previous_blank, in_indented = True, False
    for number, line in enumerate(lines, start=1):
        stripped = line.strip()
        if fence is not None:
            if stripped.startswith(fence):
                fence = None
            elif shell:
                yield number, line
            continue
        opening = re.match(r"^(```+|~~~+)\s*([A-Za-z0-9_+-]*)", stripped)
        if opening and not line.startswith("    "):
            fence, shell = opening.group(1), opening.group(2).lower() in SHELL_FENCES
            previous_blank = in_indented = False
            continue
        if (line.startswith("    ") or line.startswith("\t")) and (previous_blank or in_indented):
            in_indented = True
            yield number, line.strip()
            continue
        in_indented = in_indented and stripped == ""
        previous_blank = stripped == ""


def commands(text):
    """Every command of the code blocks of the markdown text."""
    found = []
    pending = None  # a command continued by a trailing backslash
    for number, line in code_lines(text):
        body, comment = split_comment(line.strip())
        if pending is None and not body:
            continue
        if pending is None:
            pending = Command(number, "")
        continued = body.endswith("\\")
        pending.text = (pending.text + " " + body.rstrip("\\").strip()).strip()
        if comment:
            pending.comment = (pending.comment + " " + comment).strip()
        if continued:
            continue
        tested = TESTED_BY.search(pending.comment)
        if tested:
            pending.tests = [name.strip() for name in tested.group(1).split(",")]
        ci = RUN_BY_CI.search(pending.comment)
        if ci:
            pending.run_by_ci = ci.group(1).rstrip(".,;)")
        found.append(pending)
        pending = None
    if pending is not None:
        found.append(pending)
    return found


def read(path):
    with open(path, encoding="utf-8") as readme:
        return commands(readme.read())
