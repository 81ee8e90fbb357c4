"""Each file that the site's first target (kelvo_site: the copies, the glyph
file) makes is made by its rule alone in a build folder that has neither
the site's folder nor the program's yet: a parallel build may run any of
them first, so none may count on another having made its folder. Configured afresh with the Makefile
generator that the README's builds use, each rule run alone from the
target's own makefile.

Usage: site_rules_test.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

MAKEFILE = "src/web/CMakeFiles/kelvo_site.dir/build.make"


def main():
    source = sys.argv[1]
    if not shutil.which("emcmake"):
        print("emscripten is missing: skipped")
        return 77
    env = dict(os.environ)
    env["NODE_PATH"] = "/usr/share/nodejs" + (":" + env["NODE_PATH"] if env.get("NODE_PATH") else "")
    failures = []
    with tempfile.TemporaryDirectory() as build:
        subprocess.run(["emcmake", "cmake", "-G", "Unix Makefiles", "-S", source, "-B", build,
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, capture_output=True, env=env)
        with open(os.path.join(build, MAKEFILE), encoding="utf-8") as file:
            outputs = sorted(set(re.findall(r"^((?:site|program)/[^:\s]+):", file.read(), re.M)))
        if "program/cp437.font" not in outputs:
            failures.append(f"{MAKEFILE} has no rule for the glyph file: {outputs}")
        for output in outputs:
            for folder in ("site", "program"):
                shutil.rmtree(os.path.join(build, folder), ignore_errors=True)
            made = subprocess.run(["make", "-f", MAKEFILE, output], cwd=build,
                                  capture_output=True, text=True, env=env)
            if made.returncode != 0 or not os.path.isfile(os.path.join(build, output)):
                failures.append(f"{output} alone, with no folder made:\n{made.stdout}{made.stderr}")
        print("built alone:", ", ".join(outputs))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
