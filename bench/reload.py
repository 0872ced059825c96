#!/usr/bin/env python3
"""Auto-reload latency: from the host's sync of a saved code.py (mcopy onto
the live drive; its close syncs) to the new program's first line on the
console, for a program that the save stops and for one that has finished.
The board waits 750 ms after the last sync by design; the figure that
matters is what comes on top of that.

    bench/reload.py [--build BUILD] [--rounds N]"""
import argparse
import os
import statistics
import sys
import time

SETTLE_MS = 750


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    os.environ["TARNWICK_BUILD"] = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))
    from board import Board

    # input() keeps the program running until a reload stops it.
    programs = {
        "running": 'print("version %d")\ninput()\n',
        "finished": 'print("version %d")\n',
    }
    for kind, program in programs.items():
        board = Board(files={"code.py": program % 0}, drive_mount=True)
        try:
            board.start()
            board.expect(b"version 0")
            board.wait_for_export()
            added = []
            for n in range(1, args.rounds + 1):
                if kind == "finished":
                    board.expect(b"Press any key")
                board.put_live("code.py", program % n)
                synced = time.monotonic()
                board.expect(b"version %d" % n)
                added.append((time.monotonic() - synced) * 1000 - SETTLE_MS)
            print("%-8s program: sync to first line = 750 ms + %.0f ms median (min %.0f, max %.0f) over %d saves"
                  % (kind, statistics.median(added), min(added), max(added), len(added)))
        finally:
            board.close()


if __name__ == "__main__":
    main()
