#!/usr/bin/env python3
"""Build the firmware's two constant qstr pools.

Scans the given source files for QV_QSTR_<name> and writes a header of
QDEF0/QDEF1 lines (static pool, then sorted pool) in qstr-number order:

    QDEF0(QV_QSTR___dir__, 0x7a, 7, "__dir__")   static pool, numbers 0..216
    QDEF1(QV_QSTR_append, 0x6b, 6, "append")     sorted pool, 217 upwards

The static pool's order is fixed (compiled-module files and the runtime use
those numbers); the sorted pool holds every other name the sources use, in
ascending byte order. The header is rewritten only when its content changes,
so touching a source file does not rebuild everything that includes it.

Names that are not identifiers are spelt with escape words between
underscores (see py/qstr.h): QV_QSTR__lt_module_gt_ is "<module>".
"""

import argparse
import os
import re
import sys

# The static pool, numbers 2 .. 216 (0 is "no string", 1 the empty string).
STATIC_POOL = [
    "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__", "__delitem__", "__enter__",
    "__exit__", "__getattr__", "__getitem__", "__hash__", "__init__", "__int__", "__iter__", "__len__",
    "__main__", "__module__", "__name__", "__new__", "__next__", "__qualname__", "__repr__", "__setitem__",
    "__str__", "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError", "Ellipsis",
    "Exception", "GeneratorExit", "ImportError", "IndentationError", "IndexError", "KeyError",
    "KeyboardInterrupt", "LookupError", "MemoryError", "NameError", "NoneType", "NotImplementedError",
    "OSError", "OverflowError", "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool", "builtins",
    "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod", "clear", "close", "const", "copy",
    "count", "dict", "dir", "divmod", "end", "endswith", "eval", "exec", "extend", "find", "format",
    "from_bytes", "get", "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items", "iter", "join", "key",
    "keys", "len", "list", "little", "locals", "lower", "lstrip", "main", "map", "quorrel", "next", "object",
    "open", "ord", "pop", "popitem", "pow", "print", "range", "read", "readinto", "readline", "remove",
    "replace", "repr", "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith", "staticmethod", "step",
    "stop", "str", "strip", "sum", "super", "throw", "to_bytes", "tuple", "type", "update", "upper", "utf-8",
    "value", "values", "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>",
    "__abs__", "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__", "__divmod__",
    "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__", "__iadd__", "__invert__", "__isub__",
    "__le__", "__lshift__", "__lt__", "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__",
    "__pos__", "__pow__", "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmod__",
    "__rmul__", "__ror__", "__rpow__", "__rrshift__", "__rshift__", "__rsub__", "__rtruediv__", "__rxor__",
    "__set__", "__sub__", "__truediv__", "__xor__",
]
STATIC_POOL_LEN = 217
MAX_LEN = 255

# Escape words for characters that cannot appear in a C identifier.
ESCAPES = {
    "space": " ", "bang": "!", "dquote": '"', "hash": "#", "dollar": "$", "percent": "%", "amp": "&",
    "squote": "'", "lparen": "(", "rparen": ")", "star": "*", "plus": "+", "comma": ",", "hyphen": "-",
    "dot": ".", "slash": "/", "colon": ":", "semicolon": ";", "lt": "<", "equals": "=", "gt": ">",
    "question": "?", "atsign": "@", "lbracket": "[", "backslash": "\\", "rbracket": "]", "caret": "^",
    "backquote": "`", "lbrace": "{", "pipe": "|", "rbrace": "}", "tilde": "~", "newline": "\n", "cr": "\r",
    "tab": "\t",
}
WORD_OF_CHAR = {c: w for w, c in ESCAPES.items()}
# Longest first, so that no word is taken for a prefix of a longer one.
WORDS = sorted(ESCAPES, key=len, reverse=True)

NAME_RE = re.compile(r"\bQV_QSTR_(\w*)")


def escape_at(name, i):
    """The escape word whose opening underscore is at name[i], or None."""
    if name[i] != "_" or (i > 0 and name[i - 1] == "_"):
        return None
    for word in WORDS:
        end = i + 1 + len(word)
        if name.startswith(word, i + 1) and end < len(name) and name[end] == "_":
            return word
    return None


def decode(name):
    """The text of QV_QSTR_<name>."""
    out = []
    i = 0
    while i < len(name):
        word = escape_at(name, i)
        if word is None:
            out.append(name[i])
            i += 1
            continue
        out.append(ESCAPES[word])
        i += 1 + len(word)  # now at the closing underscore
        if escape_at(name, i) is None:
            i += 1  # it closes this escape only; otherwise it opens the next one
    return "".join(out)


def encode(text):
    """A name whose decoding is text (for the static pool's ids)."""
    out = ""
    after_escape = False
    for c in text:
        if c.isascii() and (c.isalnum() or c == "_"):
            if after_escape:
                out += "_"
            out += c
            after_escape = False
        elif c in WORD_OF_CHAR:
            out += ("" if after_escape else "_") + WORD_OF_CHAR[c]
            after_escape = True
        else:
            raise ValueError("no escape word for %r in %r" % (c, text))
    if after_escape:
        out += "_"
    if decode(out) != text:
        raise ValueError("text %r cannot be written as a name" % text)
    return out


def compute_hash(data):
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    return (h & 0xFF) or 1


def c_string(data):
    out = []
    for b in data:
        c = chr(b)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":  # "?" could start a trigraph
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def scan(paths):
    names = set()
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                names.update(NAME_RE.findall(f.read()))
        except FileNotFoundError:
            pass  # a file deleted since the build was configured
    return names


def build(paths):
    assert len(STATIC_POOL) + 2 == STATIC_POOL_LEN
    entries = [("QV_QSTRnull", b"")]  # number 0: no string
    static_texts = {"": "QV_QSTR_"}
    entries.append(("QV_QSTR_", b""))
    for text in STATIC_POOL:
        name = "QV_QSTR_" + encode(text)
        static_texts[text] = name
        entries.append((name, text.encode()))

    by_text = {}
    for name in sorted(scan(paths)):
        text = decode(name)
        ident = "QV_QSTR_" + name
        if text in static_texts:
            if static_texts[text] != ident:
                raise ValueError("%s spells the static qstr %r differently from %s" % (ident, text, static_texts[text]))
            continue
        if text in by_text and by_text[text] != ident:
            raise ValueError("%s and %s both spell %r" % (by_text[text], ident, text))
        by_text[text] = ident
    sorted_pool = sorted(by_text.items(), key=lambda kv: kv[0].encode())

    lines = ["// Generated by tools/gen_qstr.py from the firmware's sources; do not edit.",
             "// Static pool (fixed order), then the sorted pool (ascending bytes)."]
    for name, data in entries:
        h = 0 if name == "QV_QSTRnull" else compute_hash(data)
        lines.append("QDEF0(%s, 0x%02x, %d, %s)" % (name, h, len(data), c_string(data)))
    for text, name in sorted_pool:
        data = text.encode()
        if len(data) > MAX_LEN:
            raise ValueError("%s is longer than %d bytes" % (name, MAX_LEN))
        lines.append("QDEF1(%s, 0x%02x, %d, %s)" % (name, compute_hash(data), len(data), c_string(data)))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output", required=True)
    ap.add_argument("--stamp", help="file touched on every run (for the build's dependency tracking)")
    ap.add_argument("--sources-from", help="file listing the sources to scan, one per line")
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()
    paths = list(args.sources)
    if args.sources_from:
        with open(args.sources_from) as f:
            paths += [line.strip() for line in f if line.strip()]
    try:
        content = build(paths)
    except ValueError as e:
        print("gen_qstr: error: %s" % e, file=sys.stderr)
        return 1
    old = None
    if os.path.exists(args.output):
        with open(args.output) as f:
            old = f.read()
    if content != old:
        tmp = args.output + ".tmp"
        with open(tmp, "w") as f:
            f.write(content)
        os.replace(tmp, args.output)
    if args.stamp:
        with open(args.stamp, "w"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
