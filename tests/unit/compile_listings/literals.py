()
t = ()
l = []
l = [1]
l = [1, 2, x]
d = {}
d = {1: 2}
d = {1: 2, 3: x}
s = {x}
s = {1, 2, x}
t = (1, x)
t = 1,
e = ...
b = b"bytes"
s = "a long string constant"
