x: int
y: int = 5
def f():
    z: int
    return z
