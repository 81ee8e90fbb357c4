"""The game's Debian package, read and installed.

Usage: package_test.py CASE DEB   (exit 0 pass, 1 fail, 77 skipped)
       package_test.py reproducible

contents  reads the package without installing it: lintian finds no error,
          no warning and no hardening tag, hardening-check finds the
          program built with every hardening feature of Debian's build
          flags, desktop-file-validate nothing in the menu entry,
          appstreamcli nothing in the metadata (whose releases are the
          changelog's), and its files, modes, fields and compressed files
          are as Debian wants them.
install   installs it on this machine with apt install, plays the installed
          program in tmux from another folder and from the menu entry's
          command, finds its manual page, then purges it and checks that
          nothing of it is left. It needs root; it runs one at a time on the
          machine (a lock), and it never touches a kelvo340 that was
          installed before it ran.
reproducible
          builds the package twice at once, each from its own copy of this
          tree at another path, with another umask, time zone, locale and
          number of jobs: once with scripts/package, once as a maintainer
          does in a clone (dpkg-buildpackage -us -uc -b, then debian/rules
          clean). The two packages (and their debug symbols) must be the
          same byte for byte, and the maintainer's tree must be left with
          nothing that git does not ignore, and with nothing at all after
          the clean; the clean tree then makes a source package
          (dpkg-buildpackage -S) that lintian finds no fault in.
"""

import configparser
import fcntl
import gzip
import hashlib
import os
import re
import shlex
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from email.utils import parsedate_to_datetime

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
from tmux_harness import SKIP, Failure, Session, tmux_available  # noqa: E402
from terminal_test import MENU, skip_intro, wait_at, wait_for_exit  # noqa: E402

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PACKAGE = "kelvo340"
GAME = "/usr/games/kelvo340"
ENTRY = "/usr/share/applications/kelvo340.desktop"
METAINFO = "usr/share/metainfo/kelvo340.metainfo.xml"
MANUAL_PAGE = "/usr/share/man/man6/kelvo340.6.gz"

# Every file of the package, with its mode.
FILES = {
    "usr/games/kelvo340": 0o755,
    "usr/libexec/kelvo340/kelvo340-menu": 0o755,
    "usr/share/applications/kelvo340.desktop": 0o644,
    "usr/share/doc/kelvo340/changelog.gz": 0o644,
    "usr/share/doc/kelvo340/copyright": 0o644,
    "usr/share/icons/hicolor/256x256/apps/kelvo340.png": 0o644,
    "usr/share/icons/hicolor/48x48/apps/kelvo340.png": 0o644,
    "usr/share/lintian/overrides/kelvo340": 0o644,
    "usr/share/man/man6/kelvo340.6.gz": 0o644,
    METAINFO: 0o644,
}

# Libraries that the binary links, which dpkg-shlibdeps must have named.
LINKED = ["libc6", "libncursesw6", "libstdc++6"]
# ALSA's library, which the game loads when it opens the sound device, so
# that dpkg-shlibdeps does not see it: named by hand, under its name before
# and after Debian 13's 64-bit time rename.
LOADED = ["libasound2t64 | libasound2"]

# One run at a time on the whole machine: the test installs to the system.
LOCK_FILE = "/run/lock/kelvo340-package-test.lock"
# Present from just before apt install until the package is purged: a package
# found installed with it was left by a run that was killed.
MARK_FILE = "/run/lock/kelvo340-package-test.installed"


class Skipped(Exception):
    """The case cannot run here, for the reason given."""


class Stopped(Exception):
    """A termination signal came: the case stops and cleans up."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*command, check_status=True, timeout=120, **kwargs):
    """Runs a command; returns its result, stdout and stderr as text."""
    result = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace",
                            timeout=timeout, **kwargs)
    if check_status and result.returncode != 0:
        raise Failure(f"{' '.join(command)} exited {result.returncode}:\n"
                      f"{result.stdout}{result.stderr}")
    return result


def need(program, package):
    if shutil.which(program) is None:
        raise Skipped(f"{program} is not installed (Debian package {package}): skipped")


# --- Reading the package ---------------------------------------------------

def contents(deb):
    """The package's members: path -> (mode, type), paths without "./"."""
    members = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        permissions, owner, *_, path = line.split(None, 5)
        check(owner == "root/root", f"{path} belongs to {owner}, not root/root")
        mode = sum(1 << (8 - i) for i, c in enumerate(permissions[1:10]) if c != "-")
        members[path.removeprefix("./").rstrip("/")] = (mode, permissions[0])
    return members


def check_gzip_as_debian_does(path):
    """A gzip file made with -9n: no file name, no time stamp, maximum
    compression."""
    with open(path, "rb") as data:
        header = data.read(10)
    magic, method, flags, mtime, extra = struct.unpack("<HBBIB", header[:9])
    check(magic == 0x8B1F and method == 8, f"{path} is not gzip")
    check(flags & 0x08 == 0, f"{path} keeps a file name (gzip without -n)")
    check(mtime == 0, f"{path} keeps a time stamp (gzip without -n)")
    check(extra == 2, f"{path} is not compressed with -9")


def png_size(path):
    with open(path, "rb") as image:
        header = image.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def read_entry(path):
    """The menu entry's [Desktop Entry] group."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str  # keys are case-sensitive
    entry.read(path, encoding="utf-8")
    return entry["Desktop Entry"]


def check_entry(path, root="/"):
    """The menu entry is valid and starts the launcher, which opens its own
    terminal, with the icon at both sizes, all under root."""
    result = run("desktop-file-validate", path, check_status=False)
    check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
          f"desktop-file-validate {path}:\n{result.stdout}{result.stderr}")
    entry = read_entry(path)
    check(entry.get("Terminal") == "false",
          "the entry has the desktop open a terminal of its own size")
    check("Game" in entry.get("Categories", "").split(";"), "the entry is not in Game")
    command = shlex.split(entry["Exec"])
    launcher = os.path.join(root, command[0].lstrip("/"))
    check(os.access(launcher, os.X_OK), f"the entry's command {command[0]} is not there")
    for size in (48, 256):
        icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps",
                            entry["Icon"] + ".png")
        check(os.path.isfile(icon), f"no {size} pixel icon {icon}")
        check(png_size(icon) == (size, size), f"{icon} is {png_size(icon)}, not {size}")
    return command


def lintian_tag(line):
    """The tag of a line of lintian's output ("W: package: tag [where]")."""
    match = re.match(r"^[A-Z]: \S+: (\S+)", line)
    return match.group(1) if match else None


def check_lintian(deb):
    """lintian reports no error and no warning; of the lesser tags, none
    about hardening nor a section that stripping should have removed."""
    lint = run("lintian", "--pedantic", "--display-info", "--show-overrides", deb,
               check_status=False)
    print(lint.stdout, end="")
    # Information tags and overridden ones may stay; errors and warnings not.
    faults = [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]
    faults += [line for line in lint.stdout.splitlines()
               if (lintian_tag(line) or "").startswith("hardening-")
               or lintian_tag(line) == "binary-has-unneeded-section"]
    check(lint.returncode == 0 and not faults,
          f"lintian exited {lint.returncode} and reports:\n" + "\n".join(faults))


def check_hardening(program):
    """The program has every hardening feature that Debian's build flags
    give: PIE, stack protector, fortified functions, read-only relocations
    and immediate binding. Control-flow protection is no feature of those
    flags on this architecture and release, so it is not asked for."""
    result = run("hardening-check", "--nocfprotection", program, check_status=False)
    print(result.stdout, end="")
    check(result.returncode == 0, f"hardening-check {program}:\n{result.stdout}{result.stderr}")


def changelog_releases(text):
    """The versions of a Debian changelog with the day of each, newest
    first: [(version, "YYYY-MM-DD")]."""
    versions = re.findall(r"^kelvo340 \(([^)]+)\) ", text, re.MULTILINE)
    days = [parsedate_to_datetime(date).date().isoformat()
            for date in re.findall(r"^ -- .+?>  (.+)$", text, re.MULTILINE)]
    check(versions and len(versions) == len(days),
          f"the changelog has {len(versions)} entries and {len(days)} signed lines")
    return list(zip(versions, days))


def check_metainfo(path, changelog_text, entry_path):
    """The AppStream metadata is valid, in English and in French, launches
    the package's menu entry and lists the changelog's releases."""
    result = run("appstreamcli", "validate", "--no-net", "--pedantic", path, check_status=False)
    check(result.returncode == 0, f"appstreamcli validate {path}:\n{result.stdout}{result.stderr}")
    component = ElementTree.parse(path).getroot()
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    for tag in ("summary", "description/p"):
        languages = {element.get(lang) for element in component.findall(tag)}
        check(languages == {None, "fr"}, f"the metadata's {tag} is in {languages}, not en and fr")
    launchable = component.findtext("launchable[@type='desktop-id']")
    check(launchable == os.path.basename(entry_path) and os.path.isfile(entry_path),
          f"the metadata launches {launchable!r}, not the package's {entry_path}")
    check(component.find("content_rating") is not None, "the metadata has no content rating")
    releases = [(release.get("version"), release.get("date"))
                for release in component.findall("releases/release")]
    expected = changelog_releases(changelog_text)
    check(releases == expected,
          f"the metadata's releases are {releases}, the changelog's {expected}")


def test_contents(deb):
    need("lintian", "lintian")
    need("desktop-file-validate", "desktop-file-utils")
    need("hardening-check", "devscripts")
    need("appstreamcli", "appstream")
    check_lintian(deb)

    members = contents(deb)
    files = {path: mode for path, (mode, kind) in members.items() if kind == "-"}
    check(files == FILES, f"the package holds {files}, expected {FILES}")
    check(all(mode == 0o755 for mode, kind in members.values() if kind == "d"),
          "a folder of the package is not 0755")

    fields = {}
    for field in ("Package", "Section", "Architecture", "Depends"):
        fields[field] = run("dpkg-deb", "-f", deb, field).stdout.strip()
    architecture = run("dpkg", "--print-architecture").stdout.strip()
    version = run("dpkg-deb", "-f", deb, "Version").stdout.strip()
    check(os.path.basename(deb) == f"{PACKAGE}_{version}_{architecture}.deb",
          f"{deb} is not named {PACKAGE}_{version}_{architecture}.deb")
    check(fields["Package"] == PACKAGE and fields["Section"] == "games"
          and fields["Architecture"] == architecture, f"fields {fields}")
    depends = [relation.split()[0] for relation in fields["Depends"].split(",")]
    missing = [library for library in LINKED if library not in depends]
    relations = [relation.strip() for relation in fields["Depends"].split(",")]
    missing += [library for library in LOADED if library not in relations]
    check(not missing, f"Depends {fields['Depends']!r} lacks {missing}")

    scratch = tempfile.mkdtemp(prefix="kelvo-deb-")
    try:
        run("dpkg-deb", "-x", deb, scratch)
        for path in FILES:
            if path.endswith(".gz"):
                check_gzip_as_debian_does(os.path.join(scratch, path))
        with gzip.open(os.path.join(scratch, "usr/share/doc/kelvo340/changelog.gz"), "rt") as log:
            changelog_text = log.read()
        check(changelog_releases(changelog_text)[0][0] == version,
              f"the changelog's newest entry is not version {version}")
        check_hardening(os.path.join(scratch, GAME.lstrip("/")))
        check_metainfo(os.path.join(scratch, METAINFO), changelog_text,
                       os.path.join(scratch, ENTRY.lstrip("/")))
        with open(os.path.join(scratch, "usr/share/doc/kelvo340/copyright")) as copyright_file:
            check(copyright_file.readline().startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
                "the copyright file is not in the machine-readable format")
        check_entry(os.path.join(scratch, ENTRY.lstrip("/")), scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# --- Installing it ---------------------------------------------------------

def status():
    """The package's status on this machine: "installed", "config-files",
    another dpkg state, or None when dpkg knows nothing of it."""
    result = run("dpkg-query", "-W", "-f", "${db:Status-Status}", PACKAGE, check_status=False)
    state = result.stdout.strip()
    return None if result.returncode != 0 or state in ("", "not-installed") else state


def purge():
    run("dpkg", "--purge", PACKAGE)


def locked(timeout=300.0):
    """Takes the machine-wide lock of this test; returns its open file."""
    directory = os.path.dirname(LOCK_FILE)
    os.makedirs(directory, exist_ok=True)
    lock = open(LOCK_FILE, "w")
    end = time.monotonic() + timeout
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > end:
                raise Failure(f"another run of this test holds {LOCK_FILE}")
            time.sleep(0.5)


def play_to_the_board_and_quit(command, cwd):
    """Runs command in an 80 x 50 tmux pane in cwd, goes to the board, quits
    with q at the menu and checks the exit status."""
    with Session(f"{command}; echo \"exit=$?\"; sleep 600", 80, 50, cwd) as session:
        skip_intro(session)
        wait_at(session, MENU, 49, 34)
        session.send("q")
        status_code = wait_for_exit(session)
        check(status_code == 0, f"{command} exited {status_code}")


def check_installed(scratch):
    """Checks the installed package: the program, the manual page, the menu
    entry and its launcher."""
    check(status() == "installed", f"dpkg reports {PACKAGE} as {status()}")
    check(os.access(GAME, os.X_OK), f"no program {GAME}")

    found = run("man", "-w", PACKAGE).stdout.strip()
    check(found == MANUAL_PAGE, f"man -w {PACKAGE} finds {found!r}, not {MANUAL_PAGE}")
    page = run("man", "-P", "cat", "6", PACKAGE, env={**os.environ, "MANWIDTH": "80"}).stdout
    check("NOM" in page and "kelvo340" in page, "man 6 kelvo340 shows no NOM naming kelvo340")

    # The program keeps its score table in its current folder.
    elsewhere = os.path.join(scratch, "elsewhere")
    os.mkdir(elsewhere)
    play_to_the_board_and_quit(shlex.quote(GAME), elsewhere)
    check(os.listdir(elsewhere) == ["score.wou"],
          f"{GAME} in {elsewhere} left {os.listdir(elsewhere)}, not score.wou alone")

    # From the menu: the entry's command plays in the player's own folder,
    # made when missing, whatever the folder it is started in.
    command = check_entry(ENTRY)
    home = os.path.join(scratch, "home")
    os.mkdir(home)
    menu_cwd = os.path.join(scratch, "menu-cwd")
    os.mkdir(menu_cwd)
    cases = [
        ("XDG_DATA_HOME unset", "-u XDG_DATA_HOME", os.path.join(home, ".local/share/kelvo340")),
        ("XDG_DATA_HOME set", "XDG_DATA_HOME=" + shlex.quote(os.path.join(scratch, "data")),
         os.path.join(scratch, "data/kelvo340")),
        ("XDG_DATA_HOME relative", "XDG_DATA_HOME=relative",
         os.path.join(home, ".local/share/kelvo340")),
    ]
    for name, setting, folder in cases:
        shutil.rmtree(folder, ignore_errors=True)
        line = f"env {setting} HOME={shlex.quote(home)} {shlex.join(command)}"
        play_to_the_board_and_quit(line, menu_cwd)
        check(os.path.isfile(os.path.join(folder, "score.wou")),
              f"{name}: the menu's command left no score.wou in {folder}")
        check(os.listdir(menu_cwd) == [], f"{name}: the menu's command wrote in its start folder")

    # A folder that cannot be made: the launcher says why and waits for
    # Enter before the menu's terminal closes.
    blocker = os.path.join(scratch, "not-a-folder")
    open(blocker, "w").close()
    line = (f"env HOME={shlex.quote(home)} XDG_DATA_HOME={shlex.quote(blocker)} "
            f"{shlex.join(command)}")
    with Session(f"{line}; echo \"exit=$?\"; sleep 600", 80, 50, menu_cwd) as session:
        session.wait_for_text("impossible d'ouvrir le dossier")
        session.wait_for_text("Appuyez sur Entrée pour fermer.")
        session.send("Enter")
        status_code = wait_for_exit(session)
        check(status_code == 1, f"the launcher exited {status_code} on a folder it cannot make")


def check_nothing_left(members, existed_before):
    """After the purge: dpkg knows nothing of the package, and none of its
    paths that were not there before it is left."""
    check(status() is None, f"dpkg still reports {PACKAGE} as {status()}")
    left = [path for path in members if path not in existed_before
            and os.path.lexists("/" + path)]
    check(not left, f"left after the purge: {left}")
    info = [name for name in os.listdir("/var/lib/dpkg/info") if name.startswith(PACKAGE + ".")]
    check(not info, f"dpkg keeps {info}")
    check(run("man", "-w", PACKAGE, check_status=False).returncode != 0,
          f"man still finds {PACKAGE}")


def test_install(deb):
    if os.geteuid() != 0:
        raise Skipped("apt install needs root, and this test runs as a user: skipped")
    for program, package in (("dpkg", "dpkg"), ("apt", "apt"), ("tmux", "tmux"),
                             ("man", "man-db"), ("desktop-file-validate", "desktop-file-utils")):
        need(program, package)
    check(tmux_available(), "tmux cannot run")

    members = contents(deb)
    lock = locked()
    try:
        if status() is not None:
            if not os.path.exists(MARK_FILE):
                raise Skipped(f"{PACKAGE} is installed on this machine already and this test "
                              "would replace and remove it: skipped")
            print(f"purging the {PACKAGE} that a killed run left installed")
            purge()
        if os.path.exists(MARK_FILE):
            os.remove(MARK_FILE)
        existed_before = {path for path in members if os.path.lexists("/" + path)}
        check(not any(path in existed_before for path in FILES),
              f"files of the package are on this machine already: {sorted(existed_before)}")
        scratch = tempfile.mkdtemp(prefix="kelvo-install-")
        try:
            open(MARK_FILE, "w").close()
            # As the README installs it: apt install ./kelvo340_*.deb,
            # waiting for another install on the machine to end.
            run("apt", "install", "-y", "-o", "DPkg::Lock::Timeout=300",
                "./" + os.path.basename(deb), cwd=os.path.dirname(os.path.abspath(deb)),
                env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), timeout=400)
            check_installed(scratch)
        finally:
            # Removed on every path out, a signal's included; a second
            # signal cannot interrupt the removal.
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(number, signal.SIG_IGN)
            shutil.rmtree(scratch, ignore_errors=True)
            if status() is not None:
                run("dpkg", "-r", PACKAGE)
            if status() is not None:
                purge()
            if status() is None:
                os.remove(MARK_FILE)
        check_nothing_left(members, existed_before)
    finally:
        lock.close()


# --- Building it twice ------------------------------------------------------

# The environment of each build, apart in every way that must not matter.
SCRIPT_BUILD = ({"TZ": "UTC", "LC_ALL": "C", "DEB_BUILD_OPTIONS": "parallel=4"}, 0o022)
MAINTAINER_BUILD = ({"TZ": "Pacific/Kiritimati", "LC_ALL": "C.UTF-8",
                     "DEB_BUILD_OPTIONS": "parallel=3"}, 0o002)


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def described(deb):
    """What a package holds, as a set of lines: each member's listing
    (mode, owner, size, time, path) and each file's digest, control files
    included."""
    lines = set(run("dpkg-deb", "-c", deb).stdout.splitlines())
    tree = tempfile.mkdtemp(prefix="kelvo-deb-")
    try:
        run("dpkg-deb", "-R", deb, tree)
        for folder, _, names in os.walk(tree):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    lines.add(f"{sha256(path)}  {os.path.relpath(path, tree)}")
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    return lines


def clone(destination):
    """A copy of this tree as a clone of it would be, with the changes not
    yet committed: the files git tracks or would track, in a new git
    repository that has them all added."""
    paths = run("git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                "--exclude-standard").stdout.split("\0")
    for path in filter(None, paths):
        source = os.path.join(ROOT, path)
        if not os.path.lexists(source):
            continue  # deleted, not yet committed
        target = os.path.join(destination, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target, follow_symlinks=False)
    run("git", "init", "-q", destination)
    run("git", "-C", destination, "add", "-A")


def git_status(tree, *options):
    return run("git", "-C", tree, "status", "--porcelain", *options).stdout.splitlines()


def start(command, cwd, log_path, settings):
    environment, umask = settings
    log = open(log_path, "w")
    process = subprocess.Popen(command, cwd=cwd, env={**os.environ, **environment}, umask=umask,
                               stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    log.close()
    return process


def finish(process, log_path, what):
    status_code = process.wait(timeout=1200)
    with open(log_path) as text:
        check(status_code == 0, f"{what} exited {status_code}:\n" + text.read()[-4000:])


def check_source_package(tree, output):
    """The clean tree makes a source package that lintian finds no error
    and no warning in."""
    need("lintian", "lintian")
    run("dpkg-buildpackage", "-us", "-uc", "-S", cwd=tree)
    dsc = [name for name in os.listdir(output) if name.endswith(".dsc")]
    check(len(dsc) == 1, f"dpkg-buildpackage -S made {dsc}")
    lint = run("lintian", "--pedantic", "--display-info", os.path.join(output, dsc[0]),
               check_status=False)
    print(lint.stdout, end="")
    faults = [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]
    check(lint.returncode == 0 and not faults,
          f"lintian on the source package exited {lint.returncode}:\n" + "\n".join(faults))


def test_reproducible():
    need("dpkg-buildpackage", "dpkg-dev")
    need("git", "git")
    scratch = tempfile.mkdtemp(prefix="kelvo-reproducible-")
    script_output = os.path.join(scratch, "a")
    maintainer_output = os.path.join(scratch, "second")
    tree = os.path.join(maintainer_output, "kelvo340-at-another-path")
    processes = []
    try:
        clone(tree)
        processes.append(start([os.path.join(ROOT, "scripts/package"), script_output], ROOT,
                               os.path.join(scratch, "package.log"), SCRIPT_BUILD))
        processes.append(start(["dpkg-buildpackage", "-us", "-uc", "-b"], tree,
                               os.path.join(scratch, "dpkg-buildpackage.log"), MAINTAINER_BUILD))
        finish(processes[1], os.path.join(scratch, "dpkg-buildpackage.log"), "dpkg-buildpackage")
        left = [line for line in git_status(tree) if line.startswith("??")]
        check(not left, f"dpkg-buildpackage left files that git does not ignore: {left}")
        run("debian/rules", "clean", cwd=tree)
        left = [line for line in git_status(tree, "--ignored") if line.startswith("!!")]
        check(not left, f"debian/rules clean left {left}")
        check_source_package(tree, maintainer_output)
        finish(processes[0], os.path.join(scratch, "package.log"), "scripts/package")

        packages = [sorted(name for name in os.listdir(output) if name.endswith(".deb"))
                    for output in (script_output, maintainer_output)]
        check(packages[0] == packages[1] and packages[0],
              f"the two builds made {packages[0]} and {packages[1]}")
        for name in packages[0]:
            first, second = (os.path.join(output, name)
                             for output in (script_output, maintainer_output))
            digests = sha256(first), sha256(second)
            for path, digest in zip((first, second), digests):
                print(f"{digest}  {path}")
            if digests[0] != digests[1]:
                one, other = described(first), described(second)
                raise Failure(f"the two builds' {name} differ:\n"
                              + "\n".join(f"- {line}" for line in sorted(one - other))
                              + "\n" + "\n".join(f"+ {line}" for line in sorted(other - one)))
    finally:
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def stop(number, frame):
    raise Stopped(f"signal {number}")


def main():
    cases = {"contents": test_contents, "install": test_install}
    if not ((len(sys.argv) == 3 and sys.argv[1] in cases)
            or sys.argv[1:] == ["reproducible"]):
        print(__doc__, file=sys.stderr)
        return 2
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop)
    case = sys.argv[1]
    try:
        if case == "reproducible":
            test_reproducible()
        else:
            deb = os.path.realpath(sys.argv[2])
            if not os.path.isfile(deb):
                raise Failure(f"no package {deb}")
            cases[case](deb)
    except Skipped as reason:
        print(reason)
        return SKIP
    except (Failure, Stopped, subprocess.TimeoutExpired) as failure:
        print(f"FAIL {case}: {failure}")
        return 1
    print(f"PASS {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
