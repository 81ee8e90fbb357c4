"""scripts/figures rewrites the blocks of a document from their commands.

Usage: figures_test.py   (exit 0 pass, 1 fail)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "figures")
FIXTURE = os.path.join(HERE, "figures_fixture.md")

ECHO = '<!-- figures: echo "| build | $BUILD_DIR |" -->\n'
PRINTF = "<!-- figures: printf 'no newline at the end' -->\n"
FAILING = "<!-- figures: echo half a table; exit 3 -->\n"
END = "<!-- end figures -->\n"
KEPT = "| kept | because its command failed |\n"


def expected(echo_body, printf_body):
    return ("# A document with figures\n\nText before the blocks stays as it is.\n\n"
            + ECHO + echo_body + END + "\nText between the blocks.\n\n"
            + PRINTF + printf_body + END + FAILING + KEPT + END + "\nText after.\n")


STALE_ECHO = "| build | stale |\n"
STALE_PRINTF = "old\nlines\n"


class FiguresTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.doc = os.path.join(self.dir, "doc.md")
        shutil.copy(FIXTURE, self.doc)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def figures(self, *args, build_dir=None):
        env = dict(os.environ)
        env.pop("BUILD_DIR", None)
        if build_dir is not None:
            env["BUILD_DIR"] = build_dir
        result = subprocess.run([sys.executable, SCRIPT, "--file", self.doc, *args], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        with open(self.doc) as file:
            return result.returncode, file.read(), result.stderr

    def test_rewrites_matching_blocks_and_keeps_failed_ones(self):
        # (arguments, BUILD_DIR, status, echo block, printf block)
        cases = [
            ([], None, 1, "| build | build |\n", "no newline at the end\n"),
            ([], "build-asan", 1, "| build | build-asan |\n", "no newline at the end\n"),
            (["printf"], None, 0, STALE_ECHO, "no newline at the end\n"),
            (["^echo \""], "b", 0, "| build | b |\n", STALE_PRINTF),
            (["exit 3"], None, 1, STALE_ECHO, STALE_PRINTF),
            (["nothing matches this"], None, 0, STALE_ECHO, STALE_PRINTF),
        ]
        for args, build_dir, status, echo_body, printf_body in cases:
            with self.subTest(args=args, build_dir=build_dir):
                shutil.copy(FIXTURE, self.doc)
                code, text, stderr = self.figures(*args, build_dir=build_dir)
                self.assertEqual(code, status, stderr)
                self.assertEqual(text, expected(echo_body, printf_body))
                self.assertEqual("left as it was" in stderr, status == 1, stderr)

    def test_list_runs_nothing(self):
        code, text, _ = self.figures("--list")
        self.assertEqual(code, 0)
        self.assertEqual(text, expected(STALE_ECHO, STALE_PRINTF))

    def test_a_block_without_its_end_changes_nothing(self):
        broken = ECHO + "| build | stale |\n" + PRINTF + "old\n" + END
        for text in [broken, ECHO + "unfinished\n", END]:
            with self.subTest(text=text):
                with open(self.doc, "w") as file:
                    file.write(text)
                code, after, stderr = self.figures()
                self.assertEqual(code, 2, stderr)
                self.assertEqual(after, text)


if __name__ == "__main__":
    unittest.main()
