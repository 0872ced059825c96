# driver: hand-made .qvy code that is well formed but cannot run safely
"""The bytecode verifier through import, run by CPython with --quorrel PATH.

Each case is a module whose code passes the loader's structural checks (every
index and jump in range) but breaks one of the interpreter loop's
assumptions: it must give our ValueError before any of it runs. Beside each
class of fault, a good variant of the same shape loads and runs.
(The whole tests/py suite, compiled to .qvy by our compiler, passing the
verifier is the py_qvy run.)
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qvy_loader import fun_data, module, raw, run_importer  # noqa: E402

INVALID = "ValueError: invalid bytecode in .qvy file"


def sig(n_state, n_exc=0, n_pos=0):
    """A signature byte: n_state up to 16, at most one block, up to three positional parameters."""
    return bytes([(n_state - 1) << 3 | n_exc << 2 | n_pos])


def unit(code, n_state=2, n_exc=0, cells=b"", children=(), n_pos=0):
    """A unit named by qstr 0 whose parameters (all positional) are named by it too."""
    names = b"\x00" * (1 + n_pos)
    size = bytes([len(names) << 1 | len(cells)])
    return raw(fun_data(code, signature=sig(n_state, n_exc, n_pos), size=size, info=names + cells), children)


def mod(code, **kw):
    return module(unit=unit(code, **kw))


# A child that returns the contents of the cell its closure passes first.
CLOSED_CHILD = unit(b"\x25\x00\x63", n_pos=1)

# (name, file contents, expected line after the name)
CASES = [
    # The stack: below the frame, past its size, into the locals.
    ("pop_empty_stack", mod(b"\x59\x51\x63"), INVALID),
    ("rot_three_of_two", mod(b"\x51\x51\x5b\x59\x59\x51\x63", n_state=3), INVALID),
    ("for_iter_without_iterator", mod(b"\x51\x4b\x01\x59\x51\x63"), INVALID),
    ("deeper_than_declared", mod(b"\x51\x51\x59\x59\x51\x63", n_state=1), INVALID),
    ("deep_as_declared", mod(b"\x51\x51\x59\x59\x51\x63", n_state=2), "ok"),
    ("stack_into_locals", mod(b"\x51\xc1\x51\x63", n_state=2), INVALID),
    ("stack_beside_locals", mod(b"\x51\xc1\x51\x63", n_state=3), "ok"),
    # Paths meeting with different depths.
    ("join_at_two_depths", mod(b"\x52\x44\x41\x51\x51\x63", n_state=3), INVALID),
    ("join_at_one_depth", mod(b"\x52\x44\x42\x51\x59\x51\x63", n_state=3), "ok"),
    # Blocks: more than declared, none to leave, leaving too many.
    ("try_except", mod(b"\x48\x02\x4a\x03\x59\x4a\x00\x51\x63", n_exc=1), "ok"),
    ("block_not_declared", mod(b"\x48\x02\x4a\x03\x59\x4a\x00\x51\x63", n_exc=0), INVALID),
    ("end_finally_without_block", mod(b"\x51\x5d\x51\x63"), INVALID),
    ("pop_except_without_block", mod(b"\x4a\x00\x51\x63"), INVALID),
    ("unwind_without_block", mod(b"\x40\x41\x01\x51\x63"), INVALID),
    # An unwinding jump entering a finally: at its level, or deeper than its
    # handler was checked for.
    ("unwind_through_finally", mod(b"\x49\x04\x40\x43\x01\x51\x5d\x51\x63", n_exc=1), "ok"),
    ("unwind_above_finally_level", mod(b"\x49\x05\x51\x40\x43\x01\x51\x5d\x51\x63", n_state=3, n_exc=1), INVALID),
    # A running finally's payload is only END_FINALLY's: here it would be
    # replaced by a made-up unwind count.
    ("finally", mod(b"\x49\x01\x51\x5d\x51\x63", n_exc=1), "ok"),
    ("finally_payload_replaced", mod(b"\x49\x01\x51\x59\x85\x5d\x51\x63", n_exc=1), INVALID),
    # An except handler's exception likewise: it may re-raise it, or take it
    # and leave by POP_EXCEPT_JUMP, but not end on a count of its own making.
    ("except_reraise", mod(b"\x48\x02\x4a\x01\x5d\x51\x63", n_exc=1), "ok"),
    ("except_payload_replaced", mod(b"\x48\x02\x4a\x03\x59\x85\x5d\x51\x63", n_exc=1), INVALID),
    # Cells: loads and stores only on cells, never replaced by a plain store.
    ("deref_of_plain_local", mod(b"\x25\x00\x59\x51\x63"), INVALID),
    ("deref_of_cell", mod(b"\x51\x27\x00\x25\x00\x59\x51\x63", cells=b"\x00"), "ok"),
    ("cell_replaced", mod(b"\x51\xc0\x51\x63", cells=b"\x00"), INVALID),
    # Closures: their values are cells loaded from cell locals; a child that
    # reads closed-over cells is only ever made as such a closure.
    ("closure_of_cell", mod(b"\x51\x27\x00\xb0\x20\x00\x01\x34\x00\x59\x51\x63", cells=b"\x00",
                            children=[CLOSED_CHILD]), "ok"),
    ("closure_of_none", mod(b"\x51\x20\x00\x01\x34\x00\x59\x51\x63", children=[CLOSED_CHILD]), INVALID),
    ("closure_child_as_function", mod(b"\x32\x00\x59\x51\x63", children=[CLOSED_CHILD]), INVALID),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorrel", required=True)
    quorrel = os.path.abspath(parser.parse_args().quorrel)
    with tempfile.TemporaryDirectory(prefix="qvy-verify-") as folder:
        for name, data, _ in CASES:
            with open(os.path.join(folder, name + ".qvy"), "wb") as f:
                f.write(data)
        lines = run_importer(quorrel, folder, [name for name, _, _ in CASES])
    expected = [name + " " + outcome for name, _, outcome in CASES]
    failures = ["%s\n  expected %s" % (g, e) for g, e in zip(lines, expected) if g != e]
    if len(lines) != len(expected):
        failures.append("%d lines, expected %d" % (len(lines), len(expected)))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
