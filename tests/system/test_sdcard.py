"""sdcardio.SDCard on the simulated board's SD card model: an image made and
filled by mkfs.fat and mcopy is mounted with storage and read back; files
Python writes pass fsck.fat -n and read back with mtools; a card that never
answers, reports CRC errors, answers random bytes or is pulled mid-write
gives OSError, not a hang or a crash."""

import hashlib
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402


def make_image(path, mib, files=()):
    with open(path, "wb") as f:
        f.truncate(mib << 20)
    subprocess.run(["mkfs.fat", "-n", "CARD", path], check=True, capture_output=True)
    for name, data in files:
        local = path + ".upload"
        with open(local, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-i", path, local, "::" + name], check=True, capture_output=True,
                       env=sim.MTOOLS_ENV)
        os.remove(local)


HOST_DATA = bytes((i * 7 + i // 251) & 0xFF for i in range(100000))


class SdCard(unittest.TestCase):
    def setUp(self):
        self.b = sim.Board()
        self.image = os.path.join(self.b.folder, "sdcard.img")
        make_image(self.image, 8, [("host.bin", HOST_DATA), ("note.txt", b"from the host\n")])
        self.b.start()
        self.b.repl()
        self.b.exec_py("import board, sdcardio, storage, os, hashlib")

    def tearDown(self):
        self.b.close()

    def mount(self, cs="board.D10"):
        self.b.exec_py("sd = sdcardio.SDCard(board.SPI(), %s)\nvfs = storage.VfsFat(sd)\n"
                       "storage.mount(vfs, '/sd')" % cs)

    def test_host_files_read_back_and_python_files_pass_fsck(self):
        self.mount()
        self.assertEqual(sorted(self.b.py_value("os.listdir('/sd')")), ["host.bin", "note.txt"])
        self.assertEqual(self.b.py_value("hashlib.sha256(open('/sd/host.bin', 'rb').read()).digest()"),
                         hashlib.sha256(HOST_DATA).digest())
        self.assertEqual(self.b.py_value("open('/sd/note.txt').read()"), "from the host\n")
        self.assertEqual(self.b.py_value("sd.count()"), 8 * 2048)
        # Python writes a small file, a large one across many blocks and a
        # folder, then unmounts.
        self.b.exec_py("with open('/sd/small.txt', 'w') as f:\n    f.write('written on the board\\n')\n"
                       "os.mkdir('/sd/logs')\n"
                       "with open('/sd/logs/big.bin', 'wb') as f:\n"
                       "    for i in range(96):\n        f.write(bytes([(i + j) & 0xFF for j in range(1024)]))\n"
                       "storage.umount('/sd')\nsd.deinit()", timeout=60)
        self.b.stop()
        check = subprocess.run(["fsck.fat", "-n", self.image], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        small = subprocess.run(["mtype", "-i", self.image, "::small.txt"], capture_output=True, env=sim.MTOOLS_ENV)
        self.assertEqual(small.stdout, b"written on the board\n")
        big = subprocess.run(["mtype", "-i", self.image, "::logs/big.bin"], capture_output=True, env=sim.MTOOLS_ENV)
        self.assertEqual(big.stdout, b"".join(bytes([(i + j) & 0xFF for j in range(1024)]) for i in range(96)))

    def test_standard_capacity_card_is_byte_addressed(self):
        second = os.path.join(self.b.folder, "sdsc.img")
        make_image(second, 4, [("a.txt", b"standard\n")])
        self.b.control(cmd="attach", part="spi", model="sdcard", name="sdsc", cs="P1_15", image=second,
                       high_capacity=False)
        self.mount("board.D9")
        self.assertEqual(self.b.py_value("open('/sd/a.txt').read()"), "standard\n")
        self.b.exec_py("open('/sd/b.txt', 'w').write('x' * 3000)\nstorage.umount('/sd')")
        self.assertEqual(self.b.control(cmd="dump")["spi"]["sdsc"]["high_capacity"], False)
        self.b.stop()
        self.assertEqual(subprocess.run(["fsck.fat", "-n", second], capture_output=True).returncode, 0)

    def test_block_interface_and_lifecycle(self):
        self.b.exec_py("sd = sdcardio.SDCard(board.SPI(), board.D10)")
        self.assertEqual(self.b.py_error("sd.readblocks(0, bytearray(1000))"), "ValueError")
        self.b.exec_py("sd.writeblocks(10, bytes([1]) * 512)\nsd.writeblocks(11, bytes([2]) * 1024)\n"
                       "buf = bytearray(1536)\nsd.readblocks(10, buf)")
        self.assertEqual(self.b.py_value("(buf[0], buf[600], buf[1100], buf[1535])"), (1, 2, 2, 2))
        self.b.exec_py("sd.sync()\nsd.deinit()\nsd.deinit()")
        self.assertEqual(self.b.py_error("sd.count()"), "ValueError")
        self.assertEqual(self.b.py_error("sdcardio.SDCard(board.I2C(), board.D10)"), "TypeError")
        with open(self.image, "rb") as f:
            f.seek(10 * 512)
            self.assertEqual(f.read(1536), bytes([1]) * 512 + bytes([2]) * 1024)

    def test_faulty_cards_give_oserror(self):
        for fault in ("absent", "crc", "garbage"):
            self.b.control(cmd="spi", name="sdcard", set=fault, value="1")
            start = time.monotonic()
            self.assertEqual(self.b.py_error("sdcardio.SDCard(board.SPI(), board.D10)", timeout=30).split()[0],
                             "OSError", fault)
            self.assertLess(time.monotonic() - start, 10, fault)
            self.b.control(cmd="spi", name="sdcard", set="insert", value="1")
        # Pulled after 20 blocks of a long write: the write fails, the board
        # carries on.
        self.mount()
        self.b.control(cmd="spi", name="sdcard", set="pull_after", value="20")
        result = self.b.py_error("with open('/sd/long.bin', 'wb') as f:\n"
                                 "    for i in range(64):\n        f.write(bytes(1024))", timeout=60)
        self.assertEqual(result, "OSError 5")
        self.assertEqual(self.b.py_value("2 + 2"), 4)


if __name__ == "__main__":
    unittest.main()
