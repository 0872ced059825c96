# zlib.decompress to 1 MB of text, ROUNDS times (argv[1]).
import sys
import zlib

data = open("text.z", "rb").read(int(open("text.z.size").read()))
for _ in range(int(sys.argv[1])):
    out = zlib.decompress(data)
print(len(out))
