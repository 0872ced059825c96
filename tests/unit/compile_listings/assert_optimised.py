# opt: 1
assert x
y = 1
