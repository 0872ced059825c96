# driver: getpass reads the console without echo, warnings print to it
"""getpass and warnings on the console, driven through quorrel's input and
output: the line editor's keys (backspace and DEL remove a whole UTF-8
character, Ctrl-C interrupts, Ctrl-D ends an empty line, other control
bytes are ignored, CR ends the line), where the prompt goes, and the
warning lines the default filter prints."""

import sys

from _driver import Failures, quorrel_path, run_quorrel

QUORREL_SIDE = r"""
import getpass, io, warnings

def attempt(*args, **kw):
    try:
        return repr(getpass.getpass(*args, **kw))
    except BaseException as e:
        return type(e).__name__

results = [attempt() for _ in range(9)]
stream = io.StringIO()
results.append(attempt("PIN? ", stream))
results.append(repr(stream.getvalue()))
results.append(attempt(stream=5))
results.append(attempt("last: "))
print("|".join(results))
warnings.warn("first")
warnings.warn("second", FutureWarning)
class Mine(Warning):
    pass
warnings.simplefilter("always")
warnings.warn(12, Mine)
"""

KEYS = [
    (b"ab\x08c\r", "'ac'"),
    (b"p\xc3\xa9\x7fw\r", "'pw'"),  # DEL removes the two-byte character
    (b"\x08\x08\xc3\xa9t\xf0\x9f\x98\x80\r", "'ét😀'"),
    (b"\x03", "KeyboardInterrupt"),
    (b"\x04", "EOFError"),
    (b"a\x04b\r", "'ab'"),
    (b"\x01\x1b\t\nx\x00\r", "'x'"),
    (b"\xff\r", "UnicodeError"),
    (b"\r", "''"),
    (b"1234\r", "'1234'"),
]


def main():
    quorrel = quorrel_path()
    failures = Failures()
    stdin = b"".join(keys for keys, _ in KEYS)  # the last attempt meets the end of the input
    out, err, status, _ = run_quorrel(quorrel, QUORREL_SIDE, stdin=stdin)
    results = [r for _, r in KEYS[:9]] + [KEYS[9][1], repr("PIN? \r\n"), "OSError", "EOFError"]
    prompts = "".join("Password: " + ("\r\n" if r not in ("KeyboardInterrupt", "EOFError") else "")
                      for r in results[:9]) + "last: "
    expected = prompts + "|".join(results) + "\n"
    failures.check(status == 0, "quorrel failed: %s" % err)
    failures.check(out.decode("utf-8", "replace") == expected, "output %r, expected %r" % (out, expected))
    lines = [line for line in err.splitlines() if line]
    failures.check(lines == ["Warning: first", "FutureWarning: second", "Mine: 12"], "warnings %r" % lines)
    return failures.report()


if __name__ == "__main__":
    sys.exit(main())
