# pend_throw (ours) on a generator that a for loop is running: the next
# resumption raises the pending exception inside the generator at its yield.
def pend():
    try:
        yield 1
        yield 2
    except ValueError:
        yield "caught"


p = pend()
out = []
for v in p:
    out.append(v)
    if v == 1:
        p.pend_throw(ValueError())
print(out)
