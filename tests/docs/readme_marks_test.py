"""Every command that README.md shows in a code block names the test that
runs it, and that test exists: its comment says "tested by: NAME", and
ctest lists NAME in the build folder that holds it. The web edition's tests
(named web.*) live in build-web, the others in build: each folder's run of
this check looks at the names that are its own. Only the commands that run
the test suite itself (./test and ./test --quick) may say instead "run by
CI: .ci/run", and that script must run ./test.

Usage: readme_marks_test.py SOURCE_DIR BUILD_DIR native|web
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme  # noqa: E402

# The commands that run the whole suite: no test can run them inside itself.
RUN_BY_CI_ONLY = {"./test", "./test --quick"}
WEB_PREFIX = "web."


def listed_tests(build):
    """The names that ctest lists in the build folder."""
    result = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"ctest -N in {build} failed:\n{result.stderr}")
    return set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", result.stdout, re.MULTILINE))


def problems(commands, listed, scope, source, build_name):
    """The faults of the marks that this scope checks, one line each."""
    found = []
    for command in commands:
        where = command.where()
        if scope == "native" and not command.tests and not command.run_by_ci:
            found.append(f"{where} names no test (add a comment: # tested by: TEST)")
        if scope == "native" and command.run_by_ci:
            found.extend(run_by_ci_problems(command, source))
        for name in command.tests:
            if name.startswith(WEB_PREFIX) != (scope == "web"):
                continue
            if name not in listed:
                found.append(f"{where} names test {name} that ctest does not list in "
                             f"{build_name}")
    return found


def run_by_ci_problems(command, source):
    where = command.where()
    if command.text not in RUN_BY_CI_ONLY:
        return [f"{where} says run by CI, which only {', '.join(sorted(RUN_BY_CI_ONLY))} may: "
                "name its test (# tested by: TEST)"]
    script = os.path.join(source, command.run_by_ci)
    if not os.access(script, os.X_OK):
        return [f"{where} is run by CI script {command.run_by_ci}, which is not an executable "
                "of the tree"]
    with open(script) as ci:
        if not re.search(r"^\s*(exec\s+)?\./test\b", ci.read(), re.MULTILINE):
            return [f"{where} is run by CI script {command.run_by_ci}, which does not run ./test"]
    return []


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("native", "web"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source, build, scope = sys.argv[1], sys.argv[2], sys.argv[3]
    commands = readme.read(os.path.join(source, "README.md"))
    if not commands:
        print("FAILED: README.md shows no command in a code block")
        return 1
    listed = listed_tests(build)
    found = problems(commands, listed, scope, source, os.path.basename(os.path.normpath(build)))
    for command in commands:
        mark = ", ".join(command.tests) or (command.run_by_ci and "CI: " + command.run_by_ci)
        print(f"{command.where()}: {mark or '-'}")
    if found:
        print("FAILED:\n" + "\n".join(found))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
