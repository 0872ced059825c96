# args: one "two words" -x
# sys.argv as CPython sets it for `quorrel sys_argv.py ARGS`.
import sys

print(sys.argv)
