# sigint-after: READY
# Ctrl-C (SIGINT) raises KeyboardInterrupt at the next check point of a busy
# loop; finally blocks run while it unwinds.
try:
    try:
        print("READY", flush=True)
        n = 0
        while True:
            n += 1
    finally:
        print("finally ran")
except KeyboardInterrupt:
    print("interrupted")
print("still running", sum(range(10)))
