# driver: .qvy files, good and damaged, imported by quorrel
"""Compiled modules (.qvy) through import, run by CPython with --quorrel PATH.

- The checked-in _qvy_fixture.qvy (compiled from _qvy_fixture_src.py) imports
  and prints what CPython prints running the source.
- Hand-made files: every header variant, bad tables, bad constants and
  bytecode that would leave its tables or its code each give their own
  ValueError (the messages are ours), a function made without the defaults
  its signature promises a TypeError; good hand-made files load and run.
- The fixture cut at every byte gives the truncated-file error each time.
Everything runs in one quorrel process per table, in a temporary folder.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OTHER = "ValueError: compiled module of another interpreter, not a .qvy file"
INCOMPATIBLE = "ValueError: incompatible .qvy file"
NATIVE = "ValueError: native code in .qvy unsupported"
TRUNCATED = "ValueError: truncated .qvy file"
HEADER = b"T\x06\x03\x1f"

# Imports the fixture cut at every byte, one cut after the other under one
# name (a failed import leaves nothing in sys.modules).
CUTTER = """
data = open("fixture.qvy", "rb").read()
for cut in range(len(data)):
    with open("cut.qvy", "wb") as f:
        f.write(data[:cut])
    try:
        __import__("cut")
        print(cut, "ok")
    except Exception as e:
        print(cut, type(e).__name__ + ": " + str(e))
"""

# Imports each module named in names.txt and prints one line for it (a file:
# the board's command line is short).
IMPORTER = """
for name in open("names.txt").read().split():
    try:
        __import__(name)
        print(name, "ok")
    except Exception as e:
        print(name, type(e).__name__ + ": " + str(e))
"""


def uint(n):
    groups = [n & 0x7F]
    n >>= 7
    while n:
        groups.append(n & 0x7F | 0x80)
        n >>= 7
    return bytes(reversed(groups))


def qstr_text(text):
    data = text.encode() if isinstance(text, str) else text
    return uint(len(data) << 1) + data + b"\0"


def fun_data(code, n_state=2, signature=None, size=b"\x02", info=b"\x00"):
    """A unit: signature (n_state, nothing else), n_info 1 and no cells, its name (qstr 0), code."""
    sig = bytes([(n_state - 1) << 3]) if signature is None else signature
    return sig + size + info + code


def raw(data, children=(), kind=0):
    head = uint(len(data) << 3 | (4 if children else 0) | kind) + data
    return head + (uint(len(children)) + b"".join(children) if children else b"")


def module(code=b"\x51\x63", qstrs=(qstr_text("m.py"),), objs=(), header=HEADER, unit=None):
    body = unit if unit is not None else raw(fun_data(code))
    return header + uint(len(qstrs)) + uint(len(objs)) + b"".join(qstrs) + b"".join(objs) + body


def const(kind, data=b"", nul=False):
    return bytes([kind]) + (uint(len(data)) + data + (b"\0" if nul else b"") if kind in (5, 6, 7, 8, 9) else data)


# print(obj 0): LOAD_NAME print (qstr 1), LOAD_CONST_OBJ 0, CALL_FUNCTION 1, POP_TOP, None, RETURN
PRINT_CONST = b"\x11\x01\x23\x00\x34\x01\x59\x51\x63"
PRINT_QSTRS = (qstr_text("m.py"), qstr_text("print"))


def printing(obj):
    return module(PRINT_CONST, PRINT_QSTRS, (obj,))


def nested_tuple(depth):
    return b"\x0a\x01" * depth + b"\x01"


# (name, file contents, expected line after the name)
CASES = [
    ("empty_module", module(), "ok"),
    ("sub_version_unchecked", module(header=b"T\x06\x00\x1f"), "ok"),
    ("narrower_small_int", module(header=b"T\x06\x03\x1e"), "ok"),
    ("static_qstr", module(qstrs=(uint(5),)), "ok"),
    ("other_interpreter", b"Q\x06\x03\x1f" + module()[4:], OTHER),
    ("wrong_magic", b"M\x06\x03\x1f" + module()[4:], INCOMPATIBLE),
    ("version_5", module(header=b"T\x05\x03\x1f"), INCOMPATIBLE),
    ("small_int_32", module(header=b"T\x06\x03\x20"), INCOMPATIBLE),
    ("native_arch_1", module(header=b"T\x06\x07\x1f"), NATIVE),
    ("native_arch_bit7", module(header=b"T\x06\x83\x1f"), NATIVE),
    ("arch_bit6_only", module(header=b"T\x06\x43\x1f"), INCOMPATIBLE),
    ("arch_without_sub_version", module(header=b"T\x06\x04\x1f"), INCOMPATIBLE),
    ("native_code_kind", module(unit=raw(fun_data(b"\x51\x63"), kind=1)), NATIVE),
    ("no_qstrs", module(qstrs=()), INCOMPATIBLE),
    ("static_qstr_0", module(qstrs=(uint(1),)), INCOMPATIBLE),
    ("static_qstr_217", module(qstrs=(uint(217 << 1 | 1),)), INCOMPATIBLE),
    ("qstr_without_nul", module(qstrs=(uint(8) + b"m.pyX",)), INCOMPATIBLE),
    ("qstr_bad_utf8", module(qstrs=(qstr_text(b"m\xff.py"),)), INCOMPATIBLE),
    ("huge_qstr_count", module()[:4] + uint(1 << 27), TRUNCATED),
    ("huge_text", module()[:4] + b"\x01\x00" + uint(1 << 27), TRUNCATED),
    ("object_kind_0", printing(b"\x00"), INCOMPATIBLE),
    ("object_kind_11", printing(b"\x0b"), INCOMPATIBLE),
    ("str_bad_utf8", printing(const(5, b"\xc3(", True)), INCOMPATIBLE),
    ("str_without_nul", printing(const(5, b"abc") + b"x"), INCOMPATIBLE),
    ("int_not_decimal", printing(const(7, b"12x")), "ValueError: invalid syntax for integer with base 10"),
    ("deep_tuple", printing(nested_tuple(100000)), "RuntimeError: maximum recursion depth exceeded"),
    ("huge_tuple", HEADER + b"\x01\x01" + qstr_text("m.py") + b"\x0a" + uint(1 << 27), TRUNCATED),
    ("opcode_0", module(b"\x00\x51\x63"), INCOMPATIBLE),
    ("qstr_index_out_of_range", module(b"\x10\x01\x59\x51\x63"), INCOMPATIBLE),
    ("const_index_out_of_range", module(b"\x23\x00\x59\x51\x63"), INCOMPATIBLE),
    ("child_index_out_of_range", module(b"\x32\x00\x59\x51\x63"), INCOMPATIBLE),
    ("local_out_of_range", module(b"\x24\x05\x59\x51\x63"), INCOMPATIBLE),
    ("fast_multi_out_of_range", module(b"\xb3\x59\x51\x63"), INCOMPATIBLE),
    ("jump_past_end", module(b"\x42\x7f\x51\x63"), INCOMPATIBLE),
    ("jump_before_start", module(b"\x42\x00\x51\x63"), INCOMPATIBLE),
    ("jump_into_operand", module(b"\x42\x41\x10\x00\x59\x51\x63"), INCOMPATIBLE),
    ("falls_off_the_end", module(b"\x51\x59"), INCOMPATIBLE),
    ("operand_cut", module(b"\x51\x63\x10"), INCOMPATIBLE),
    ("yield_outside_generator", module(b"\x51\x67\x59\x51\x63"), INCOMPATIBLE),
    ("no_code", module(unit=raw(fun_data(b""))), INCOMPATIBLE),
    ("size_beyond_data", module(unit=raw(fun_data(b"\x51\x63", size=b"\x7e"))), INCOMPATIBLE),
    ("defaults_beyond_parameters", module(unit=raw(fun_data(b"\x51\x63", signature=b"\x88\x01"))), INCOMPATIBLE),
    ("trailing_byte", module() + b"\x00", INCOMPATIBLE),
    # A function whose signature promises a default that MAKE_FUNCTION does not give.
    ("defaults_not_given", module(b"\x32\x00\x34\x00\x59\x51\x63", unit=raw(fun_data(b"\x32\x00\x34\x00\x59\x51\x63"), children=[
        raw(fun_data(b"\xb0\x63", signature=b"\x89\x01", size=b"\x04", info=b"\x00\x00"))])),
     "TypeError: function defaults do not match its parameters"),
    ("good_jumps", module(b"\x42\x40\x51\x63"), "ok"),
    ("print_str", printing(const(5, "h\u00e9".encode(), True)), "ok"),
    ("print_bytes", printing(const(6, b"", True)), "ok"),
    ("print_int", printing(const(7, b"-123456789012345678901234567890")), "ok"),
    ("print_float", printing(const(8, b"1.5")), "ok"),
    ("print_complex", printing(const(9, b"1.5-2j")), "ok"),
    ("print_tuple", printing(b"\x0a\x04\x01\x02\x03\x04"), "ok"),
    # print(STATIC is TEXT): entry 1 is static qstr 2 ("__dir__"), entry 2 the same text.
    ("print_static_is_text", module(b"\x11\x03\x10\x01\x10\x02\xde\x34\x01\x59\x51\x63",
                                    (qstr_text("m.py"), uint(5), qstr_text("__dir__"), qstr_text("print")),
                                    unit=raw(fun_data(b"\x11\x03\x10\x01\x10\x02\xde\x34\x01\x59\x51\x63",
                                                      n_state=3))), "ok"),
]
# What the good printing files print, in order.
PRINTED = ["h\u00e9", "b''", "-123456789012345678901234567890", "1.5", "(1.5-2j)", "(None, False, True, Ellipsis)",
           "True"]


def run_importer(quorrel, folder, names):
    with open(os.path.join(folder, "names.txt"), "w") as f:
        f.write(" ".join(names))
    result = subprocess.run([quorrel, "-c", IMPORTER], cwd=folder, capture_output=True, timeout=600)
    if result.returncode != 0:
        sys.exit("quorrel failed with status %d:\n%s" % (result.returncode, result.stderr.decode(errors="replace")))
    return result.stdout.decode().splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorrel", required=True)
    quorrel = os.path.abspath(parser.parse_args().quorrel)
    failures = []
    with open(os.path.join(HERE, "_qvy_fixture.qvy"), "rb") as f:
        fixture = f.read()
    with tempfile.TemporaryDirectory(prefix="qvy-loader-") as folder:
        # The fixture against CPython running its source.
        with open(os.path.join(folder, "fixture.qvy"), "wb") as f:
            f.write(fixture)
        got = subprocess.run([quorrel, "-c", "import fixture"], cwd=folder, capture_output=True, timeout=600)
        expected = subprocess.run([sys.executable, "_qvy_fixture_src.py"], cwd=HERE, capture_output=True)
        if got.stdout != expected.stdout or got.returncode != 0:
            failures.append("fixture: %r\n  CPython: %r\n  stderr: %s" % (got.stdout, expected.stdout, got.stderr))

        for name, data, _ in CASES:
            with open(os.path.join(folder, name + ".qvy"), "wb") as f:
                f.write(data)
        lines = run_importer(quorrel, folder, [name for name, _, _ in CASES])
        expected_lines = []
        printed = iter(PRINTED)
        for name, _, outcome in CASES:
            if name.startswith("print_"):
                expected_lines.append(next(printed))
            expected_lines.append(name + " " + outcome)
        if lines != expected_lines:
            failures += ["%s\n  expected %s" % (g, e) for g, e in zip(lines, expected_lines) if g != e]
            if len(lines) != len(expected_lines):
                failures.append("%d lines, expected %d" % (len(lines), len(expected_lines)))

        # Every cut of the fixture, from the empty file to one byte short.
        result = subprocess.run([quorrel, "-c", CUTTER], cwd=folder, capture_output=True, timeout=600)
        lines = result.stdout.decode().splitlines()
        if result.returncode != 0 or len(lines) != len(fixture):
            failures.append("cuts: status %d, %d lines\n%s" % (result.returncode, len(lines), result.stderr))
        failures += [line for line in lines if line.split(" ", 1)[1] != TRUNCATED]
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
