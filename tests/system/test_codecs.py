#!/usr/bin/python3
"""The data codecs on the board as a program uses them: MessagePack and JSON
written to and read from files on the drive through the files' own stream
functions, data made on the host (python3-msgpack, CPython's json, zlib,
gzip and hashlib) read by the board and the board's files read on the host;
AES and SHA-1 over drive files checked with pycryptodome and hashlib, random
seeded from the board's random source; getpass on the console
(nothing typed is echoed, Ctrl-C interrupts) and the warnings the console
shows."""

import gzip
import hashlib
import json
import os
import sys
import unittest
import zlib

import msgpack
from Cryptodome.Cipher import AES

sys.path.insert(0, os.path.dirname(__file__))
from board import PROMPT_WAIT, Board  # noqa: E402

WRITABLE = "import storage\nstorage.remount('/', readonly=False)\n"

VALUES = [0, -33, 2**20, "text", "é😀", b"\x00\xff", [1, [2.5, None]], {"k": True, "n": {}}, msgpack.ExtType(5, b"xy")]
DOCUMENT = {"name": "sensor", "readings": [1, 2, 3], "unicode": "é\n\"", "deep": [[[{"x": None}]]]}
TEXT = b"the board inflates what the host compressed " * 200

CODE = r"""
import hashlib, json, msgpack, zlib
from msgpack import ExtType

# The host's files, read straight from the drive.
with open("/host.mp", "rb") as f:
    host_values = [msgpack.unpack(f) for _ in range(%(count)d)]
print("host values", host_values == %(values)s)
with open("/host.json") as f:
    print("host json", json.load(f) == %(document)r)
for name, wbits in [("/text.z", 15), ("/text.gz", 31)]:
    with open(name, "rb") as f:
        data = zlib.decompress(f.read(), wbits)
    print(name, len(data), hashlib.sha256(data).digest().hex())

# The board's own files, for the host to read.
with open("/board.mp", "wb") as f:
    for v in host_values:
        msgpack.pack(v, f)
with open("/board.json", "w") as f:
    json.dump(host_values[6:8], f, separators=(",", ":"))
with open("/board.mp", "rb") as f:
    print("board values", [msgpack.unpack(f) for _ in range(%(count)d)] == host_values)
print("done")
"""


def ext_source(value):
    if isinstance(value, msgpack.ExtType):
        return "ExtType(%d, %r)" % (value.code, value.data)
    return repr(value)


class FilesOnTheDrive(unittest.TestCase):
    def test_codecs_read_and_write_drive_files_both_ways(self):
        code = CODE % {"count": len(VALUES), "values": "[" + ", ".join(ext_source(v) for v in VALUES) + "]",
                       "document": DOCUMENT}
        files = {
            "boot.py": WRITABLE,
            "code.py": code,
            "host.mp": b"".join(msgpack.packb(v) for v in VALUES),
            "host.json": json.dumps(DOCUMENT, indent=2),
            "text.z": zlib.compress(TEXT, 9),
            "text.gz": gzip.compress(TEXT, mtime=0),
        }
        with Board(files=files) as board:
            out = board.expect(PROMPT_WAIT).decode("utf-8", "replace")
            board.stop()
            digest = hashlib.sha256(TEXT).hexdigest()
            for line in ["host values True", "host json True", "/text.z %d %s" % (len(TEXT), digest),
                         "/text.gz %d %s" % (len(TEXT), digest), "board values True", "done"]:
                self.assertIn(line + "\r\n", out)
            unpacker = msgpack.Unpacker()
            unpacker.feed(board.read_file("board.mp"))
            got = list(unpacker)
            self.assertEqual(got[:6] + got[7:], VALUES[:6] + VALUES[7:])
            self.assertEqual(got[6], [1, [2.5, None]])  # arrays come back as lists
            self.assertEqual(json.loads(board.read_file("board.json")), [[1, [2.5, None]], {"k": True, "n": {}}])


CIPHER_CODE = r"""
import aesio, hashlib, os, random
print("draw", random.getrandbits(32), len(os.urandom(16)))
with open("/plain.bin", "rb") as f:
    data = f.read()
out = bytearray(len(data))
aesio.AES(bytes(range(16)), aesio.MODE_CBC, bytes(range(16, 32))).encrypt_into(data, out)
with open("/cipher.bin", "wb") as f:
    f.write(out)
print("sha1", hashlib.sha1(data).digest().hex())
print("done")
"""


class CiphersAndRandom(unittest.TestCase):
    def test_drive_file_encrypted_and_hashed_and_random_seeded_from_the_source(self):
        plain = os.urandom(4096)
        files = {"boot.py": WRITABLE, "code.py": CIPHER_CODE, "plain.bin": plain}
        draws = []
        # The simulator's random source repeats for a given --seed: the
        # generator must follow it, the same draw for the same source.
        for seed in ("2", "3", "2"):
            with Board(files=files, args=("--seed", seed)) as board:
                out = board.expect(PROMPT_WAIT).decode("utf-8", "replace")
                board.stop()
                self.assertIn("sha1 %s\r\ndone\r\n" % hashlib.sha1(plain).hexdigest(), out)
                draws.append(out.split("draw ", 1)[1].split("\r\n", 1)[0])
                cipher = AES.new(bytes(range(16)), AES.MODE_CBC, bytes(range(16, 32)))
                self.assertEqual(cipher.decrypt(board.read_file("cipher.bin")), plain)
        self.assertTrue(all(d.endswith(" 16") for d in draws), draws)
        self.assertEqual(draws[0], draws[2])
        self.assertNotEqual(draws[0], draws[1])


class Console(unittest.TestCase):
    def test_getpass_echoes_nothing_and_ctrl_c_interrupts(self):
        code = ("import getpass\nprint('got', repr(getpass.getpass()))\n"
                "try:\n    getpass.getpass('again: ')\nexcept KeyboardInterrupt:\n    print('interrupted')\n")
        with Board(files={"code.py": code}) as board:
            board.expect(b"Password: ")
            # DEL takes back "e", backspace the "t" after the two-byte "é".
            board.write(b"se\x7fcr\xc3\xa9tt\x08\r")
            typed = board.expect("got 'scrét'\r\n".encode())
            # Only the line end follows the prompt: the keys are not echoed.
            self.assertEqual(typed, "\r\ngot 'scrét'\r\n".encode())
            board.expect(b"again: ")
            board.write(b"abc\x03")
            board.expect(b"interrupted\r\n")
            board.expect(PROMPT_WAIT)

    def test_warnings_on_the_console(self):
        code = ("import warnings\nwarnings.warn('first')\nwarnings.simplefilter('ignore')\nwarnings.warn('quiet')\n"
                "warnings.simplefilter('always')\nwarnings.warn('again', FutureWarning)\nprint('end')\n")
        with Board(files={"code.py": code}) as board:
            out = board.expect(PROMPT_WAIT)
            self.assertIn(b"Warning: first\r\nFutureWarning: again\r\nend\r\n", out)
            self.assertNotIn(b"quiet", out)


if __name__ == "__main__":
    unittest.main()
