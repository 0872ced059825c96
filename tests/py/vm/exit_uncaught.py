# An uncaught exception: the output so far, then status 1 (the traceback
# goes to standard error).
print("before")


def fail():
    raise ValueError("uncaught")


fail()
print("not reached")
