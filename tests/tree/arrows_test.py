"""arrows.py on a small tree configured by CMake (arrows_fixture/): the
includes without their arrow, and the described arrows that the links
contradict, are each reported once with their file and line.

Usage: arrows_test.py   (exit 0 pass, 1 fail)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FIXTURE = os.path.join(HERE, "arrows_fixture")

EXPECTED = [
    # high.h, a header of high, includes side, which high does not link.
    'src/high/high.h:3: #include "side/side.h": high has no arrow to side (src/side/)',
    'src/high/high.cpp:5: #include "side/side.h": high has no arrow to side (src/side/)',
    # top links high, whose link to hidden is private.
    'src/top/top.cpp:1: #include "hidden/hidden.h": top has no arrow to hidden (src/hidden/)',
    "src/CMakeLists.txt:3: says top links high, low; it links high",
]


class ArrowsTest(unittest.TestCase):
    def test_reports_each_include_without_its_arrow(self):
        build = tempfile.mkdtemp()
        try:
            subprocess.run(["cmake", "-S", FIXTURE, "-B", build, f"-DKELVO_ROOT={ROOT}"],
                           check=True, stdout=subprocess.DEVNULL)
            result = subprocess.run(
                [sys.executable, os.path.join(HERE, "arrows.py"), "--root", FIXTURE,
                 os.path.join(build, "arrows.txt")],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        finally:
            shutil.rmtree(build)
        self.assertEqual(result.returncode, 1, result.stderr)
        reported = [line.split(": link it in")[0] for line in result.stdout.splitlines()]
        self.assertEqual(sorted(reported), sorted(EXPECTED))


if __name__ == "__main__":
    unittest.main()
