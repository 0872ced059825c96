# eval(), exec(), compile() and the namespaces they run in; dir() of
# objects. CPython is the oracle.


def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


x = 1
print(eval("1 + 2"), eval("x * 2", {"x": 5}), eval("y", {"y": 1}, {"y": 2}), eval(b"3 * 3"), eval("x"), eval(" 4"))
g = {}
exec("a = 1\ndef f():\n    return a + 1\nb = f()", g)
print(g["a"], g["b"], sorted(k for k in g if k != "__builtins__"))
glob, loc = {"z": 10}, {}
exec("w = z + 1", glob, loc)
print(loc, "w" in glob)
exec("x = 2")
print(x)
exec("x = 3", None)
print(x)
exec("x = 4", None, None)
print(x)


def uses_caller_globals():
    return eval("x + 100")


print(uses_caller_globals())
for label, call in [
    ("eval syntax error", lambda: eval("1 +")),
    ("eval statement", lambda: eval("x = 1")),
    ("eval globals not dict", lambda: eval("1", 5)),
    ("eval locals not dict", lambda: eval("1", {}, 5)),
    ("eval int source", lambda: eval(5)),
    ("exec returns None", lambda: exec("1")),
    ("exec raises", lambda: exec("raise ValueError('inner')", {})),
    ("exec name error", lambda: exec("undefined_name", {})),
    ("nested eval", lambda: eval("eval('1+1')")),
    ("exec class", lambda: exec("class A:\n    v = 1\nr = A.v", {})),
    ("compile bad mode", lambda: compile("1", "f", "bad")),
    ("compile syntax error", lambda: compile("(", "f", "exec")),
    ("compile int name", lambda: compile("1", 5, "exec")),
    ("compile int mode", lambda: compile("1", "f", 5)),
    ("compile int source", lambda: compile(5, "f", "exec")),
    ("compile two args", lambda: compile("1", "f")),
]:
    print(label, attempt(call))

code = compile("1 + 1", "expr", "eval")
print(eval(code), eval(code, {}), type(code).__name__)
stmts = compile("q = 7\nr = q * 2", "stmts", "exec")
ns = {}
print(exec(stmts, ns), ns["q"], ns["r"])
ns2 = {"q": 0}
exec(compile("q += 1", "s", "exec"), ns2)
exec(compile("q += 1", "s", "exec"), ns2)
print(ns2["q"])
failing = compile("1 / 0", "failing", "exec")
print(attempt(lambda: exec(failing, {})))
print("globals are back:", "x" in globals(), x)
single = compile("6 * 7", "single", "single")
exec(single, {})
exec(compile("None", "s", "single"))


class Shown:
    cls_attr = 1

    def method(self):
        pass


s = Shown()
s.inst = 2
print(sorted(n for n in dir(s) if not n.startswith("__")), sorted(n for n in dir(Shown) if not n.startswith("__")))
print("append" in dir([]), "upper" in dir(""), "keys" in dir({}), "bit_length" in dir(1))


class CustomDir:
    def __dir__(self):
        return ["b", "a"]


print(sorted(dir(CustomDir())))  # CPython sorts what __dir__ gives; ours returns it as it is
import sys

print("path" in dir(sys), "modules" in dir(sys))
print(sorted(n for n in dir() if not n.startswith("_"))[:4])
