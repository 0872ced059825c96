"""I2C, SPI and the rotary encoder on the simulated board, driven from the
REPL while the board harness sets the world outside: device models on the
buses (EEPROM, temperature sensor, loggers), faults, and encoder turns.

Slices of buffers follow Python's slice rules; the expected bytes are
computed here with CPython's own slicing.
"""

import array
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import board as sim  # noqa: E402


class Buses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = sim.Board(args=("--gpio-log", "pins.jsonl")).start()
        cls.b.repl()
        cls.py("import board, busio, digitalio, rotaryio, array, microcontroller")
        cls.py("from vendrake_bus_device.i2c_device import I2CDevice")
        cls.py("from vendrake_bus_device.spi_device import SPIDevice")

    @classmethod
    def tearDownClass(cls):
        cls.b.close()

    @classmethod
    def py(cls, code):
        return cls.b.exec_py(code)

    def value(self, expr):
        return self.b.py_value(expr)

    def error(self, statement):
        return self.b.py_error(statement)

    def i2c_device(self, address):
        return json.loads(json.dumps(self.b.control(cmd="dump")["i2c"]["0x%02x" % address]))

    def test_i2c_registers_and_faults(self):
        self.py("i2c = board.I2C()")
        self.assertTrue(self.value("i2c is board.I2C() and i2c is board.ARDUINO_I2C() and i2c is board.IIC1()"))
        self.assertEqual(self.error("i2c.scan()"), "RuntimeError")
        self.assertTrue(self.value("i2c.try_lock()"))
        self.assertFalse(self.value("i2c.try_lock()"))  # held: a second user waits
        self.assertEqual(self.value("i2c.scan()"), [0x30, 0x3C, 0x48, 0x50])  # 0x3C: the oled
        self.assertEqual(self.error("i2c.readfrom_into(0x48, bytearray(0))"), "ValueError")
        self.py("i2c.unlock()")
        # The temperature sensor: pointer register 0, 12 bits left-justified.
        self.b.control(cmd="i2c", address=0x48, set="temperature", value="-10.25")
        self.py("t = I2CDevice(i2c, 0x48)")
        self.py("buf = bytearray(2)")
        self.py("with t:\n    t.write_then_readinto(bytes([0]), buf)")
        raw = self.value("bytes(buf)")
        self.assertEqual(((raw[0] << 8 | raw[1]) >> 4) - 4096, int(-10.25 / 0.0625))
        self.py("with t:\n    t.write(bytes([3, 0x50, 0x10]))\n    t.write_then_readinto(bytes([3]), buf)")
        self.assertEqual(self.value("bytes(buf)"), b"\x50\x10")
        # The EEPROM: a write that runs past its 32-byte page wraps to the
        # page's start; reads run on across pages.
        self.py("e = I2CDevice(i2c, 0x50)")
        self.py("with e:\n    e.write(bytes([0x01, 0x1C]) + b'ABCDEFGH')")
        self.py("got = bytearray(40)")
        self.py("with e:\n    e.write_then_readinto(bytes([0x01, 0x00]), got)")
        got = self.value("bytes(got)")
        self.assertEqual(got[28:32], b"ABCD")
        self.assertEqual(got[0:4], b"EFGH")
        self.assertEqual(got[4:28] + got[32:40], b"\xff" * 32)
        memory = bytes.fromhex(self.i2c_device(0x50)["memory"])
        self.assertEqual(memory[0x100:0x104], b"EFGH")
        self.assertEqual(memory[0x11C:0x120], b"ABCD")
        # Faults: no acknowledge, a busy bus, a refused transfer.
        for fault, errno in (("nack", 5), ("busy", 16), ("unsupported", 95)):
            self.b.control(cmd="i2c", address=0x50, fault=fault)
            self.assertEqual(self.error("with e:\n    e.write(b'\\x00\\x00')"), "OSError %d" % errno, fault)
        self.b.control(cmd="i2c", address=0x50, fault="none")
        self.assertEqual(self.error("I2CDevice(i2c, 0x51)"), "ValueError")
        # A device answering garbage: reads come back, nothing breaks.
        self.b.control(cmd="i2c", address=0x48, fault="garbage")
        self.py("with t:\n    for _ in range(50):\n        t.write_then_readinto(bytes([0]), buf)")
        self.b.control(cmd="i2c", address=0x48, fault="none")
        self.assertEqual(self.value("1 + 1"), 2)

    def test_i2c_buffer_slices(self):
        self.b.control(cmd="i2c", address=0x30, set="clear")
        self.py("i2c = board.I2C()")
        self.py("i2c.try_lock()")
        data = bytes(range(1, 11))
        self.py("data = bytes(range(1, 11))")
        cases = [(0, None), (2, None), (2, 5), (-3, None), (0, -2), (-20, 4), (8, 3), (12, None), (0, 0)]
        expected = []
        for start, end in cases:
            args = "start=%d" % start + ("" if end is None else ", end=%d" % end)
            self.py("i2c.writeto(0x30, data, %s)" % args)
            expected.append(("w", data[start:end]))
        # array('H') slices count elements of two bytes.
        self.py("words = array.array('H', [0x0102, 0x0304, 0x0506])")
        self.py("i2c.writeto(0x30, words, start=1, end=-0x7fffffff)")  # empty
        expected.append(("w", b""))
        self.py("i2c.writeto(0x30, words, start=1)")
        expected.append(("w", array.array("H", [0x0102, 0x0304, 0x0506])[1:].tobytes()))
        # Reads into a slice of the buffer; the rest is untouched.
        self.py("into = bytearray(b'.' * 8)")
        self.py("i2c.readfrom_into(0x30, into, start=2, end=-2)")
        self.assertEqual(self.value("bytes(into)"), b"..\x00\x01\x02\x03..")
        expected.append(("r", b"\x00\x01\x02\x03"))
        self.py("i2c.writeto_then_readfrom(0x30, data, into, out_start=8, in_start=-3, in_end=7)")
        self.assertEqual(self.value("bytes(into)"), b"..\x00\x01\x02\x04\x05.")
        expected += [("w", data[8:]), ("r", b"\x04\x05")]
        self.assertEqual(self.error("i2c.writeto_then_readfrom(0x30, data, into, in_start=5, in_end=5)"),
                         "ValueError")
        self.py("i2c.unlock()")
        # The device helper passes its slices on to the bus.
        self.py("dev = I2CDevice(i2c, 0x30)\ninto = bytearray(b'.' * 8)\nwith dev:\n"
                "    dev.write(data, start=-4, end=9)\n    dev.readinto(into, start=5)\n"
                "    dev.write_then_readinto(data, into, out_end=2, in_start=1, in_end=3)")
        # (The logger's reply counts on from the reads above.)
        self.assertEqual(self.value("bytes(into)"), b".\x09\x0a..\x06\x07\x08")
        expected += [("w", b""), ("w", data[-4:9]), ("r", b"\x06\x07\x08"), ("w", data[:2]), ("r", b"\x09\x0a")]
        log = self.i2c_device(0x30)["transactions"]
        self.assertEqual([(kind, bytes.fromhex(h)) for kind, h in log], expected)

    def test_spi_device_on_the_logger(self):
        self.b.control(cmd="spi", name="logger", set="clear", value="")
        self.b.control(cmd="spi", name="logger", set="reply", value="a0a1a2a3a4a5")
        self.py("spi = board.SPI()")
        self.assertTrue(self.value("spi is board.SPI() and spi is board.SPI0()"))
        self.py("cs = digitalio.DigitalInOut(board.D6)")
        self.py("dev = SPIDevice(spi, cs, baudrate=2000000, polarity=1, phase=1, extra_clocks=9)")
        self.assertTrue(self.value("cs.value"))  # deselected until entered
        self.py("got = bytearray(4)")
        self.py("with dev as s:\n    s.write(b'\\x9f')\n    s.write_readinto(b'\\x01\\x02\\x03\\x04', got)\n"
                "    s.readinto(got, start=1, end=3, write_value=0x5a)")
        self.assertEqual(self.value("bytes(got)"), b"\xa1\xa5\xa0\xa4")
        self.assertFalse(self.value("spi.try_lock() and (spi.unlock() or False)"))
        self.py("dev2 = SPIDevice(spi, cs, cs_active_value=True)")
        self.py("with dev2 as s:\n    s.write(b'hello', start=1, end=-1)")
        log = self.b.control(cmd="dump")["spi"]["logger"]["transactions"]
        self.assertEqual(len(log), 1)  # dev2 selects with a high line: the logger stays deselected
        t = log[0]
        self.assertEqual((t["frequency"], t["operation"]), (2000000, 8 << 5 | 2 | 4))
        self.assertEqual(bytes.fromhex(t["mosi"]), b"\x9f\x01\x02\x03\x04\x5a\x5a")
        self.assertEqual(bytes.fromhex(t["miso"]), b"\xa0\xa1\xa2\xa3\xa4\xa5\xa0")
        self.assertEqual(self.value("spi.frequency"), 100000)
        self.py("spi.try_lock()")
        self.assertEqual(self.error("spi.configure(bits=7)"), "ValueError")
        self.assertEqual(self.error("spi.write_readinto(bytearray(2), bytearray(3))"), "ValueError")
        self.py("spi.write(b'')")
        self.py("spi.configure(baudrate=1000000)")
        self.assertEqual(self.value("spi.frequency"), 1000000)
        self.py("spi.unlock()")
        self.assertEqual(self.error("spi.write(b'x')"), "RuntimeError")

    def test_spi_buffer_slices(self):
        # One selection of the logger: every byte out is checked against
        # CPython's slices of the same buffers, every byte in against the
        # logger's reply at the same place.
        self.b.control(cmd="spi", name="logger", set="clear", value="")
        self.b.control(cmd="spi", name="logger", set="reply", value=bytes(range(0x80, 0x100)).hex())
        self.py("spi = board.SPI()\nspi.try_lock()\ncs = digitalio.DigitalInOut(board.D6)\n"
                "cs.switch_to_output(False)\ndata = bytes(range(1, 11))")
        data = bytes(range(1, 11))
        sent = b""
        for start, end in [(0, None), (2, None), (2, 5), (-3, None), (0, -2), (-20, 4), (8, 3), (12, None)]:
            self.py("spi.write(data, start=%d%s)" % (start, "" if end is None else ", end=%d" % end))
            sent += data[start:end]
        self.py("into = bytearray(b'.' * 8)\nspi.readinto(into, start=-6, end=-2, write_value=0x5a)")
        reply_at = len(sent)
        sent += b"\x5a" * 4
        self.assertEqual(self.value("bytes(into)"), b".." + bytes(range(0x80 + reply_at, 0x84 + reply_at)) + b"..")
        self.py("into = bytearray(8)\nspi.write_readinto(data, into, out_start=6, in_start=-20, in_end=4)")
        reply_at = len(sent)
        sent += data[6:]
        self.assertEqual(self.value("bytes(into)"), bytes(range(0x80 + reply_at, 0x84 + reply_at)) + bytes(4))
        self.py("words = array.array('H', [0x0102, 0x0304, 0x0506])\nspi.write(words, start=-2, end=5)")
        sent += array.array("H", [0x0102, 0x0304, 0x0506])[-2:5].tobytes()
        self.assertEqual(self.error("spi.write_readinto(data, into, out_end=3, in_end=4)"), "ValueError")
        self.py("cs.value = True\nspi.unlock()\ncs.deinit()")
        log = self.b.control(cmd="dump")["spi"]["logger"]["transactions"]
        self.assertEqual(len(log), 1)
        self.assertEqual(bytes.fromhex(log[0]["mosi"]), sent)

    def test_a_held_bus_keeps_device_helpers_waiting_until_ctrl_c(self):
        self.py("i2c = board.I2C()\nspi = board.SPI()\ni2c.try_lock()\nspi.try_lock()")
        for enter in ("I2CDevice(i2c, 0x48)", "SPIDevice(spi).__enter__()"):
            # Ctrl-C once the line runs (the marker is out), not while it is typed.
            self.b.write("print('wait' + 'ing'); %s\r" % enter)
            self.b.expect(b"waiting\r\n")
            self.assertFalse(self.value_after_ctrl_c())
        self.py("i2c.unlock()\nspi.unlock()")
        self.assertTrue(self.value("I2CDevice(i2c, 0x48) is not None"))

    def value_after_ctrl_c(self):
        self.b.write(b"\x03")
        self.b.expect(b"KeyboardInterrupt")
        self.b.expect(sim.REPL_PROMPT)
        return self.value("i2c.try_lock() or spi.try_lock()")  # both still held by this program

    def test_pins_that_do_not_exist(self):
        self.assertEqual(self.error("microcontroller.pin.P7_00"), "AttributeError")
        self.assertEqual(self.error("board.D16"), "AttributeError")
        self.assertEqual(self.error("digitalio.DigitalInOut(board.I2C)"), "TypeError")
        with self.assertRaises(AssertionError):
            self.b.control(cmd="pin", pin="P7_00")

    def test_wrong_types_and_values(self):
        self.py("i2c = board.I2C()\nspi = board.SPI()\ni2c.try_lock()\nspi.try_lock()")
        cases = [
            ("i2c.writeto(0x30, 5)", "TypeError"), ("i2c.readfrom_into(0x30, b'xx')", "TypeError"),
            ("i2c.probe('x')", "TypeError"), ("i2c.writeto(0x30, b'x', start='a')", "TypeError"),
            ("spi.readinto(b'ab')", "TypeError"), ("spi.write([1, 2])", "TypeError"),
            ("spi.configure(polarity=2)", "ValueError"), ("spi.configure(phase=-1)", "ValueError"),
            ("spi.configure(bits=10)", "ValueError"), ("spi.configure(baudrate='fast')", "TypeError"),
            ("SPIDevice(spi, 5)", "TypeError"), ("I2CDevice(i2c, 'x', probe=False)", "TypeError"),
            ("rotaryio.IncrementalEncoder(board.D4, 5)", "TypeError"),
            ("board.UART().readinto(b'ro')", "TypeError"), ("board.UART().read('x')", "TypeError"),
        ]
        for call, error in cases:
            self.assertEqual(self.error(call), error, call)
        self.py("i2c.unlock()\nspi.unlock()")

    def test_bus_constructors_refuse(self):
        self.assertEqual(self.error("busio.I2C(board.SCL, board.SDA)"), "NotImplementedError")
        self.assertEqual(self.error("busio.I2C(1, board.SDA)"), "TypeError")
        self.assertEqual(self.error("busio.SPI(board.SCK)"), "ValueError")
        self.assertEqual(self.error("busio.SPI(board.SCK, board.MOSI)"), "NotImplementedError")
        self.assertEqual(self.error("busio.UART()"), "NotImplementedError")

    def test_encoder_counts_played_turns(self):
        self.py("enc = rotaryio.IncrementalEncoder(board.D4, board.D5)")
        self.assertEqual(self.value("enc.position"), 0)
        self.b.control(cmd="turn", encoder="knob", steps=4 * 5)
        self.assertEqual(self.value("enc.position"), 5)
        self.b.control(cmd="turn", encoder="knob", steps=-4 * 7)
        self.assertEqual(self.value("enc.position"), -2)
        # Contact bounce: back and forth between two states moves nothing.
        for _ in range(10):
            self.b.control(cmd="turn", encoder="knob", steps=1)
            self.b.control(cmd="turn", encoder="knob", steps=-1)
        self.assertEqual(self.value("enc.position"), -2)
        self.b.control(cmd="turn", encoder="knob", steps=3)  # not yet a whole step
        self.assertEqual(self.value("enc.position"), -2)
        self.b.control(cmd="turn", encoder="knob", steps=1)
        self.assertEqual(self.value("enc.position"), -1)
        self.py("enc.divisor = 2")
        self.py("enc.position = 100")
        self.b.control(cmd="turn", encoder="knob", steps=8)
        self.assertEqual(self.value("(enc.position, enc.divisor)"), (104, 2))
        self.py("enc.deinit()")
        self.py("enc.deinit()")
        self.assertEqual(self.error("enc.position"), "ValueError")
        self.b.control(cmd="turn", encoder="knob", steps=8)  # nobody listens now
        self.py("with rotaryio.IncrementalEncoder(board.D4, board.D5, divisor=1) as e2:\n    pass")
        self.assertEqual(self.error("e2.divisor"), "ValueError")
        # A played recording of the contacts (A, B): a forward detent whose
        # contacts bounce twice, a clean one, a backward one, and half a step
        # taken back.
        self.py("e3 = rotaryio.IncrementalEncoder(board.D4, board.D5)")
        recording = [(0, 1), (1, 1), (0, 1), (0, 0), (0, 1), (0, 0), (1, 0), (1, 1),
                     (0, 1), (0, 0), (1, 0), (1, 1),
                     (1, 0), (0, 0), (0, 1), (1, 1),
                     (0, 1), (0, 0), (0, 1), (1, 1)]
        self.b.control(cmd="play", pins=["P1_12", "P1_13"], states=[list(s) for s in recording])
        self.assertEqual(self.value("e3.position"), 1)
        self.py("e3.deinit()")

    def test_buttons_and_pin_events(self):
        self.py("sw = digitalio.DigitalInOut(board.PUSH_BUTTON_SWITCH_1)")
        self.assertTrue(self.value("sw.value"))
        self.b.control(cmd="press", button="sw1")
        self.assertFalse(self.value("sw.value"))
        self.b.control(cmd="release", button="sw1")
        self.assertTrue(self.value("sw.value"))
        last = self.b.control(cmd="events")["last"]
        self.py("led = digitalio.DigitalInOut(board.LED2)")
        self.py("led.switch_to_output()")
        self.py("for v in (1, 0, 1, 0):\n    led.value = v")
        events = self.b.control(cmd="events", after=last, pin="P0_07")["events"]
        self.assertEqual([e["level"] for e in events][-4:], [1, 0, 1, 0])
        stamps = [e["ms"] for e in events]
        self.assertEqual(stamps, sorted(stamps))
        self.assertEqual(self.b.control(cmd="pin", pin="P0_07")["level"], 0)
        with open(os.path.join(self.b.folder, "pins.jsonl")) as log:
            lines = [json.loads(line) for line in log if '"P0_07"' in line]
        self.assertEqual([e["level"] for e in lines][-4:], [1, 0, 1, 0])


if __name__ == "__main__":
    unittest.main()
