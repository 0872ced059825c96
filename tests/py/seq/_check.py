# Helpers for the sequence scripts: run a table of cases and print each
# result, or the name of the exception it raised (messages are our own).


def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


def table(cases):
    for name, f in cases:
        print(name, "->", attempt(f))
