#!/usr/bin/env python3
"""Runs the browser tests that measure the web edition and prints the
figures they report (their "figure: NAME: VALUE" lines) as a markdown table.
The sizes in bytes are left to site_sizes.py, which reads them from the
build itself.

Usage: browser_figures.py WEB_BUILD_DIR [TEST_REGEX]
  WEB_BUILD_DIR   the web build (build-web after scripts/web)
  TEST_REGEX      the ctest tests to run, web.intro and web.game by default
Exits 1 when a test fails or skips, or none reports a figure.
"""

import re
import subprocess
import sys

# A figure as ctest -V shows a test's line: "3: # figure: NAME: VALUE".
FIGURE = re.compile(r"^(?:\d+: )?(?:# )?figure: (.+): ([^:]+)$")


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    tests = sys.argv[2] if len(sys.argv) == 3 else r"^web\.(intro|game)$"
    run = subprocess.run(["ctest", "--test-dir", sys.argv[1], "-V", "-R", tests],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    figures = []
    for line in run.stdout.splitlines():
        match = FIGURE.match(line.strip())
        if match and not match.group(1).endswith("(bytes)"):
            figures.append((match.group(1), match.group(2).strip()))
    skipped = "***Skipped" in run.stdout or "Not Run" in run.stdout
    if run.returncode != 0 or skipped or not figures:
        sys.stderr.write(run.stdout[-4000:])
        print("browser_figures.py: the browser tests did not all pass", file=sys.stderr)
        return 1
    print("| Figure | Measured |")
    print("|---|---:|")
    for name, value in figures:
        print(f"| {name} | {value} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
