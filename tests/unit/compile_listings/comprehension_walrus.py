def f(r):
    [y := i for i in r]
    return y
[z := j for j in s]
[acc := acc + n for n in s]
