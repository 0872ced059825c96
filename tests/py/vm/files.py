# Host files through open(): text and binary reads, lines, iteration, writes
# and the mode errors. CPython is the oracle. (_lines.txt is checked in; the
# write test uses a scratch file in /tmp.)
with open("_lines.txt") as f:
    print(repr(f.readline()))
    print(repr(f.read(8)))
    print(repr(f.read()))
    print(repr(f.read()))
print([line for line in open("_lines.txt")])
print(open("_lines.txt").readlines())
print(open("_lines.txt", "rb").read(12))
with open("_lines.txt", "rb") as f:
    print(f.readline(), len(f.read()))

path = "/tmp/quorrel_vm_files_test.txt"
with open(path, "w") as f:
    print(f.write("written\n"), f.write("λ\n"))
with open(path, "a") as f:
    f.write("appended")
print(open(path).read().split("\n"))
with open(path, "wb") as f:
    f.write(b"\x00\x01bytes")
print(open(path, "rb").read())

for bad in ["rw", "rr", "r+b+", "rz", "", "bt"]:
    try:
        open(path, bad)
    except ValueError:
        print("ValueError for mode", repr(bad))
try:
    open("_no_such_file.txt")
except OSError as e:
    print("OSError", e.errno)
f = open(path)
f.close()
f.close()
try:
    f.read()
except ValueError:
    print("read after close: ValueError")
