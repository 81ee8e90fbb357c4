"""Every #include "..." of the tree against the links that CMake makes.

Usage: arrows.py [--root DIR] ARROWS_FILE   (exit 0 pass, 1 an include
                    without its arrow or an arrow described wrongly, 2 a bad
                    arrows file)
       arrows.py [--root DIR] --print ARROWS_FILE   prints the links
DIR is the tree's root (the one this script is in).

ARROWS_FILE is the build's arrows.txt (cmake/arrows.cmake): each of the
project's targets with its folder, sources, links and include folders, as
CMake holds them. A folder with a target in it is a layer; a file belongs to
the targets of its own folder. A file may include the headers of its own
folder, and those of a layer that its target links, directly or through
the public links of what it links (CMake's usage requirements); any other
include of a layer's header is reported with the file, the line, the
include and the arrow that is missing. A header included from a folder that
no target stands in is not checked.

The arrows that src/CMakeLists.txt's comment ("#   game -> divers, ...")
and the table of docs/architecture.md ("| `kelvo_game` (`game/`) | divers,
... |") name are checked against the same links, for the targets of this
build.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
GENERATOR = re.compile(r"^\$<(?:BUILD_INTERFACE|LINK_ONLY):(.*)>$")
SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")


class Target:
    def __init__(self, fields):
        (self.name, self.type, folder, sources, links, interface_links, includes,
         interface_includes) = fields
        self.folder = os.path.normpath(folder)
        self.sources = [os.path.normpath(os.path.join(self.folder, s))
                        for s in split(sources) if not s.startswith("$<")]
        self.links = [plain(link) for link in split(links)]
        # A private link of a static library shows in its interface as
        # $<LINK_ONLY:...>: it links, but brings no headers to its users.
        self.public_links = [link for link in split(interface_links)
                             if not link.startswith("$<LINK_ONLY:")]
        self.includes = [os.path.normpath(plain(d)) for d in split(includes)]
        self.interface_includes = [os.path.normpath(plain(d)) for d in split(interface_includes)
                                   if not d.startswith("$<INSTALL_INTERFACE:")]


def split(field):
    return [item for item in field.split(";") if item]


def plain(item):
    """item without its $<BUILD_INTERFACE:...> or $<LINK_ONLY:...>."""
    match = GENERATOR.match(item)
    return match.group(1) if match else item


def read_targets(path):
    targets = {}
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            fields = line.rstrip("\n").split("|")
            if len(fields) != 8:
                print(f"{path}:{number}: not a target's line", file=sys.stderr)
                sys.exit(2)
            target = Target(fields)
            targets[target.name] = target
    if not targets:
        print(f"{path}: no target", file=sys.stderr)
        sys.exit(2)
    return targets


class Layers:
    def __init__(self, targets):
        self.targets = targets
        # A target's files are those of the folder that defines it and of
        # the folders of its sources. The targets that compile a folder's
        # files provide its headers: its own, and any copy built from them
        # elsewhere (the fuzzers' instrumented libraries).
        self.in_folder = {}
        for target in targets.values():
            if target.type == "UTILITY":
                continue
            target.home = {target.folder} | {os.path.dirname(s) for s in target.sources}
            for folder in target.home:
                self.in_folder.setdefault(folder, []).append(target)
        self.providers = {folder: {t.name for t in here}
                          for folder, here in self.in_folder.items()}

    def usable(self, name):
        """The targets whose headers target name may include: what it links,
        and, through each, the public links of that one, on and on."""
        seen, todo = set(), list(self.targets[name].links)
        while todo:
            link = todo.pop()
            if link in seen or link not in self.targets:
                continue
            seen.add(link)
            todo.extend(self.targets[link].public_links)
        return seen

    def include_dirs(self, name):
        dirs = list(self.targets[name].includes)
        for link in self.usable(name):
            dirs.extend(self.targets[link].interface_includes)
        return dirs

    def owners(self, path):
        """The targets a file of the tree belongs to: those defined in its
        folder, else those that compile files there."""
        folder = os.path.dirname(path)
        here = self.in_folder.get(folder, [])
        here = [t for t in here if t.folder == folder] or here
        compiled = [t for t in here if path in t.sources]
        if compiled or not path.endswith(HEADER_SUFFIXES):
            return compiled
        stem = os.path.splitext(path)[0]
        by_stem = [t for t in here if any(os.path.splitext(s)[0] == stem for s in t.sources)]
        libraries = [t for t in here if t.type.endswith("LIBRARY")]
        return by_stem or libraries or here


def files_to_check(layers):
    for folder, targets in sorted(layers.in_folder.items()):
        names = set()
        for target in targets:
            names.update(s for s in target.sources if os.path.dirname(s) == folder)
        if os.path.isdir(folder):
            names.update(os.path.join(folder, f) for f in os.listdir(folder)
                         if f.endswith(HEADER_SUFFIXES + SOURCE_SUFFIXES))
        yield from sorted(names)


def resolve(include, including, dirs, all_dirs):
    for folder in [os.path.dirname(including)] + dirs + all_dirs:
        candidate = os.path.normpath(os.path.join(folder, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def check(layers, root):
    all_dirs = sorted({d for t in layers.targets.values()
                       for d in t.includes + t.interface_includes})
    faults = 0
    for path in files_to_check(layers):
        owners = layers.owners(path)
        if not owners:
            continue
        with open(path, encoding="utf-8", errors="replace") as file:
            lines = file.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            for owner in owners:
                found = resolve(include, path, layers.include_dirs(owner.name), all_dirs)
                if found is None:
                    continue
                folder = os.path.dirname(found)
                if folder in owner.home or folder not in layers.providers:
                    continue
                if layers.usable(owner.name) & layers.providers[folder]:
                    continue
                layer = " or ".join(sorted(layers.providers[folder]))
                print(f"{os.path.relpath(path, root)}:{number}: #include \"{include}\": "
                      f"{owner.name} has no arrow to {layer} "
                      f"({os.path.relpath(folder, root)}/): link it in "
                      f"{os.path.relpath(owner.folder, root)}/CMakeLists.txt, "
                      f"or leave the include out")
                faults += 1
    return faults


COMMENT_ARROW = re.compile(r"^#\s+([a-z_0-9, ]+?) -> ([a-z_0-9, ]+)")
TABLE_ROW = re.compile(r"^\| `([a-z_0-9]+)` \(`[^`]*`[^)]*\) \| ([^|]*) \|")


def names(text):
    return {name.strip() for name in text.split(",") if name.strip()}


def described_arrows(root):
    """(file, line, target, the layers it names) for each arrow the
    documents describe."""
    comment = os.path.join(root, "src", "CMakeLists.txt")
    for number, line in numbered_lines(comment):
        match = COMMENT_ARROW.match(line)
        if match:
            for name in names(match.group(1)):
                yield comment, number, name, names(match.group(2))
    table = os.path.join(root, "docs", "architecture.md")
    for number, line in numbered_lines(table):
        match = TABLE_ROW.match(line)
        if match:
            yield table, number, match.group(1), names(match.group(2).replace("—", ""))


def numbered_lines(path):
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as file:
        return list(enumerate(file, 1))


def check_descriptions(layers, root):
    faults = 0
    for path, number, name, described in described_arrows(root):
        target = layers.targets.get(name) or layers.targets.get("kelvo_" + name)
        if target is None:
            continue  # not in this build
        # Only the project's layers count: threads, ncursesw and the like
        # are named for the reader.
        linked = {link.removeprefix("kelvo_") for link in target.links
                  if link in layers.targets}
        named = described & {t.removeprefix("kelvo_") for t in layers.targets}
        if named != linked:
            print(f"{os.path.relpath(path, root)}:{number}: says {target.name} links "
                  f"{', '.join(sorted(named)) or 'nothing'}; it links "
                  f"{', '.join(sorted(linked)) or 'nothing'}")
            faults += 1
    return faults


def print_arrows(layers, root):
    for name, target in sorted(layers.targets.items()):
        if target.type == "UTILITY":
            continue
        links = sorted(link for link in target.links if link in layers.targets)
        print(f"{name} ({os.path.relpath(target.folder, root)}/) -> {', '.join(links) or '-'}")


def main():
    args = sys.argv[1:]
    root = ROOT
    if args[:1] == ["--root"] and len(args) > 1:
        root, args = os.path.abspath(args[1]), args[2:]
    show = args[:1] == ["--print"]
    if show:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    targets = read_targets(args[0])
    layers = Layers(targets)
    if show:
        print_arrows(layers, root)
        return 0
    faults = check(layers, root)
    described = check_descriptions(layers, root)
    if faults:
        print(f"{faults} include(s) without their arrow", file=sys.stderr)
    if described:
        print(f"{described} arrow(s) described otherwise than linked", file=sys.stderr)
    if faults or described:
        return 1
    print(f"every include of {sum(1 for _ in files_to_check(layers))} files "
          "has its arrow")
    return 0


if __name__ == "__main__":
    sys.exit(main())
