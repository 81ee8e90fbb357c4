#!/usr/bin/env python3
"""Writes the page with what it loads inside it: the site's index.html, or
the whole game as one HTML file that plays from disk.

Usage: make_single_file.py [--served] [--minify ESBUILD] PAGE OUTPUT FOLDER...

Takes PAGE (the page as written) and puts inside it what it loads, each
part from the first FOLDER that has it. Both pages carry the style sheet,
the page's ES modules with the program's joined into one script, and the
glyph file and the program's .wasm in base64, each in a script
element of type application/octet-stream whose data-file names it: the
page starts from its one response, with nothing to wait for. The .wasm is
carried packed (pack.py: half the bytes for the browser to read), with
its unpacker, unpack.wasm. With
--served, the page of the site: the manifest and the icon stay beside it,
and so does the audio worklet, which the page fetches when the sound
starts. Without, the whole game: the icon inside it too, the audio worklet
(itself joined with what it imports) carried as the other files are, and
no manifest (a file opened from disk is not installed). Any other file
that the page would load is an error, so that the result never fetches
anything. With --minify, the page's module is minified by the esbuild
given: the browser compiles it before the first screen, in half the time.

The join: each module that the entry imports, in the order of its imports
(a module before those that import it), becomes a function's body that
gives back its exports; an import of it becomes the names taken from what
that function gave. The page's modules import only by name from "./x.js"
and export only declarations; the program's module (kelvo340.js, which the
page imports on its own) exports its factory as its default. The joined
modules run as one classic script, the body of a strict async function
called at once (what a bundler's iife output is): the parser runs a
classic script where it stands, the last thing in the body, where a module
script would wait for the end of the parse, some milliseconds of a first
visit. It sets no global; an inline module's import.meta.url, which the
program's module reads, is the document's base URL, which the script
reads in its place.
"""

import base64
import html
import os
import re
import subprocess
import sys

from pack import pack

# The files that the page's scripts use: those that the site's page
# carries, then those that only the one-file page does; and those carried
# packed (pack.py), which the page unpacks with unpack.wasm.
CARRIED = ["cp437.font", "unpack.wasm", "kelvo340.wasm"]
CARRIED_WHOLE = CARRIED + ["sound-worklet.js"]
PACKED = ["kelvo340.wasm"]

STYLE = re.compile(r'<link rel="stylesheet" href="([^"]+)">')
ICON = re.compile(r'<link rel="icon" href="([^"]+\.png)">')
MANIFEST = re.compile(r'<link rel="manifest" href="[^"]+">\n?')
PRELOAD = re.compile(r'<link rel="(?:module)?preload" href="[^"]+"[^>]*>\n?')
COMMENT = re.compile(r'<!--.*?-->\n?', re.DOTALL)
SCRIPT = re.compile(r'<script type="module" src="([^"]+)"[^>]*></script>')
IMPORT = re.compile(r"^import (?:\{([^}]*)\} from )?'\./([\w.-]+\.js)';\n", re.MULTILINE)
EXPORT = re.compile(r"^export (?:const|let|function|async function|class) (\w+)", re.MULTILINE)
DEFAULT_EXPORT = re.compile(r"^export default (\w+);\n?", re.MULTILINE)
PROGRAM_IMPORT = "import('./kelvo340.js')"
IMPORT_META_URL = "import.meta.url"
LAST_IN_BODY = re.compile(SCRIPT.pattern + r"\s*</body>\s*</html>\s*$")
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


def carried_files(folders, names):
    """The script elements that carry the files names, in base64 (a script
    is joined with what it imports); a packed one says its size unpacked in
    data-packed."""
    def element(name):
        contents = (joined(folders, name).encode("utf-8") if name.endswith(".js") else
                    read(folders, name, "rb"))
        packed = ""
        if name in PACKED:
            packed = f' data-packed="{len(contents)}"'
            contents = pack(contents)
        return (f'<script type="application/octet-stream" data-file="{name}"{packed}>'
                f'{base64.b64encode(contents).decode("ascii")}</script>\n')
    return "".join(element(name) for name in names)


def module_name(name):
    return "kelvoModule_" + re.sub(r"\W", "_", name[:-len(".js")])


def joined(folders, entry):
    """The module entry and every module it imports, as one module's text."""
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
        text = take_imports(read(folders, name))
        exports = EXPORT.findall(text)
        text = EXPORT.sub(lambda m: m.group(0)[len("export "):], text)
        parts.append(f"const {module_name(name)} = (() => {{\n{text}\n"
                     f"return {{{', '.join(exports)}}};\n}})();\n")

    text = take_imports(read(folders, entry))
    if PROGRAM_IMPORT in text:
        program = read(folders, "kelvo340.js")
        factory = DEFAULT_EXPORT.search(program)
        if factory is None:
            raise Missing("kelvo340.js: no 'export default' of its factory")
        program = DEFAULT_EXPORT.sub("", program).replace(IMPORT_META_URL, "document.baseURI")
        parts.append(f"const kelvoModule_program = (() => {{\n{program}\n"
                     f"return {{default: {factory.group(1)}}};\n}})();\n")
        text = text.replace(PROGRAM_IMPORT, "Promise.resolve(kelvoModule_program)")
    if IMPORT.search(text) or "import(" in text:
        raise Missing(f"{entry}: an import that the one-file page cannot join")
    return "".join(parts) + text


def as_script(module):
    """The joined modules' text as a classic script's: what only a module
    may hold is an error."""
    if "import.meta" in module or EXPORT.search(module) or DEFAULT_EXPORT.search(module):
        raise Missing("the page's joined modules keep what only a module may hold "
                      "(import.meta, an export)")
    return f'(async () => {{\n"use strict";\n{module}\n}})();\n'


def minified(text, esbuild):
    """The script's text as esbuild minifies it, or as it is without esbuild."""
    if esbuild is None:
        return text
    done = subprocess.run([esbuild, "--minify", "--target=es2022", "--loader=js",
                           "--log-level=warning"],
                          input=text.encode("utf-8"), capture_output=True, check=False)
    if done.returncode != 0:
        raise Missing(f"esbuild could not minify the page's script:\n"
                      f"{done.stderr.decode('utf-8', 'replace')}")
    return done.stdout.decode("utf-8")


def page_with(folders, page, carried, esbuild):
    """page with its style sheet and its scripts inside it, and the files
    carried before its script, the last thing in its body: run where it
    stands, it finds every element of the page before it."""
    page = PRELOAD.sub("", page)
    page = COMMENT.sub("", page)
    page = STYLE.sub(lambda m: f"<style>\n{read(folders, m.group(1))}</style>", page)
    if len(SCRIPT.findall(page)) != 1 or not LAST_IN_BODY.search(page):
        raise Missing("index.html must name one module, its entry, last in its body")
    script = lambda m: (carried_files(folders, carried) + "<script>\n"
                        f"{script_text(minified(as_script(joined(folders, m.group(1))), esbuild))}"
                        "</script>")
    return SCRIPT.sub(script, page)


def served_page(folders, page, esbuild=None):
    """The site's page: the manifest and the icon kept beside it."""
    return page_with(folders, page, CARRIED, esbuild)


def single_file(folders, page, esbuild=None):
    page = MANIFEST.sub("", page)
    icon = lambda m: ('<link rel="icon" href="data:image/png;base64,'
                      + base64.b64encode(read(folders, m.group(1), "rb")).decode("ascii") + '">')
    page = ICON.sub(icon, page)
    # Every file the page still names must be a script or a style sheet,
    # put inside it.
    for match in ANY_FILE.finditer(STYLE.sub("", SCRIPT.sub("", PRELOAD.sub("", page)))):
        raise Missing(f"index.html loads {html.unescape(match.group(1))!r}, "
                      "which the one-file page cannot carry")
    return page_with(folders, page, CARRIED_WHOLE, esbuild)


def main():
    arguments = sys.argv[1:]
    served = arguments[:1] == ["--served"]
    if served:
        arguments = arguments[1:]
    esbuild = None
    if arguments[:1] == ["--minify"] and len(arguments) > 1:
        esbuild = arguments[1]
        arguments = arguments[2:]
    if len(arguments) < 3:
        sys.exit(__doc__.strip().splitlines()[3])
    page_path, output, *folders = arguments
    try:
        with open(page_path, encoding="utf-8") as file:
            page = file.read()
        page = (served_page(folders, page, esbuild) if served else
                single_file(folders, page, esbuild))
    except Missing as error:
        sys.exit(f"make_single_file.py: {error}")
    with open(output + ".new", "w", encoding="utf-8") as file:
        file.write(page)
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
