# SHA-1 of 1 MB, ROUNDS times (argv[1]).
import hashlib
import sys

data = open("data.bin", "rb").read(int(open("data.bin.size").read()))
for _ in range(int(sys.argv[1])):
    digest = hashlib.sha1(data).digest()
print(digest.hex())
