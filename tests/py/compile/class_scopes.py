# Methods resolve free variables past the classes around them, whose names
# are attributes, even when a class binds the same name; the class body's
# own reads and stores stay by name. CPython is the oracle.
def outer():
    v = 5
    class C:
        v = 1
        def m(self): return v
        w = v
        def n(self):
            def inner(): return v
            return inner()
    return C().m(), C.w, C().n(), C.v
print(outer())
def outer2():
    x = "outer"
    class A:
        x = "A"
        class B:
            x = "B"
            def get(self): return x
        def get(self): return x
    return A.B().get(), A().get(), A.x, A.B.x
print(outer2())
def outer3():
    y = 1
    class D:
        def get(self): return y
    y = 2
    return D().get()
print(outer3())
def outer4():
    z = 1
    class E:
        z = 2
        def set(self):
            nonlocal z
            z = 3
    E().set()
    return z, E.z
print(outer4())
def outer5():
    q = 10
    class F:
        r = q + 1
        q = 11
        def g(self): return q
    return F().g(), F.q, F.r
try:
    print(outer5())
except NameError:
    print("NameError: a class body reads its own names by name")
class G:
    a = 1
    def f(self):
        try:
            return a
        except NameError:
            return "NameError"
print(G().f())
def outer6():
    class H:
        k = 7
        vals = [k for _ in range(2)] if False else None
        def f(self): return __class__
    return H().f() is H
print(outer6())
