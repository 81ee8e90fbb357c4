#!/usr/bin/env python3
"""Prints the sizes of the web edition's site as the build made it, as a
markdown table: each file, as stored and gzipped (zlib's default level, as
a server compresses them). The whole site against the game as one file is
bench/web/measure_sizes's table.

Usage: site_sizes.py SITE_DIR   (build-web/site after scripts/web)
"""

import gzip
import os
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    site = sys.argv[1]
    files = sorted(os.path.relpath(os.path.join(folder, name), site)
                   for folder, _, names in os.walk(site) for name in names)
    if "index.html" not in files:
        print(f"site_sizes.py: no index.html in {site}: build it with scripts/web",
              file=sys.stderr)
        return 1
    print("| File | Bytes | Gzipped |")
    print("|---|---:|---:|")
    for name in files:
        with open(os.path.join(site, name), "rb") as file:
            data = file.read()
        packed = len(gzip.compress(data, compresslevel=6, mtime=0))
        print(f"| `{name}` | {len(data):,} | {packed:,} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
