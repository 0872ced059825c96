"""The drive from the board's programs: build/tarnwick boots on a flash image
prepared with mtools, code.py reads and writes it through open, os and
storage, and the image is judged afterwards with fsck.fat and mtools while
the simulator is stopped."""
import subprocess
import unittest

from board import Board, mtools

FSCK = "/usr/sbin/fsck.fat"

WRITABLE = "import storage\nstorage.remount('/', readonly=False)\n"


def board_with(test, files):
    board = Board(files=files)
    test.addCleanup(board.close)
    board.start()
    return board


def fsck_clean(test, image):
    result = subprocess.run([FSCK, "-n", image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = [l for l in result.stdout.splitlines() if not l.startswith("fsck.fat ") and " files, " not in l]
    test.assertEqual((result.returncode, lines), (0, []), result.stdout)


class DriveFromPrograms(unittest.TestCase):
    def test_a_program_reads_host_files_and_writes_its_own(self):
        data = bytes((i * 7 + 3) % 256 for i in range(50000))
        code = (
            "import os\n"
            "with open('/in/data.bin', 'rb') as f:\n"
            "    data = f.read()\n"
            "os.mkdir('/out')\n"
            "with open('/out/copy.bin', 'wb') as f:\n"
            "    f.write(data)\n"
            "with open('/out/note.txt', 'w') as f:\n"
            "    f.write('%d bytes, λ\\n' % len(data))\n"
            "os.rename('/out/note.txt', '/out/summary.txt')\n"
            "os.remove('/in/gone.txt')\n"
            "print('listing', sorted(os.listdir('/out')), sorted(os.listdir('/in')))\n"
        )
        board = board_with(self, {"boot.py": WRITABLE, "code.py": code, "in/data.bin": data, "in/gone.txt": "x"})
        board.expect(b"listing ['copy.bin', 'summary.txt'] ['data.bin']")
        board.expect(b"Press any key")
        board.stop()
        fsck_clean(self, board.flash)
        self.assertEqual(board.read_file("out/copy.bin"), data)
        self.assertEqual(board.read_file("out/summary.txt"), "50000 bytes, λ\n".encode())
        self.assertNotIn("gone", mtools("mdir", "-b", "-i", board.flash, "::/in").stdout)

    def test_python_may_not_write_while_the_host_may(self):
        code = (
            "import os, storage\n"
            "try:\n    open('/x.txt', 'w')\nexcept OSError as e:\n    print('open', e.errno)\n"
            "print('readonly', storage.getmount('/').readonly, len(open('/code.py').read()) > 0)\n"
        )
        board = board_with(self, {"code.py": code})
        board.expect(b"open 30")
        board.expect(b"readonly True True")

    def test_the_next_run_starts_in_the_drive_root(self):
        code = (
            "import os\n"
            "os.chdir('/lib')\n"
            "print('in', os.getcwd())\n"
        )
        board = board_with(self, {"code.py": code, "lib/marker.txt": "in lib"})
        board.expect(b"in /lib")
        board.repl()
        self.assertEqual(board.run_line("import os; os.getcwd()").strip(), b"'/'")
        self.assertEqual(board.run_line("open('code.py').read(9)").strip(), b"'import os'")
        self.assertEqual(board.run_line("os.listdir('lib')").strip(), b"['marker.txt']")

    def test_erase_filesystem_gives_a_fresh_drive(self):
        board = board_with(self, {"code.py": "print('old program')\n", "user.txt": "user data"})
        board.expect(b"old program")
        board.repl()
        board.write("import storage; storage.erase_filesystem()\r")
        board.expect(b"Hello World!")
        board.expect(b"Press any key")
        board.stop()
        fsck_clean(self, board.flash)
        listing = mtools("mdir", "-b", "-i", board.flash, "::/").stdout
        self.assertNotIn("user.txt", listing)
        self.assertIn("TARNWICKY", mtools("mlabel", "-s", "-i", board.flash, "::").stdout)


if __name__ == "__main__":
    unittest.main()
