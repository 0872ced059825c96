# Backslash continuations, compared with CPython: joined lines compile; a
# continuation with nothing after it, at the end of the text, is a SyntaxError
# (an eval of one once compiled to broken code instead).
CASES = [
    "1\\",
    "x = 1 \\",
    "x = 1 \\\n",
    "x = (1 +\\\n2)",
    "x = 1\\\n\n",
    "x = 1 + \\\n  2\nprint(x)",
    "if True: \\\n  print('joined')",
    "# a comment \\",
    "s = 'a\\\nb'",
]
for src in CASES:
    for mode in ("exec", "eval"):
        try:
            code = compile(src, "case", mode)
            print(repr(src), mode, "compiles")
            if mode == "exec":
                exec(code, {})
        except SyntaxError:
            print(repr(src), mode, "SyntaxError")
try:
    eval("1\\")
except SyntaxError:
    print("eval SyntaxError")
