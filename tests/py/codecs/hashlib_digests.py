# SHA-1 and SHA-256 digests against CPython's hashlib, which is the oracle:
# the script prints the same digests under both. The data comes from a small
# generator both interpreters compute alike, at the lengths around the
# 64-byte block and its padding, fed whole and in chunks of every awkward
# size, through copy() and repeated digest() calls.
import hashlib


def data(seed, n):
    out = bytearray(n)
    x = seed * 2654435761 % 2**32 + 1
    for i in range(n):
        x = (x * 1103515245 + 12345) % 2**31
        out[i] = x >> 16 & 0xFF
    return bytes(out)


LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 4096]
message = data(7, 3000)

for name in ("sha1", "sha256"):
    print(name, hashlib.new(name).digest_size)
    for n in LENGTHS:
        print(name, n, hashlib.new(name, data(n, n)).digest().hex())
    for chunk in [1, 2, 7, 55, 63, 64, 65, 129, 1000]:
        h = hashlib.new(name)
        for i in range(0, len(message), chunk):
            h.update(message[i:i + chunk])
        print(name, "chunks of", chunk, h.digest().hex())
    h = hashlib.new(name, message[:100])
    copy = h.copy()
    h.update(message[100:])
    copy.update(b"other")
    print(name, "after copy", h.digest().hex(), copy.digest().hex())
    print(name, "digest twice", h.digest() == h.digest())
    h.update(b"more")
    print(name, "update after digest", h.digest().hex())
    h = hashlib.new(name)
    h.update(b"")
    h.update(bytearray(b"abc"))
    h.update(memoryview(b"def"))
    print(name, "buffers", h.digest().hex(), h.digest() == hashlib.new(name, b"abcdef").digest())
    big = message * 30
    h = hashlib.new(name)
    for i in range(0, len(big), 4099):
        h.update(big[i:i + 4099])
    print(name, "90000 bytes", h.digest().hex(), hashlib.new(name, big).digest() == h.digest())

print(hashlib.sha1(b"abc").digest().hex(), hashlib.sha256(b"abc").digest().hex())
print(hashlib.sha1().digest() == hashlib.new("sha1").digest(), hashlib.sha256(b"x").digest_size)
