#!/usr/bin/env python3
"""Writes the site's service worker for its build.

Usage: make_offline.py TEMPLATE SITE_DIR

Reads the service worker TEMPLATE, whose statement "const kSite = {...};"
names the build and its files, and writes SITE_DIR/service-worker.js with that line
holding every file of SITE_DIR and a build name made of their names and
contents, so that any change to the site makes a new worker and a new
cache.
"""

import hashlib
import json
import os
import re
import sys

WORKER = "service-worker.js"
SITE_LINE = re.compile(r"^const kSite = \{[^;]*\};.*$", re.MULTILINE)


def site_files(site_dir):
    """The site's files, sorted, without the worker itself."""
    return sorted(name for name in os.listdir(site_dir)
                  if name != WORKER and os.path.isfile(os.path.join(site_dir, name)))


def build_name(template, site_dir, files):
    """A short hash of the worker's source and of every file's name and bytes."""
    digest = hashlib.sha256(template.encode("utf-8"))
    for name in files:
        digest.update(b"\0" + name.encode("utf-8") + b"\0")
        with open(os.path.join(site_dir, name), "rb") as file:
            digest.update(file.read())
    return digest.hexdigest()[:16]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    template_path, site_dir = sys.argv[1:]
    with open(template_path, encoding="utf-8") as file:
        template = file.read()
    if len(SITE_LINE.findall(template)) != 1:
        sys.exit(f"{template_path}: no single statement 'const kSite = {{...}};'")
    files = site_files(site_dir)
    site = {"build": build_name(template, site_dir, files), "files": files}
    line = f"const kSite = {json.dumps(site)};  // written by the build"
    worker = SITE_LINE.sub(lambda _: line, template)
    path = os.path.join(site_dir, WORKER)
    with open(path + ".new", "w", encoding="utf-8") as file:
        file.write(worker)
    os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
