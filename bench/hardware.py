#!/usr/bin/env python3
"""Hardware figures of the simulated board: GPIO toggles from a Python loop,
I2C and SPI throughput through the device models, UART throughput through
board.UART0()'s loopback (each 128-byte piece written, then read back: one
receive queue at a time), and SD card sequential write and read throughput
through storage.VfsFat.

    bench/hardware.py [--build build] [--quick]

Figures are the board's own clock (time.monotonic_ns) around the Python
code; the simulator runs the models at host speed, so they measure the
firmware's path (bindings, bus layer, card driver, FAT), not a real bus.
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))

PROGRAM = """
import board, digitalio, time, sdcardio, storage, os
N = {n}
def rate(count, t0):
    return count * 1e9 / (time.monotonic_ns() - t0)
d = digitalio.DigitalInOut(board.D13)
d.switch_to_output()
t0 = time.monotonic_ns()
for i in range(N):
    d.value = True
    d.value = False
print("gpio toggles/s", rate(2 * N, t0))
i2c = board.I2C()
i2c.try_lock()
buf = bytearray(4096)
t0 = time.monotonic_ns()
for i in range(N // 100):
    i2c.writeto_then_readfrom(0x50, bytes(2), buf)
print("i2c read bytes/s", rate(N // 100 * 4096, t0))
t0 = time.monotonic_ns()
for i in range(N // 100):
    i2c.writeto(0x30, buf)
print("i2c write bytes/s", rate(N // 100 * 4096, t0))
i2c.unlock()
spi = board.SPI()
spi.try_lock()
spi.configure(baudrate=8000000)
t0 = time.monotonic_ns()
for i in range(N // 10):
    spi.write(buf)
print("spi write bytes/s", rate(N // 10 * 4096, t0))
t0 = time.monotonic_ns()
for i in range(N // 10):
    spi.readinto(buf, write_value=0xFF)
print("spi read bytes/s", rate(N // 10 * 4096, t0))
spi.unlock()
uart = board.UART0()
uart.timeout = 1
uart.reset_input_buffer()
piece = bytes(range(128))
back = bytearray(128)
t0 = time.monotonic_ns()
for i in range(N // 10):
    uart.write(piece)
    uart.readinto(back)
print("uart loopback bytes/s", rate(N // 10 * 128, t0) if back == piece else 0)
sd = sdcardio.SDCard(board.SPI(), board.D10)
storage.mount(storage.VfsFat(sd), "/sd")
block = bytes(range(256)) * 16
size = {sd_kib} * 1024
t0 = time.monotonic_ns()
with open("/sd/bench.bin", "wb") as f:
    for i in range(size // 4096):
        f.write(block)
print("sd write bytes/s", rate(size, t0))
t0 = time.monotonic_ns()
with open("/sd/bench.bin", "rb") as f:
    while f.readinto(buf):
        pass
print("sd read bytes/s", rate(size, t0))
storage.umount("/sd")
print("bench done")
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--quick", action="store_true", help="short runs (a check that the figures come)")
    args = parser.parse_args()
    os.environ["TARNWICK_BUILD"] = os.path.abspath(args.build)
    import board as sim
    sim.BUILD = os.environ["TARNWICK_BUILD"]
    sim.TARNWICK = os.path.join(sim.BUILD, "tarnwick")
    n, sd_kib = (1000, 64) if args.quick else (20000, 1024)
    program = PROGRAM.format(n=n, sd_kib=sd_kib)
    b = sim.Board(files={"code.py": program})
    image = os.path.join(b.folder, "sdcard.img")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.fat", image], check=True, capture_output=True)
    try:
        b.start()
        out = b.expect(b"bench done", timeout=600).decode()
    finally:
        b.close()
    for line in out.replace("\r", "").split("\n"):
        if "/s " in line:
            name, value = line.rsplit(" ", 1)
            print("%-20s %12.0f" % (name, float(value)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
