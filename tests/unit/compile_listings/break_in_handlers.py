for x in y:
    try:
        break
    finally:
        f()
while a:
    with m:
        continue
while b:
    try:
        pass
    except E:
        break
def f():
    while x:
        try:
            return
            break
        finally:
            pass
