a < b
a < b < c
a not in b
a is not b
a == b != c >= d
