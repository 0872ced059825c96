#!/usr/bin/env python3
"""The drive's figures: Python's write and read throughput for a 256 KB file on
the simulated flash, the erases they cost, and the erases per 512-byte block
the page cache needs for sequential and scattered writes.

    bench/drive.py [--build BUILD]

The flash is a file on the host, so throughput measures the firmware's own
path (VFS, FAT library, page cache) at host speed, not a real chip's."""
import argparse
import pathlib
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", type=pathlib.Path)
    args = parser.parse_args()
    runs = [
        ("test_drive_python", "DriveFigures.DISABLED_Throughput"),
        ("test_drive_flash", "DriveFlash.ErasesPerBlockWritten"),
    ]
    for program, test in runs:
        out = subprocess.run([args.build / program, "--gtest_also_run_disabled_tests", "--gtest_filter=" + test],
                             capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(out.stdout + out.stderr)
        for line in out.stdout.splitlines():
            if not line.startswith("[") and not line.startswith("Running main") and not line.startswith("Note:") \
                    and line.strip():
                print(line)


if __name__ == "__main__":
    main()
