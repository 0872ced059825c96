#!/usr/bin/python3
"""The console's figures through the pseudo-terminal, as a host program sees
them: start to code.py's first output line, key press to echo at the REPL,
raw-paste throughput, and console output throughput.

    bench/console.py [--build BUILD]

Times are wall-clock on the host, so they move with the machine's load; the
start time includes the one-second safe-mode window of every power-up."""
import argparse
import os
import select
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))


def start_to_first_line(Board):
    board = Board(files={"code.py": "print('first line')\n"})
    try:
        began = time.monotonic()
        board.start()
        board.expect(b"code.py output:\r\nfirst line\r\n")
        return time.monotonic() - began
    finally:
        board.close()


def key_to_echo(board, keys=200):
    delays = []
    for i in range(keys):
        key = b"abcdefghij"[i % 10:i % 10 + 1]
        board.drain()
        began = time.monotonic()
        board.write(key)
        board.expect(key)
        delays.append(time.monotonic() - began)
        if i % 50 == 49:
            board.write(b"\x03")
            board.expect(b">>> ")
    board.write(b"\x03")
    board.expect(b">>> ")
    return statistics.median(delays), sorted(delays)[int(len(delays) * 0.95)]


def raw_paste_rate(board, size=200000):
    body = "".join("# %s\n" % ("filler %05d " % i) * 6 for i in range(size // 80))
    source = (body + "print('paste done')\n").encode()
    board.write(b"\x01")
    board.expect(b"raw REPL; CTRL-B to exit\r\n>")
    board.write(b"\x05A\x01")
    board.expect(b"R\x01\x80\x00\x01")
    began = time.monotonic()
    window = 128
    sent = 0
    while sent < len(source):
        board.write(source[sent:sent + window])
        sent += window
        if sent < len(source):
            board.expect(b"\x01")
    board.write(b"\x04")
    board.expect(b"paste done\r\n\x04\x04>", timeout=120)
    elapsed = time.monotonic() - began
    board.write(b"\x02")
    board.expect(b">>> ")
    return len(source) / elapsed / 1000


def output_rate(board, size=1 << 20):
    """From the first line to the prompt after the last, read straight from
    the pty (the harness's expect rescans all output on each read)."""
    board.run_line("line = 'y' * 1023")
    board.drain()
    board.write("for i in range(%d): print(line)\r\r" % (size // 1024))
    board.expect(b"y" * 1023 + b"\r\n")
    began = time.monotonic()
    tail = b""
    deadline = began + 300
    while not tail.endswith(b">>> "):
        if time.monotonic() > deadline:
            raise AssertionError("no prompt after the output: %r" % tail[-200:])
        select.select([board.fd], [], [], 1)
        try:
            tail = (tail + os.read(board.fd, 65536))[-64:]
        except BlockingIOError:
            pass
    elapsed = time.monotonic() - began
    board.drain()
    return size / elapsed / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    os.environ["TARNWICK_BUILD"] = os.path.abspath(args.build)
    from board import Board

    starts = [start_to_first_line(Board) for _ in range(3)]
    print("start to code.py's first line: %.3f s (median of 3)" % statistics.median(starts))
    with Board() as board:
        board.repl()
        median, p95 = key_to_echo(board)
        print("key press to echo: %.2f ms median, %.2f ms 95th percentile" % (median * 1e3, p95 * 1e3))
        print("raw paste: %.0f KB/s" % raw_paste_rate(board))
        print("console output: %.2f MB/s" % output_rate(board))


if __name__ == "__main__":
    main()
