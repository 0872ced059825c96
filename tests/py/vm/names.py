# Name lookup: locals, globals, builtins, unbound locals, deletion, global
# and nonlocal declarations. CPython is the oracle.
import builtins

g = "global"


def reads_global():
    return g


def unbound_local():
    try:
        print(local_later)
    except NameError:
        print("unbound local: NameError")
    local_later = 1
    del local_later
    try:
        local_later
    except NameError:
        print("deleted local: NameError")
    try:
        del local_later
    except NameError:
        print("deleting a deleted local: NameError")


def shadows():
    g = "local"
    return g


def assigns_global():
    global g, new_global
    g = "changed"
    new_global = "made"


print(reads_global(), shadows())
unbound_local()
assigns_global()
print(g, new_global)

try:
    undefined_name
except NameError:
    print("undefined: NameError")
x = 1
del x
try:
    x
except NameError:
    print("deleted global: NameError")
try:
    del x
except NameError:
    print("deleting a missing global: NameError")

# Builtins: found after globals; a global of the same name shadows them.
print(len("abc"))
len = lambda s: "shadowed"
print(len("abc"))
del len
print(len("abc"))
builtins.my_builtin = "visible"
print(my_builtin)
del builtins.my_builtin
try:
    my_builtin
except NameError:
    print("removed builtin: NameError")


# Class bodies look names up in their own namespace first.
value = "module"


class C:
    value = "class"
    seen = value

    def method(self):
        return value


print(C.seen, C().method())


# A function whose code changes a global it reads through the module.
counter = 0


def bump():
    global counter
    counter += 1
    return counter


print(bump(), bump(), counter)


# nonlocal across two levels.
def outer():
    n = 0

    def middle():
        def inner():
            nonlocal n
            n += 10
        inner()
        return n
    return middle()


print(outer())
print(sorted(k for k in globals() if not k.startswith("_"))[:6])
