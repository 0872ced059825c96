# Many names made at run time: attributes, globals and keyword arguments
# (CPython is the oracle).
class Bag:
    pass


bag = Bag()
names = ["name_%d_%s" % (i, "x" * (i % 30)) for i in range(600)]
for i, name in enumerate(names):
    setattr(bag, name, i)
print(all(getattr(bag, name) == i for i, name in enumerate(names)))
print(sum(getattr(bag, name) for name in names))

g = globals()
for i in range(300):
    g["global_%d" % i] = i * 2
print(global_0, global_299, sum(g["global_%d" % i] for i in range(300)))


def kw(**kwargs):
    return sorted(kwargs.items())


print(kw(**{"key_%d" % i: i for i in range(5)}))
print("same_name_" + "1" == "same_name_1", hasattr(bag, "name_7_" + "x" * 7))
