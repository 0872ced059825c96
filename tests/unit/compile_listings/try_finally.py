try:
    f()
finally:
    g()
try:
    f()
except E:
    pass
else:
    h()
finally:
    g()
