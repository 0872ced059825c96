# The gc module, identities of immediate words, and the interned-name length
# limit (ours by design: the expected output is checked in).
import gc

print(id(None), id(False), id(True))
print(id(1) == id(1), id(12345) == id(12345))

print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
print(gc.collect())

# Garbage made and dropped is given back by a collection.
before = gc.mem_alloc()
junk = [[i] * 10 for i in range(200)]
grown = gc.mem_alloc()
junk = None
gc.collect()
print(grown > before, gc.mem_alloc() < grown)
print(gc.mem_free() > 0, isinstance(gc.mem_free(), int))

# 255 bytes is the longest interned name.
for n in (255, 256):
    name = "n" * n
    try:
        exec(name + " = 1")
        print(n, "ok")
    except RuntimeError:
        print(n, "RuntimeError")
