def f():
    while x:
        try:
            return
            break
        finally:
            pass
