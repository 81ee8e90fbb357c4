#!/usr/bin/env python3
"""Runs score_bench and prints its figures as a markdown table.

Usage: score_figures.py SCORE_BENCH
"""

import json
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    runs = []
    # The rewrite of 100 MiB in a process of its own, so that the peak
    # memory before it is the program's, not that of the other benchmarks.
    for benchmarks in ("RewriteLargeTable|LoadBoardOfFile", "RewriteTableOf100MiB"):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            run = subprocess.run([sys.argv[1], f"--benchmark_filter={benchmarks}",
                                  f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if run.returncode != 0:
                sys.stderr.write(run.stderr)
                return 1
            runs += json.load(out)["benchmarks"]

    def runs_of(name, run_type="iteration"):
        """The runs of the benchmark name (and its arguments, if given)."""
        parts = name.split("/")
        return [r for r in runs if r["run_name"].split("/")[:len(parts)] == parts
                and r["run_type"] == run_type]

    large = runs_of("RewriteLargeTable")
    median = [r for r in runs_of("RewriteLargeTable", "aggregate")
              if r["aggregate_name"] == "median"][0]
    huge = runs_of("RewriteTableOf100MiB")[0]
    loads = [runs_of(f"LoadBoardOfFile/{n}")[0] for n in (1, 30, 100000)]

    def size(n):
        return f"{n:,.0f} B" if n < 1e6 else f"{n / 1e6:.1f} MB"

    print("| What | Goal | Measured |")
    print("|---|---|---|")
    print(f"| One rewrite of a table of 100,000 records, written and flushed | < 100 ms | "
          f"median {median['real_time']:.1f} ms over {len(large)} runs "
          f"({min(r['real_time'] for r in large):.1f}–{max(r['real_time'] for r in large):.1f} ms; "
          f"{median['cpu_time']:.1f} ms of CPU) |")
    print(f"| One rewrite of a table of 100 MiB (4,766,254 records) | memory that does not grow "
          f"with the table | {huge['real_time']:.0f} ms; the process's peak resident memory "
          f"{huge['peak_MiB_before']:.1f} MiB before the rewrites and "
          f"{huge['peak_MiB_after']:.1f} MiB after |")
    print(f"| Bytes `LoadBoard` reads from a file of "
          f"{' / '.join(size(r['file_bytes']) for r in loads)} | only what it shows | "
          f"{' / '.join(str(round(r['bytes_read_per_call'])) for r in loads)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
