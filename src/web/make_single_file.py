#!/usr/bin/env python3
"""Writes the whole game as one HTML file that plays from disk.

Usage: make_single_file.py SITE_DIR OUTPUT

Takes SITE_DIR/index.html and puts inside it everything it loads: the
style sheet, the scripts and the icon as they are, and the files that the
scripts fetch (the glyph file, the program's .wasm, the audio worklet) in
base64 in the table of assets.js. The manifest goes: a file opened from
disk is not installed. Any other file that the page would load is an
error, so that the result never fetches anything.
"""

import base64
import html
import os
import re
import sys

# What the scripts fetch, carried in assets.js's table.
FETCHED = ["cp437.font", "kelvo340.wasm", "sound-worklet.js"]
EMBEDDED_LINE = re.compile(r"^(\s*)const kEmbedded = \{\};.*$", re.MULTILINE)

STYLE = re.compile(r'<link rel="stylesheet" href="([^"]+)">')
ICON = re.compile(r'<link rel="icon" href="([^"]+\.png)">')
MANIFEST = re.compile(r'<link rel="manifest" href="[^"]+">\n?')
SCRIPT = re.compile(r'<script src="([^"]+)"(?: async)?></script>')
ANY_FILE = re.compile(r'\b(?:src|href)="(?!data:)([^"]*)"')


class Missing(Exception):
    pass


def read(site_dir, name, mode="r"):
    path = os.path.join(site_dir, name)
    if not os.path.isfile(path):
        raise Missing(f"{path} is missing")
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as file:
        return file.read()


def script_text(text):
    """Text safe inside a script element: no end tag of it."""
    return re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE)


def embedded_table(site_dir):
    """assets.js's table line: each fetched file's name and base64."""
    entries = [f"'{name}': '{base64.b64encode(read(site_dir, name, 'rb')).decode('ascii')}'"
               for name in FETCHED]
    return "const kEmbedded = {" + ", ".join(entries) + "};"


def inline_script(site_dir, name):
    text = read(site_dir, name)
    if name == "assets.js":
        if len(EMBEDDED_LINE.findall(text)) != 1:
            raise Missing("assets.js: no single line 'const kEmbedded = {};'")
        table = embedded_table(site_dir)
        text = EMBEDDED_LINE.sub(lambda m: m.group(1) + table, text)
    return f"<script>\n{script_text(text)}</script>"


def single_file(site_dir):
    page = read(site_dir, "index.html")
    page = MANIFEST.sub("", page)
    page = STYLE.sub(lambda m: f"<style>\n{read(site_dir, m.group(1))}</style>", page)
    icon = lambda m: ('<link rel="icon" href="data:image/png;base64,'
                      + base64.b64encode(read(site_dir, m.group(1), "rb")).decode("ascii") + '">')
    page = ICON.sub(icon, page)
    # Every file the page still names must be a script, inlined below.
    for match in ANY_FILE.finditer(SCRIPT.sub("", page)):
        raise Missing(f"index.html loads {html.unescape(match.group(1))!r}, "
                      "which the one-file page cannot carry")
    return SCRIPT.sub(lambda m: inline_script(site_dir, m.group(1)), page)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    site_dir, output = sys.argv[1:]
    try:
        page = single_file(site_dir)
    except Missing as error:
        sys.exit(f"make_single_file.py: {error}")
    with open(output + ".new", "w", encoding="utf-8") as file:
        file.write(page)
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
