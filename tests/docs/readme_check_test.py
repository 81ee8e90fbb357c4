"""The README's commands are read from its code blocks with their marks, and
every fault of a mark is reported with its line: a small README holds each
kind of block, mark and fault.

Usage: readme_check_test.py   (exit 0 pass, 1 fail)
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import readme  # noqa: E402
import readme_marks_test  # noqa: E402

FIXTURE = os.path.join(HERE, "readme_fixture.md")
LISTED = {"readme.play", "readme.install", "install.check", "readme.echo"}


class ReadTest(unittest.TestCase):
    def test_commands_with_their_lines_and_marks(self):
        found = [(c.line, c.text, c.tests, c.run_by_ci) for c in readme.read(FIXTURE)]
        self.assertEqual(found, [
            (3, "./play", ["readme.play"], ""),
            (8, "cmake -S . -B build", ["readme.install"], ""),
            (11, "sudo cmake --install build", ["readme.install", "install.check"], ""),
            (12, "scripts/web --serve", ["web.serve"], ""),
            (13, "scripts/unmarked --flag", [], ""),
            (14, "scripts/gone", ["readme.gone"], ""),
            (17, 'echo "a # in quotes" --and-more', ["readme.echo"], ""),
            (25, "./test", [], ".ci/run"),
            (26, "scripts/package", [], ".ci/run"),
        ])

    def test_comments(self):
        cases = [
            ("ls # list", ("ls", "list")),
            ("echo '#' \"#\" a#b # end", ("echo '#' \"#\" a#b", "end")),
            ('echo \\# "x \\" # y" # z', ('echo \\# "x \\" # y"', "z")),
            ("# alone", ("", "alone")),
            ("true", ("true", "")),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(readme.split_comment(line), expected)


class MarksTest(unittest.TestCase):
    def setUp(self):
        self.source = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.source, ".ci"))
        self.ci = os.path.join(self.source, ".ci", "run")
        with open(self.ci, "w") as out:
            out.write("#!/bin/sh\ncd \"$(dirname \"$0\")/..\"\n./test\n")
        os.chmod(self.ci, 0o755)
        self.commands = readme.read(FIXTURE)

    def tearDown(self):
        shutil.rmtree(self.source)

    def problems(self, scope, listed=LISTED):
        return readme_marks_test.problems(self.commands, listed, scope, self.source, "build")

    def test_each_fault_with_its_line(self):
        self.assertEqual(self.problems("native"), [
            "README.md:13: `scripts/unmarked --flag` names no test (add a comment: "
            "# tested by: TEST)",
            "README.md:14: `scripts/gone` names test readme.gone that ctest does not list in build",
            "README.md:26: `scripts/package` says run by CI, which only ./test, ./test --quick "
            "may: name its test (# tested by: TEST)",
        ])

    def test_web_names_are_checked_in_the_web_build_alone(self):
        self.assertEqual(self.problems("web"), [
            "README.md:12: `scripts/web --serve` names test web.serve that ctest does not list "
            "in build"])
        self.assertEqual(self.problems("web", LISTED | {"web.serve"}), [])

    def test_the_ci_script_must_run_the_suite(self):
        with open(self.ci, "w") as out:
            out.write("#!/bin/sh\necho nothing\n")
        self.assertIn("README.md:25: `./test` is run by CI script .ci/run, which does not run "
                      "./test", self.problems("native"))
        os.remove(self.ci)
        self.assertIn("README.md:25: `./test` is run by CI script .ci/run, which is not an "
                      "executable of the tree", self.problems("native"))


if __name__ == "__main__":
    unittest.main()
