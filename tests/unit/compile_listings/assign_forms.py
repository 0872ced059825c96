a, b = c, d
a, b = 1, 2
a = b = c
a, *b, c = x
[a] = x
[] = x
(a, b), c = x
x.y = 1
x[i] = 2
x.y.z[1:2] = 3
