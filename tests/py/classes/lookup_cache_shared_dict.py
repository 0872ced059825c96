# A class keeps the dictionary given to type() as its own (CPython copies
# it), so changes made through that dictionary reach the class, and lookups
# that ran before must see them. Expected output checked in beside.
import gc

ns = {"f": lambda self: "f1"}
C = type("C", (), ns)
c = C()
out = [c.f(), getattr(c, "g", "no g")]
ns["f"] = lambda self: "f2"
ns["g"] = 7
out += [c.f(), c.g]
del ns["g"]
out.append(getattr(c, "g", "no g"))
ns.update({"g": 8})
out.append(c.g)
ns.pop("g")
out.append(getattr(c, "g", "no g"))
ns.setdefault("g", 9)
out.append(c.g)
ns.popitem()
ns.clear()
out.append(getattr(c, "f", "no f"))
print(out)


# The namespace of a class body, kept through locals().
class K:
    space = locals()

    def m(self):
        return "m1"


k = K()
print(k.m())
K.space["m"] = lambda self: "m2"
print(k.m())


# Module globals serving as a class's table.
def top():
    return "top"


G = type("G", (), globals())
print(G.top(), getattr(G, "later", "no later"))
later = "now"
print(G.later)
del later
gc.collect()
print(getattr(G, "later", "no later"))
