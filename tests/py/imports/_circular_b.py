import _circular_a

name = "b"
a_seen_partially = not hasattr(_circular_a, "name")
