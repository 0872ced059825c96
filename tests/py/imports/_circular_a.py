import _circular_b

name = "a"
b_name = _circular_b.name
