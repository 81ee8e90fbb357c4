#!/usr/bin/env python3
"""Writes the page with its scripts inside it: the site's index.html, or
the whole game as one HTML file that plays from disk.

Usage: make_single_file.py [--served] PAGE OUTPUT FOLDER...

Takes PAGE (the page as written) and puts inside it what it loads, each
part from the first FOLDER that has it. With --served, the page of the site: the style sheet,
and the page's ES modules with the program's joined into one module
script, so that the page starts from one request (the files that the
scripts fetch stay beside it, asked for by the page's preloads). Without,
the whole game: the
style sheet and the icon as they are, the page's ES modules joined into the
one module script that a page opened from disk can run (a browser loads no
module file from disk), and the files that the scripts fetch (the glyph
file, the program's .wasm, the audio worklet, itself joined with what it
imports) in base64 in the table of assets.js. The manifest goes: a file
opened from disk is not installed. Any other file that the page would load
is an error, so that the result never fetches anything.

The join: each module that the entry imports, in the order of its imports
(a module before those that import it), becomes a function's body that
gives back its exports; an import of it becomes the names taken from what
that function gave. The page's modules import only by name from "./x.js"
and export only declarations; the program's module (kelvo340.js, which the
page imports on its own) exports its factory as its default.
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
PRELOAD = re.compile(r'<link rel="(?:module)?preload" href="[^"]+"[^>]*>\n?')
MODULE_PRELOAD = re.compile(r'<link rel="modulepreload" href="[^"]+"[^>]*>\n?')
COMMENT = re.compile(r'<!--.*?-->\n?', re.DOTALL)
SCRIPT = re.compile(r'<script type="module" src="([^"]+)"[^>]*></script>')
IMPORT = re.compile(r"^import (?:\{([^}]*)\} from )?'\./([\w.-]+\.js)';\n", re.MULTILINE)
EXPORT = re.compile(r"^export (?:const|let|function|async function|class) (\w+)", re.MULTILINE)
DEFAULT_EXPORT = re.compile(r"^export default (\w+);\n?", re.MULTILINE)
PROGRAM_IMPORT = "import('./kelvo340.js')"
ANY_FILE = re.compile(r'\b(?:src|href)="(?!data:)([^"]*)"')


class Missing(Exception):
    pass


def read(folders, name, mode="r"):
    """The file name from the first of folders that has it."""
    found = [os.path.join(folder, name) for folder in folders
             if os.path.isfile(os.path.join(folder, name))]
    if not found:
        raise Missing(f"{name} is missing from {', '.join(folders)}")
    with open(found[0], mode, **({} if "b" in mode else {"encoding": "utf-8"})) as file:
        return file.read()


def script_text(text):
    """Text safe inside a script element: no end tag of it."""
    return re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE)


def embedded_table(folders):
    """assets.js's table line: each fetched file's name and base64 (the
    audio worklet joined with what it imports)."""
    def contents(name):
        if name.endswith(".js"):
            return joined(folders, name).encode("utf-8")
        return read(folders, name, "rb")
    entries = [f"'{name}': '{base64.b64encode(contents(name)).decode('ascii')}'"
               for name in FETCHED]
    return "const kEmbedded = {" + ", ".join(entries) + "};"


def module_name(name):
    return "kelvoModule_" + re.sub(r"\W", "_", name[:-len(".js")])


def module_source(folders, name, embed):
    text = read(folders, name)
    if name == "assets.js" and embed:
        if len(EMBEDDED_LINE.findall(text)) != 1:
            raise Missing("assets.js: no single line 'const kEmbedded = {};'")
        table = embedded_table(folders)
        text = EMBEDDED_LINE.sub(lambda m: m.group(1) + table, text)
    return text


def joined(folders, entry, embed=True):
    """The module entry and every module it imports, as one module's text;
    embed: with the fetched files in assets.js's table."""
    parts = []
    done = set()

    def take_imports(text):
        def replace(match):
            names, name = match.group(1), match.group(2)
            if name not in done:
                done.add(name)
                add(name)
            return f"const {{{names}}} = {module_name(name)};\n" if names else ""
        return IMPORT.sub(replace, text)

    def add(name):
        text = take_imports(module_source(folders, name, embed))
        exports = EXPORT.findall(text)
        text = EXPORT.sub(lambda m: m.group(0)[len("export "):], text)
        parts.append(f"const {module_name(name)} = (() => {{\n{text}\n"
                     f"return {{{', '.join(exports)}}};\n}})();\n")

    text = take_imports(module_source(folders, entry, embed))
    if PROGRAM_IMPORT in text:
        program = read(folders, "kelvo340.js")
        factory = DEFAULT_EXPORT.search(program)
        if factory is None:
            raise Missing("kelvo340.js: no 'export default' of its factory")
        parts.append(f"const kelvoModule_program = (() => {{\n{DEFAULT_EXPORT.sub('', program)}\n"
                     f"return {{default: {factory.group(1)}}};\n}})();\n")
        text = text.replace(PROGRAM_IMPORT, "Promise.resolve(kelvoModule_program)")
    if IMPORT.search(text) or "import(" in text:
        raise Missing(f"{entry}: an import that the one-file page cannot join")
    return "".join(parts) + text


def served_page(folders, page):
    """The site's page: its style sheet and scripts inside it; the files
    that the scripts fetch preloaded beside it, the manifest and the icon
    kept."""
    page = MODULE_PRELOAD.sub("", page)
    page = COMMENT.sub("", page)
    page = STYLE.sub(lambda m: f"<style>\n{read(folders, m.group(1))}</style>", page)
    module = lambda m: ('<script type="module">\n'
                        f'{script_text(joined(folders, m.group(1), embed=False))}</script>')
    return SCRIPT.sub(module, page)


def single_file(folders, page):
    page = MANIFEST.sub("", page)
    page = PRELOAD.sub("", page)
    page = COMMENT.sub("", page)
    page = STYLE.sub(lambda m: f"<style>\n{read(folders, m.group(1))}</style>", page)
    icon = lambda m: ('<link rel="icon" href="data:image/png;base64,'
                      + base64.b64encode(read(folders, m.group(1), "rb")).decode("ascii") + '">')
    page = ICON.sub(icon, page)
    # Every file the page still names must be a script, inlined below.
    for match in ANY_FILE.finditer(SCRIPT.sub("", page)):
        raise Missing(f"index.html loads {html.unescape(match.group(1))!r}, "
                      "which the one-file page cannot carry")
    module = lambda m: f'<script type="module">\n{script_text(joined(folders, m.group(1)))}</script>'
    return SCRIPT.sub(module, page)


def main():
    arguments = sys.argv[1:]
    served = arguments[:1] == ["--served"]
    if served:
        arguments = arguments[1:]
    if len(arguments) < 3:
        sys.exit(__doc__.strip().splitlines()[3])
    page_path, output, *folders = arguments
    try:
        with open(page_path, encoding="utf-8") as file:
            page = file.read()
        page = served_page(folders, page) if served else single_file(folders, page)
    except Missing as error:
        sys.exit(f"make_single_file.py: {error}")
    with open(output + ".new", "w", encoding="utf-8") as file:
        file.write(page)
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
