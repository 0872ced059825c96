"""The USB drive while the firmware runs: real FAT tools on the exported
images, reloads after host saves, who may write, and hostile sector writes.
Figures (throughput, reload latency) are printed for the record."""
import errno
import os
import random
import signal
import subprocess
import time
import unittest

from _board import FSCK, mtools, prepared_board

# A program that says which version it is and then idles in the board's
# wait loop, where a save from the host reloads it.
def program(tag):
    return 'print("running %s")\n' % tag


class LiveDrive(unittest.TestCase):
    def setUp(self):
        self.board = prepared_board({"code.py": program("A")})
        self.addCleanup(self.board.close)
        self.board.start()
        self.board.expect("running A")
        self.board.wait_for_export()

    def test_a_saved_code_py_reloads_within_the_settle_time(self):
        board = self.board
        board.put_file("code.py", program("B"))
        synced = time.monotonic()
        board.expect("running B", timeout=10)
        latency = time.monotonic() - synced
        print("\nsync to the reloaded program's first line: %.0f ms" % (latency * 1000))
        # The program starts again 750 ms after the host's last sync.
        self.assertGreaterEqual(latency, 0.7)
        self.assertLess(latency, 5)

    def test_two_saves_300_ms_apart_reload_once(self):
        board = self.board
        board.read_console()
        since = len(board.transcript)
        board.put_file("other.py", "x = 1\n")
        time.sleep(0.3)  # the second save comes within the settle time
        board.put_file("code.py", program("C"))
        board.expect("running C")
        board.expect("Press any key")  # the new run has ended
        session = board.transcript[since:]
        self.assertEqual(session.count(b"code.py output:"), 1, session)
        self.assertNotIn(b"running A", session)

    def test_fsck_finds_the_live_volume_clean_after_a_mixed_session(self):
        board = self.board
        for i in range(5):
            board.put_file("file%d.txt" % i, "line %d\n" % i * 200)
        mtools("mmd", "-i", board.volume(), "::folder")
        board.put_file("folder/inner.txt", "inside\n")
        mtools("mdel", "-i", board.volume(), "::file2.txt")
        self.assertEqual(board.get_file("folder/inner.txt"), b"inside\n")
        for image in (board.part_img,):
            result = subprocess.run([FSCK, "-n", image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_mcopy_throughput_of_a_1_mb_file(self):
        board = self.board
        data = random.Random(7).randbytes(1 << 20)
        start = time.monotonic()
        board.put_file("big.bin", data)
        upload = time.monotonic() - start
        start = time.monotonic()
        back = board.get_file("big.bin")
        download = time.monotonic() - start
        self.assertTrue(back == data)
        print("\nmcopy of 1 MiB: into the drive %.0f KiB/s (%.2f s), back %.0f KiB/s (%.2f s)"
              % (1024 / upload, upload, 1024 / download, download))

    def test_python_may_not_write_while_the_host_may(self):
        board = self.board
        board.put_file("code.py", 'try:\n    open("/nope.txt", "w")\nexcept OSError as e:\n'
                                  '    print("refused", e.errno)\n')
        board.expect("refused 30")
        self.assertNotIn("NOPE.TXT", mtools("mdir", "-i", board.volume(), "::").stdout.upper())


class PythonOwnsTheDrive(unittest.TestCase):
    """After storage.remount in boot.py Python writes the drive and the host
    sees it read-only."""

    def setUp(self):
        self.board = prepared_board({
            "boot.py": 'import storage\nstorage.remount("/", readonly=False)\n',
            "code.py": 'with open("/made_by_python.txt", "w") as f:\n'
                       '    f.write("written by the board\\n")\n'
                       'print("python wrote")\n',
        })
        self.addCleanup(self.board.close)
        self.board.start()
        self.board.expect("python wrote")
        self.board.wait_for_export()

    def test_the_host_sees_what_python_wrote_and_may_not_write(self):
        board = self.board
        self.assertIn("made_by_python.txt", mtools("mdir", "-i", board.volume(), "::").stdout)
        self.assertEqual(board.get_file("made_by_python.txt"), b"written by the board\n")
        self.assertEqual(os.stat(board.disk_img).st_mode & 0o777, 0o444)
        with self.assertRaises(OSError) as refused:
            open(board.disk_img, "r+b")
        self.assertEqual(refused.exception.errno, errno.EROFS)
        self.assertNotEqual(board.put_file("host.txt", "no\n", check=False).returncode, 0)


class HostileSectors(unittest.TestCase):
    """Random host writes over the boot sector, the FAT and the data area
    while a program keeps a file open never bring the firmware down."""

    def test_random_sector_writes_while_a_file_is_open(self):
        board = prepared_board({
            "data.txt": "some data\n" * 300,
            "code.py": 'f = open("/data.txt")\nn = 0\nwhile True:\n'
                       '    try:\n        f.seek(0)\n        f.read()\n    except OSError:\n        pass\n'
                       '    n += 1\n    if n % 20 == 0:\n        print("reading", n)\n',
        })
        self.addCleanup(board.close)
        board.start()
        board.expect("reading 20")
        board.wait_for_export()
        rng = random.Random(3)
        sectors = [1, 2, 3, 4, 5] + [rng.randrange(1, os.path.getsize(board.disk_img) // 512) for _ in range(60)]
        with open(board.disk_img, "r+b", buffering=0) as disk:
            for sector in sectors:
                disk.seek(sector * 512)
                disk.write(rng.randbytes(512 * rng.choice((1, 1, 2, 8))))
                os.fsync(disk.fileno())
        # Still alive and answering: Ctrl-C leads to the REPL.
        board.enter_repl()
        board.send("print(6 * 7)\r")
        board.expect("42")
        # The next boot mounts what is there or formats a fresh drive.
        board.stop()
        board.start()
        board.expect(r"output:|Press any key|>>> ", timeout=20)
        self.assertTrue(board.alive())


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
        board = prepared_board({"code.py": program("A")})
        self.addCleanup(board.close)
        board.start()
        board.wait_for_export()
        # Everything dies at once, the helper that would unmount included.
        parent = board.proc.pid
        with open("/proc/%d/task/%d/children" % (parent, parent)) as f:
            children = [int(pid) for pid in f.read().split()]
        for pid in [parent] + children + pids_naming(board.mount):
            os.kill(pid, signal.SIGKILL)
        board.proc.wait()
        with self.assertRaises(OSError) as stale:
            os.stat(board.mount)
        self.assertIn(stale.exception.errno, (errno.ENOTCONN, errno.ECONNABORTED))
        board.start()
        board.expect("running A")
        board.wait_for_export()
        self.assertEqual(board.get_file("code.py"), program("A").encode())


if __name__ == "__main__":
    unittest.main()
