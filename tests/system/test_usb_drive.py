"""The USB drive while the firmware runs: real FAT tools on the exported
images, reloads after host saves, who may write, hostile sector writes and a
mount left behind by a killed simulator. Figures (throughput, reload
latency) are printed for the record."""
import errno
import os
import random
import signal
import subprocess
import time
import unittest

from board import Board, mtools

FSCK = "/usr/sbin/fsck.fat"


def program(tag):
    """A code.py that says which version it is and ends in the board's
    wait, where a save from the host runs it again."""
    return 'print("running %s")\n' % tag


def live_board(test, files):
    board = Board(files=files, drive_mount=True)
    test.addCleanup(board.close)
    board.start()
    return board


class LiveDrive(unittest.TestCase):
    def setUp(self):
        self.board = live_board(self, {"code.py": program("A")})
        self.board.expect(b"running A")
        self.board.wait_for_export()

    def test_a_saved_code_py_runs_again_750_ms_after_the_sync(self):
        board = self.board
        board.put_live("code.py", program("B"))
        synced = time.monotonic()
        board.expect(b"running B")
        latency = time.monotonic() - synced
        print("\nsync to the reloaded program's first line: %.0f ms" % (latency * 1000))
        self.assertGreaterEqual(latency, 0.7)
        self.assertLess(latency, 5)

    def test_two_saves_300_ms_apart_run_the_program_once(self):
        board = self.board
        board.drain()
        since = len(board.text())
        board.put_live("other.py", "x = 1\n")
        time.sleep(0.3)  # the second save comes within the first one's settle time
        board.put_live("code.py", program("C"))
        board.expect(b"running C")
        board.expect(b"Press any key")  # the new run has ended
        session = board.text()[since:]
        self.assertEqual(session.count(b"code.py output:"), 1, session)
        self.assertNotIn(b"running A", session)

    def test_fsck_finds_the_live_volume_clean_after_a_mixed_session(self):
        board = self.board
        for i in range(5):
            board.put_live("file%d.txt" % i, "line %d\n" % i * 200)
        mtools("mmd", "-i", board.volume(), "::folder")
        board.put_live("folder/inner.txt", "inside\n")
        mtools("mdel", "-i", board.volume(), "::file2.txt")
        self.assertEqual(board.get_live("folder/inner.txt"), b"inside\n")
        result = subprocess.run([FSCK, "-n", board.part_img], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_mcopy_of_a_1_mib_file_both_ways(self):
        board = self.board
        data = random.Random(7).randbytes(1 << 20)
        start = time.monotonic()
        board.put_live("big.bin", data)
        upload = time.monotonic() - start
        start = time.monotonic()
        back = board.get_live("big.bin")
        download = time.monotonic() - start
        self.assertTrue(back == data)
        print("\nmcopy of 1 MiB: into the drive %.2f s (%.1f MiB/s), back %.2f s (%.1f MiB/s)"
              % (upload, 1 / upload, download, 1 / download))

    def test_python_may_not_write_while_the_host_may(self):
        board = self.board
        board.put_live("code.py", 'try:\n    open("/nope.txt", "w")\nexcept OSError as e:\n'
                                  '    print("refused", e.errno)\n')
        board.expect(b"refused 30")
        self.assertNotIn("NOPE", mtools("mdir", "-i", board.volume(), "::").stdout.upper())


class PythonOwnsTheDrive(unittest.TestCase):
    """After storage.remount in boot.py Python writes the drive and the host
    sees it read-only."""

    def test_the_host_sees_what_python_wrote_and_may_not_write(self):
        board = live_board(self, {
            "boot.py": 'import storage\nstorage.remount("/", readonly=False)\n',
            "code.py": 'with open("/made_by_python.txt", "w") as f:\n'
                       '    f.write("written by the board\\n")\n'
                       'print("python wrote")\n',
        })
        board.expect(b"python wrote")
        board.wait_for_export()
        self.assertIn("made_by_python.txt", mtools("mdir", "-i", board.volume(), "::").stdout)
        self.assertEqual(board.get_live("made_by_python.txt"), b"written by the board\n")
        self.assertEqual(os.stat(board.disk_img).st_mode & 0o777, 0o444)
        with self.assertRaises(OSError) as refused:
            open(board.disk_img, "r+b")
        self.assertEqual(refused.exception.errno, errno.EROFS)
        self.assertNotEqual(board.put_live("host.txt", "no\n", check=False).returncode, 0)


class HostileSectors(unittest.TestCase):
    """Random host writes over the boot sector, the FAT and the data area
    while a program keeps a file open never bring the firmware down."""

    def test_random_sector_writes_while_a_file_is_open(self):
        board = live_board(self, {
            "data.txt": "some data\n" * 300,
            "code.py": 'f = open("/data.txt")\nn = 0\nwhile True:\n'
                       '    try:\n        f.seek(0)\n        f.read()\n    except OSError:\n        pass\n'
                       '    n += 1\n    if n % 20 == 0:\n        print("reading", n)\n',
        })
        board.expect(b"reading 20")
        board.wait_for_export()
        rng = random.Random(3)
        sectors = [1, 2, 3, 4, 5] + [rng.randrange(1, os.path.getsize(board.disk_img) // 512) for _ in range(60)]
        with open(board.disk_img, "r+b", buffering=0) as disk:
            for sector in sectors:
                disk.seek(sector * 512)
                disk.write(rng.randbytes(512 * rng.choice((1, 1, 2, 8))))
                os.fsync(disk.fileno())
        # Still answering: Ctrl-C leads to a REPL that computes.
        board.recover()
        self.assertIn(b"42", board.run_line("print(6 * 7)"))
        # The next boot mounts what is there or formats a fresh drive.
        board.stop()
        board.start()
        board.recover()
        self.assertIn(b"42", board.run_line("print(6 * 7)"))


def pids_naming(path):
    """The processes whose command line names path: the board's own
    fusermount3 helper, which unmounts the drive when the board dies."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if os.fsencode(os.path.realpath(path)) in f.read():
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


class StaleMount(unittest.TestCase):
    def test_a_mount_left_by_a_killed_simulator_is_replaced_at_the_next_start(self):
        board = live_board(self, {"code.py": program("A")})
        board.expect(b"running A")
        board.wait_for_export()
        # Everything dies at once, the helper that would unmount included.
        parent = board.proc.pid
        with open("/proc/%d/task/%d/children" % (parent, parent)) as f:
            children = [int(pid) for pid in f.read().split()]
        for pid in [parent] + children + pids_naming(board.mount):
            os.kill(pid, signal.SIGKILL)
        board.proc.wait()
        # What stop() would do, but with the dead mount left where it is.
        os.close(board.fd)
        board.proc.stdout.close()
        board.proc.stderr.close()
        board.fd = board.proc = None
        with self.assertRaises(OSError) as stale:
            os.stat(board.mount)
        self.assertIn(stale.exception.errno, (errno.ENOTCONN, errno.ECONNABORTED))
        board.start()
        board.expect(b"running A")
        board.wait_for_export()
        self.assertEqual(board.get_live("code.py"), program("A").encode())


if __name__ == "__main__":
    unittest.main()
