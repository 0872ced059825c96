a or b or c
a and b
not a
x = a if b else c
if a and b or c:
    pass
if not (a or b):
    pass
