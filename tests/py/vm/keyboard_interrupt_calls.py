# sigint-after: READY
# Ctrl-C also stops a loop that spends its time in method calls and in
# nested function calls.
items = []


def work():
    items.append(1)
    items.pop()


try:
    print("READY", flush=True)
    while True:
        work()
except KeyboardInterrupt:
    print("interrupted")
