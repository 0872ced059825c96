with a as x, b:
    f()
with c as (y, z):
    pass
