# sigint-after: READY
# Ctrl-C reaches a busy loop in a generator that a for loop resumes, in
# nested functions: the finally blocks of every frame run while it unwinds,
# innermost first.
def numbers():
    try:
        yield 1
        print("READY", flush=True)
        n = 0
        while True:
            n += 1
    finally:
        print("generator finally")


def consume():
    try:
        total = 0
        for x in numbers():
            total += x
    finally:
        print("consume finally")


def outer():
    try:
        consume()
    finally:
        print("outer finally")


try:
    outer()
except KeyboardInterrupt:
    print("interrupted")
print("still running", sum(x for x in range(5)))
