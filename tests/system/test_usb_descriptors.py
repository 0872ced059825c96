"""The USB descriptors as the host would read them, for each choice boot.py
can make: the device's identity and strings exactly as specified, and the
configuration's interfaces for the ports that are on."""
import os
import subprocess
import unittest

from board import TARNWICK, Board

DEVICE = bytes([18, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09, 0x12, 0x0C, 0x00, 0x03, 0x04, 1, 2, 0, 1])
MANUFACTURER = "Renesas Electronics Corporation"
PRODUCT = "RA6M5 Evaluation Kit"
INQUIRY = bytes([0x00, 0x80, 0x04, 0x02, 31, 0, 0, 0]) + b"Zephyr  " + b"FlashDisk       " + b"0.00"


def string_descriptor(text):
    data = text.encode("utf-16-le")
    return bytes([2 + len(data), 0x03]) + data


def dump(boot_py):
    """The descriptor lines of a board booting with boot_py: {label: bytes}."""
    board = Board(files={"boot.py": boot_py, "code.py": ""} if boot_py else None)
    try:
        result = subprocess.run([TARNWICK, "--flash", board.flash, "--drive-mount", "", "--log",
                                 os.path.join(board.folder, "kernel.log"), "--dump-usb-descriptors"],
                                cwd=board.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
    finally:
        board.close()
    assert result.returncode == 0, result.stderr.decode()
    # Each line is a two-word label and the bytes in hex; the simulator's own
    # lines ("data: PATH") are not among them.
    lines = {}
    for line in result.stdout.decode().splitlines():
        words = line.split()
        if words and words[0] in ("device", "configuration", "string", "inquiry"):
            lines[" ".join(words[:2])] = bytes(int(w, 16) for w in words[2:])
    return lines


def split(configuration):
    """The descriptors inside a configuration descriptor, in order."""
    parts, at = [], 0
    while at < len(configuration):
        length = configuration[at]
        assert length >= 2, configuration
        parts.append(configuration[at:at + length])
        at += length
    return parts


class Descriptors(unittest.TestCase):
    def check(self, boot_py, ports):
        lines = dump(boot_py)
        names = {1: MANUFACTURER, 2: PRODUCT}
        for i, port in enumerate(ports):
            names[3 + i] = port
        self.assertEqual(lines["string 0"], bytes([4, 0x03, 0x09, 0x04]))
        for index, text in names.items():
            self.assertEqual(lines["string %d" % index], string_descriptor(text))
        self.assertNotIn("string %d" % (len(names) + 1), lines)
        self.assertEqual(lines["inquiry TARNWICKY"], INQUIRY)
        for speed, packet in (("full-speed", 64), ("high-speed", 512)):
            self.assertEqual(lines["device " + speed], DEVICE)
            configuration = lines["configuration " + speed]
            parts = split(configuration)
            header = parts[0]
            self.assertEqual(header[:2], bytes([9, 0x02]))
            self.assertEqual(int.from_bytes(header[2:4], "little"), len(configuration))
            self.assertEqual(header[5:], bytes([1, 0, 0x80, 100]))
            interfaces = [p for p in parts if p[1] == 0x04]
            self.assertEqual(header[4], len(interfaces))
            # Each port: an association naming it, the communication and
            # data interfaces; then the drive's one interface.
            associations = [p for p in parts if p[1] == 0x0B]
            self.assertEqual([names[a[7]] for a in associations], ports)
            classes = [tuple(i[5:8]) for i in interfaces]
            self.assertEqual(classes, [(0x02, 0x02, 0x00), (0x0A, 0x00, 0x00)] * len(ports) + [(0x08, 0x06, 0x50)])
            self.assertEqual([i[2] for i in interfaces], list(range(len(interfaces))))
            endpoints = [p for p in parts if p[1] == 0x05]
            addresses = [e[2] for e in endpoints]
            self.assertEqual(len(set(addresses)), len(addresses))
            bulk = [e for e in endpoints if e[3] == 0x02]
            self.assertTrue(all(int.from_bytes(e[4:6], "little") == packet for e in bulk))

    def test_the_default_is_the_console_and_the_drive(self):
        self.check(None, ["Tarnwick Console"])

    def test_boot_py_can_add_the_data_port(self):
        self.check("import usb_cdc\nusb_cdc.enable(console=True, data=True)\n", ["Tarnwick Console", "Tarnwick Data"])

    def test_boot_py_can_leave_only_the_data_port(self):
        self.check("import usb_cdc\nusb_cdc.enable(console=False, data=True)\n", ["Tarnwick Data"])

    def test_boot_py_can_turn_both_ports_off(self):
        self.check("import usb_cdc\nusb_cdc.disable()\n", [])


if __name__ == "__main__":
    unittest.main()
