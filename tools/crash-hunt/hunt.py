#!/usr/bin/python3
"""Crash hunt: hostile calls of every built-in type's methods, operators and
module functions, run under quorrel until a time limit.

    hunt.py --quorrel BUILD/quorrel [--seconds N] [--seed S] [--batch N]
            [--findings FILE]

Each round writes a batch of calls into a script and runs it in a child
quorrel. Every call writes a marker to stderr first, so a child that dies (a signal, a
sanitizer report, a hang) is blamed on the call whose marker came last; that
call is then run alone to see whether it faults by itself. Exceptions are the
expected outcome and are ignored. A fault is identified by the call's target
and what the child reported, so each is listed once however often it recurs.

Arguments are hostile: values at the edges of every range, self-containing
containers, objects whose __eq__, __hash__, __len__, __index__, __iter__,
__repr__ and __bool__ raise, lie or change the receiver they were handed.
The exit status is 1 when a fault was found, so a run can gate a change.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Run first in every child: the hostile classes and the value table. v(i)
# makes value i afresh (calls change their arguments), RECEIVER is the object
# a hostile method changes when it runs.
PRELUDE = r'''
import array, collections, gc, io, math, struct, sys
RECEIVER = [None]

def _meddle():
    r = RECEIVER[0]
    try:
        if isinstance(r, (list, bytearray)):
            del r[:]
        elif isinstance(r, (dict, set)):
            r.clear()
        elif isinstance(r, collections.deque):
            r.clear()
    except Exception:
        pass

class Raiser:
    def __eq__(self, o): raise ValueError("eq")
    def __lt__(self, o): raise ValueError("lt")
    def __hash__(self): raise ValueError("hash")
    def __len__(self): raise ValueError("len")
    def __index__(self): raise ValueError("index")
    def __int__(self): raise ValueError("int")
    def __float__(self): raise ValueError("float")
    def __iter__(self): raise ValueError("iter")
    def __repr__(self): raise ValueError("repr")
    def __bool__(self): raise ValueError("bool")
    def __getitem__(self, i): raise ValueError("getitem")

class Liar:
    def __eq__(self, o): return True
    def __ne__(self, o): return True
    def __lt__(self, o): return True
    def __gt__(self, o): return True
    def __hash__(self): return -1
    def __len__(self): return 2**30 - 1
    def __index__(self): return 2**31 - 1
    def __int__(self): return -2**31
    def __float__(self): return float("nan")
    def __iter__(self): return iter(range(3))
    def __repr__(self): return "\ud800" if False else "liar"
    def __bool__(self): return True
    def __getitem__(self, i):
        if isinstance(i, int) and i < 5: return i
        raise IndexError(i)

class Meddler:
    def __eq__(self, o): _meddle(); return False
    def __lt__(self, o): _meddle(); return False
    def __hash__(self): _meddle(); return 7
    def __len__(self): _meddle(); return 1
    def __index__(self): _meddle(); return 0
    def __iter__(self): _meddle(); return iter([1, 2])
    def __repr__(self): _meddle(); return "m"
    def __bool__(self): _meddle(); return False
    def __getitem__(self, i): _meddle(); raise IndexError(i)

class Odd:
    def __len__(self): return -1
    def __index__(self): return 2**100
    def __hash__(self): return 2**100
    def __iter__(self): return self
    def __next__(self): raise StopIteration
    def __repr__(self): return 5
    def __str__(self): return None
    def __bool__(self): return 2

class IntSub(int): pass
class StrSub(str): pass
class ListSub(list): pass
class DictSub(dict): pass

def _self_list():
    a = [1]; a.append(a); return a
def _self_dict():
    d = {}; d[1] = d; return d
def _nested(n):
    x = []
    for _ in range(n): x = [x]
    return x
def _long_gen():
    for i in range(5000): yield i

VALUES = [
    lambda: 0, lambda: 1, lambda: -1, lambda: 2**30 - 1, lambda: 2**30, lambda: -2**30 - 1, lambda: 2**31 - 1,
    lambda: -2**31, lambda: 2**32, lambda: 2**63, lambda: -2**64, lambda: 10**30, lambda: True, lambda: False,
    lambda: 0.0, lambda: -0.0, lambda: 1.5, lambda: float("nan"), lambda: float("inf"), lambda: -float("inf"),
    lambda: 3.4e38, lambda: 1e-45, lambda: 1j, lambda: complex("nan"), lambda: None,
    lambda: "", lambda: "a", lambda: "é€😀", lambda: "\x00", lambda: "a" * 300, lambda: "%s%d%*.*f",
    lambda: "{0}{1:>{2}}", lambda: "12_3", lambda: "0x1F", lambda: "-inf",
    lambda: b"", lambda: b"\x00\xff", lambda: b"abc" * 50, lambda: bytearray(b"xy"), lambda: bytearray(),
    lambda: memoryview(b"abc"), lambda: memoryview(bytearray(b"ab")), lambda: array.array("i", [1, 2]),
    lambda: [], lambda: [1, 2, 3], lambda: [None] * 40, lambda: _self_list(), lambda: _nested(3000),
    lambda: (), lambda: (1, (2, 3)), lambda: tuple(range(50)),
    lambda: {}, lambda: {1: 2, "a": "b"}, lambda: _self_dict(), lambda: set(), lambda: {1, 2, 3},
    lambda: frozenset([1, frozenset([2])]), lambda: range(0), lambda: range(-5, 2**31 - 1, 2**26),
    lambda: range(2**31 - 1, -2**31, -2**27),
    lambda: slice(None, None, -1), lambda: slice(2**40, -2**40, 3), lambda: slice(0, 0, 0),
    lambda: collections.deque([1, 2], 3), lambda: collections.OrderedDict(a=1),
    lambda: io.StringIO("a\nb"), lambda: io.BytesIO(b"x"), lambda: iter([1, 2]), lambda: _long_gen(),
    lambda: Raiser(), lambda: Liar(), lambda: Meddler(), lambda: Odd(), lambda: IntSub(5), lambda: StrSub("s"),
    lambda: ListSub([3]), lambda: DictSub(k=1), lambda: object(), lambda: int, lambda: len, lambda: print,
    lambda: Exception("e"), lambda: StopIteration,
]

def v(i):
    x = VALUES[i]()
    return x

# Markers go to stderr, which is written at once: a fault loses no marker.
_out = sys.stderr
def _call(n, receiver, f):
    _out.write("#%d\n" % n)
    try:
        RECEIVER[0] = receiver()
        f()
    except BaseException:
        pass
'''

# What the driver asks the child for first: the names to call on each
# receiver kind (the interpreter's own dir()).
TARGETS = {
    "type": ["int", "float", "complex", "str", "bytes", "bytearray", "list", "tuple", "dict", "set", "frozenset",
             "range", "memoryview", "slice", "array.array", "collections.deque", "collections.OrderedDict",
             "io.StringIO", "io.BytesIO"],
    "module": ["math", "struct", "collections", "io", "array", "gc", "sys", "builtins"],
}
# Names that would only stop the child or wait: not hostile, just useless.
# (Values, too, are sized so that no call runs for long by right: a range of
# 2**31 items summed is slow, not a fault; a hang is reported as one.)
SKIP = {"exit", "input", "help", "quit", "collect", "disable", "enable", "print_exception", "mem_alloc", "mem_free",
        "threshold", "__import__", "exec", "eval", "compile", "open", "breakpoint", "gc"}

OPERATORS = ["a + b", "a - b", "a * b", "a / b", "a // b", "a % b", "a ** b", "a << b", "a >> b", "a & b", "a | b",
             "a ^ b", "a < b", "a <= b", "a == b", "a != b", "a in b", "a[b]", "a[b:]", "a[:b:b]", "hash(a)",
             "len(a)", "list(iter(a))", "repr(a)", "str(a)", "bool(a)", "int(a)", "float(a)", "a % (b, b)",
             "format(a, b)", "sorted([a, b])", "max(a, b)", "divmod(a, b)", "round(a, b)", "pow(a, b, b)",
             "a.__class__(b)", "{a: b}", "{a, b}", "[a] * b", "enumerate(a, b)", "dict.fromkeys(a, b)",
             "'%*.*s' % (a, b, 'x')", "'{:{}}'.format(a, b)", "struct.pack('i', a)", "b'%d' % a",
             "del a[b]", "a[b] = b", "a += b", "a *= b", "list(zip(a, b))", "list(map(a, b))", "sum(a, b)",
             "min(a)", "any(a)", "set(a) ^ set(b)", "a.__eq__(b)", "array.array('b', a)", "bytes(a)",
             "bytearray(a)", "tuple(a)", "memoryview(a)[b]", "chr(a)", "ord(a)", "hex(a)", "bin(a)", "abs(a)"]

NUM_VALUES = None  # learnt from the child


def run_child(quorrel, source, timeout, env):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False, encoding="utf-8") as f:
        f.write(source)
        path = f.name
    try:
        proc = subprocess.run([quorrel, path], capture_output=True, timeout=timeout, env=env)
        return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        return "timeout", (e.stdout or b"").decode("utf-8", "replace"), (e.stderr or b"").decode("utf-8", "replace")
    finally:
        os.unlink(path)


def fault_of(status, err):
    """What made a child fail, or None when it ended as Python code may."""
    for pattern in (r"ERROR: AddressSanitizer: (\S+)", r"(runtime error: [^\n]*)", r"SUMMARY: (\S+Sanitizer[^\n]*)"):
        m = re.search(pattern, err)
        if m:
            return re.sub(r"0x[0-9a-f]+", "0x?", m.group(1))[:160]
    if status == "timeout":
        return "hang"
    if isinstance(status, int) and status < 0:
        return "signal %d" % -status
    if isinstance(status, int) and status > 128 and status != 130:
        return "status %d" % status
    return None


def learn_targets(quorrel, env):
    lines = ["import array, collections, io, math, struct, gc, sys, builtins"]
    for kind, names in TARGETS.items():
        for name in names:
            lines.append("print(%r, ' '.join(n for n in dir(%s) if not n.startswith('__') or n in "
                         "('__getitem__', '__setitem__', '__contains__')))" % (name, name))
    lines.append(PRELUDE)
    lines.append("print('VALUES', len(VALUES))")
    status, out, err = run_child(quorrel, "\n".join(lines), 60, env)
    if status != 0:
        sys.exit("hunt: cannot list the targets: %s %s" % (status, err[-400:]))
    methods = {}
    num_values = 0
    for line in out.splitlines():
        name, _, rest = line.partition(" ")
        if name == "VALUES":
            num_values = int(rest)
        else:
            methods[name] = [m for m in rest.split() if m not in SKIP]
    return methods, num_values


def make_call(rng, methods, num_values):
    """One call as (target description, receiver expression, callable source)."""
    def val():
        return "v(%d)" % rng.randrange(num_values)
    kind = rng.random()
    if kind < 0.55:
        owner = rng.choice(sorted(methods))
        if not methods[owner]:
            return None
        name = rng.choice(methods[owner])
        args = ", ".join(val() for _ in range(rng.randrange(4)))
        if owner in TARGETS["module"]:
            return "%s.%s" % (owner, name), "None", "lambda: %s.%s(%s)" % (owner, name, args)
        # A receiver of the type: made from a value, or a value itself.
        receiver = "%s(%s)" % (owner, val()) if rng.random() < 0.4 else val()
        return ("%s.%s" % (owner, name), receiver,
                "lambda: getattr(RECEIVER[0], %r)(%s)" % (name, args))
    op = rng.choice(OPERATORS)
    a, b = val(), val()
    body = "a = %s; b = %s; RECEIVER[0] = a; %s" % (a, b, op)
    return op, "None", "lambda: exec(%r, globals())" % body


def batch_source(calls):
    lines = [PRELUDE]
    for i, (_, receiver, fn) in enumerate(calls):
        lines.append("_call(%d, lambda: %s, %s)" % (i, receiver, fn))
    lines.append("_out.write('#done\\n')")
    return "\n".join(lines)


def last_marker(out):
    marks = re.findall(r"^#(\d+)$", out, re.M)
    return int(marks[-1]) if marks else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quorrel", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--batch", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--findings", default=None, help="append each new fault here")
    opts = parser.parse_args()
    quorrel = os.path.abspath(opts.quorrel)
    seed = opts.seed if opts.seed is not None else int(time.time())
    rng = random.Random(seed)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
    methods, num_values = learn_targets(quorrel, env)
    print("hunt: seed %d, %d targets, %d values, %s" % (seed, sum(len(m) for m in methods.values()), num_values,
                                                       quorrel), flush=True)
    deadline = time.monotonic() + opts.seconds
    faults = {}
    calls_run = 0
    rounds = 0
    while time.monotonic() < deadline:
        calls = [c for c in (make_call(rng, methods, num_values) for _ in range(opts.batch)) if c is not None]
        status, out, err = run_child(quorrel, batch_source(calls), opts.timeout, env)
        rounds += 1
        fault = fault_of(status, err)
        if fault is None:
            if "#done" not in err:
                # Not a fault of the interpreter's, but the batch did not run.
                print("hunt: a batch ended early (status %s): %s" % (status, err.strip()[-300:]), flush=True)
                continue
            calls_run += len(calls)
            continue
        i = last_marker(err)
        if i is None:
            key = ("prelude", fault)
            culprit, alone = "(before the first call)", fault
        else:
            calls_run += i + 1
            target, receiver, fn = calls[i]
            culprit = "receiver %s; %s" % (receiver, fn)
            a_status, _, a_err = run_child(quorrel, batch_source([calls[i]]), opts.timeout, env)
            alone = fault_of(a_status, a_err)
            key = (target, alone or fault)
        if key in faults:
            faults[key]["count"] += 1
            continue
        faults[key] = {"count": 1, "culprit": culprit, "alone": alone, "stderr": err[-1500:]}
        line = "FAULT %s: %s (alone: %s)\n    %s" % (key[0], fault, alone or "does not fault", culprit)
        print(line, flush=True)
        if opts.findings:
            with open(opts.findings, "a", encoding="utf-8") as f:
                f.write(line + "\n" + err[-1500:] + "\n\n")
    print("hunt: %d rounds, %d calls, %d distinct faults" % (rounds, calls_run, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
