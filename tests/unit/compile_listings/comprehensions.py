[x for x in y]
{k: v for k, v in d}
{x for x in y if x}
(x * y for x in a for y in b)
[[j for j in i] for i in m]
