"""Runs the README's commands that no other test runs, as the README writes
them: each case takes the commands whose comment says "tested by:
readme.CASE", in their order, and runs them where they change nothing of
this machine or of the tree but its build folder.

    install   the Install block, in a scratch copy of the tree: sudo runs
              the command with DESTDIR set to a scratch root, ~ is a
              scratch home; then the installed files are checked, and the
              manual page that man -l shows.
    screenshots
              scripts/screenshots in a scratch copy of the tree: it builds
              the game there and draws every screen that the README shows
              and the menu icons, each a PNG of the size of the one in the
              tree.
    play      ./play in a tmux pane of 80 x 50, from the tree's root: it
              reuses build/ as configured, reaches the intro, and q quits;
              nothing but build/ changes in the tree (the empty score.wou
              that the board makes where there was none is removed),
              nothing in $HOME.

Usage: readme_commands_test.py SOURCE_DIR CASE
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "terminal"))
import readme  # noqa: E402
from terminal_test import INTRO_BANNER, double_width  # noqa: E402
from tmux_harness import SKIP, Failure, Session, tmux_available  # noqa: E402

SOURCE = None


def marked(case):
    """The README's commands that name readme.CASE as their test."""
    found = [c for c in readme.read(os.path.join(SOURCE, "README.md"))
             if f"readme.{case}" in c.tests]
    if not found:
        raise Failure(f"no command of README.md names readme.{case}")
    return found


def copy_tree(destination):
    """The tree's files, as git knows them (committed or not, never ignored)."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "-co", "--exclude-standard"],
                            capture_output=True, check=True).stdout.split(b"\0")
    for name in filter(None, (n.decode() for n in listed)):
        path = os.path.join(SOURCE, name)
        if os.path.isfile(path):
            os.makedirs(os.path.dirname(os.path.join(destination, name)), exist_ok=True)
            shutil.copy2(path, os.path.join(destination, name))


def write_tool(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)


def run(command, cwd, environment):
    print(f"$ {command.text}", flush=True)
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", command.text], cwd=cwd,
                            env=environment, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise Failure(f"{command.where()} exited {result.returncode}:\n"
                      f"{result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result.stdout


def check_installed(prefix, what):
    for name in ("bin/kelvo340", "share/man/man6/kelvo340.6"):
        if not os.path.isfile(os.path.join(prefix, name)):
            raise Failure(f"{what} did not install {name} under {prefix}")


def scratch_tree(scratch):
    """A copy of the tree in scratch/tree, and the environment to run the
    README's commands in it: ~ is scratch/home; sudo runs its command with
    DESTDIR set to scratch/root; nproc answers a share of a machine that runs
    other tests at the same time."""
    tree, home, root, tools = (os.path.join(scratch, n) for n in ("tree", "home", "root", "tools"))
    for folder in (home, root, tools):
        os.makedirs(folder)
    copy_tree(tree)
    write_tool(tools, "sudo", f'DESTDIR={root} exec "$@"')
    write_tool(tools, "nproc", "echo 4")
    environment = dict(os.environ, HOME=home, PATH=tools + os.pathsep + os.environ["PATH"])
    environment.pop("DESTDIR", None)
    return tree, environment


def test_install():
    scratch = tempfile.mkdtemp(prefix="kelvo-readme-")
    try:
        tree, environment = scratch_tree(scratch)
        environment.update(MANPAGER="cat", MANWIDTH="80")
        for command in marked("install"):
            output = run(command, tree, environment)
            if command.text.startswith("man "):
                if "KELVO340" not in output or "NOM" not in output:
                    raise Failure(f"{command.where()} shows no manual page:\n{output[:500]}")
        check_installed(os.path.join(scratch, "root", "usr", "local"), "sudo cmake --install build")
        check_installed(os.path.join(scratch, "home", ".local"),
                        "cmake --install build --prefix ~/.local")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def png_size(path):
    """(width, height) of a PNG file, or None when it is none."""
    with open(path, "rb") as picture:
        head = picture.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def test_screenshots():
    (command,) = marked("screenshots")
    with open(os.path.join(SOURCE, "README.md")) as text:
        shown = sorted(set(re.findall(r"\]\((docs/screens/[a-z]+\.png)\)", text.read())))
    # The web pages' pictures are the browser tests' own.
    wanted = [p for p in shown if not os.path.basename(p).startswith("web-")]
    wanted += ["packaging/icons/kelvo340-48.png", "packaging/icons/kelvo340-256.png"]
    scratch = tempfile.mkdtemp(prefix="kelvo-readme-")
    try:
        tree, environment = scratch_tree(scratch)
        for name in wanted:
            os.remove(os.path.join(tree, name))
        run(command, tree, environment)
        for name in wanted:
            made = os.path.join(tree, name)
            if not os.path.isfile(made):
                raise Failure(f"{command.where()} did not write {name}")
            if png_size(made) is None or png_size(made) != png_size(os.path.join(SOURCE, name)):
                raise Failure(f"{command.where()} wrote {name} of size {png_size(made)}, the "
                              f"tree's is {png_size(os.path.join(SOURCE, name))}")
        print(f"drawn: {', '.join(wanted)}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def tree_state():
    """Every file and folder of the tree but its build folders (and Python's
    caches, which the tests running meanwhile write), with its modification
    time and size."""
    state = {}
    for top, folders, files in os.walk(SOURCE):
        folders[:] = [f for f in folders if f != "__pycache__"
                      and not (top == SOURCE and (f.startswith("build") or f == ".git"))]
        for name in folders + files:
            path = os.path.join(top, name)
            status = os.lstat(path)
            state[os.path.relpath(path, SOURCE)] = (status.st_mtime_ns, status.st_size)
    return state


def build_options():
    """The options of build/ that ./play must leave as they are."""
    with open(os.path.join(SOURCE, "build", "CMakeCache.txt")) as cache:
        return sorted(line.strip() for line in cache if line.startswith("KELVO_"))


def test_play():
    (command,) = marked("play")
    home = tempfile.mkdtemp(prefix="kelvo-readme-home-")
    before, options = tree_state(), build_options()
    line = f'{command.text}; echo "exit=$?"; sleep 600'
    try:
        with Session(line, 80, 50, SOURCE, {"HOME": home}) as session:
            session.wait_for_text(double_width(INTRO_BANNER), timeout=240)
            session.send("q")  # cuts the intro short, then quits at the menu
            session.wait_for(lambda s: any(t.startswith("exit=") for t in s.lines()),
                             "the program's end", 30)
            status = next(t for t in session.lines() if t.startswith("exit="))
            if status != "exit=0":
                raise Failure(f"{command.where()} ended with {status}:\n{session.text()}")
        after = tree_state()
        changed = sorted(p for p in before.keys() | after.keys() if before.get(p) != after.get(p))
        # The game keeps its table in the folder it starts in: the board
        # makes an empty one there when there is none, which goes again.
        if changed == ["score.wou"] and "score.wou" not in before and after["score.wou"][1] == 0:
            os.remove(os.path.join(SOURCE, "score.wou"))
            changed = []
        if changed:
            raise Failure(f"{command.where()} changed the tree outside build/: {changed}")
        if build_options() != options:
            raise Failure(f"{command.where()} configured build/ anew: "
                          f"{sorted(set(options) - set(build_options()))} became "
                          f"{sorted(set(build_options()) - set(options))}")
        if os.listdir(home):
            raise Failure(f"{command.where()} wrote in $HOME: {os.listdir(home)}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    global SOURCE
    if len(sys.argv) != 3 or f"test_{sys.argv[2]}" not in globals():
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    SOURCE = os.path.realpath(sys.argv[1])
    if sys.argv[2] == "play" and not tmux_available():
        print("tmux is not installed: skipped")
        return SKIP
    try:
        globals()[f"test_{sys.argv[2]}"]()
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
