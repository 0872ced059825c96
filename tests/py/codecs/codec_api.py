# zlib, hashlib, aesio, rainbowio and warnings by design: their results and
# the errors of their arguments, which have no CPython counterpart (aesio,
# rainbowio) or differ from it (zlib's ValueError status, hashlib's two
# algorithms, warnings' one filter). The codecs' outputs themselves are
# checked against CPython and pycryptodome by zlib_oracle.py,
# hashlib_digests.py and aesio_ciphers.py.
import aesio
import hashlib
import rainbowio
import warnings
import zlib


def outcome(f, *args, **kw):
    try:
        return repr(f(*args, **kw))
    except Exception as e:
        return type(e).__name__ + (": %s" % e.args[0] if e.args else "")


print("-- zlib")
packed = bytes.fromhex("789ccb48cdc9c90700062c0215")  # b"hello"
print(zlib.decompress(packed), zlib.decompress(packed, 15, 1), zlib.decompress(bytearray(packed), 0, 0))
print(outcome(zlib.decompress, packed[2:-4]), outcome(zlib.decompress, packed[2:-4], -15))
print(outcome(zlib.decompress, b""), outcome(zlib.decompress, packed, 31), outcome(zlib.decompress, packed[:-1]))
print(outcome(zlib.decompress, 5), outcome(zlib.decompress, packed, "15"), outcome(zlib.decompress, packed, 1, 2, 3))
print(zlib.decompress(bytes.fromhex("789c030000000001")), zlib.decompress(memoryview(packed)))

print("-- hashlib")
print(outcome(hashlib.new, "md5"), outcome(hashlib.new, "SHA256"), outcome(hashlib.new, 5))
print(outcome(hashlib.new, "sha256", 5), outcome(hashlib.sha1, "text"), outcome(hashlib.sha256().update, 7))
print(hashlib.new("sha1").digest_size, hashlib.sha256().digest_size, hashlib.new("sha256", None).digest()[:4])
print(type(hashlib.sha1()).__name__)

print("-- aesio")
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
key = bytes(range(16))
iv = bytes(range(100, 116))
ecb = aesio.AES(key)
print(ecb.mode, outcome(ecb.encrypt_into, bytes(32), bytearray(32)), outcome(ecb.encrypt_into, bytes(8), bytearray(8)))
print(outcome(ecb.encrypt_into, bytes(16), bytearray(15)), outcome(ecb.encrypt_into, bytes(16), bytes(16)))
print(outcome(ecb.encrypt_into, 16, bytearray(16)))
cbc = aesio.AES(key, aesio.MODE_CBC, iv)
print(outcome(cbc.encrypt_into, bytes(20), bytearray(20)), outcome(cbc.decrypt_into, bytes(0), bytearray(0)))
print(outcome(aesio.AES, bytes(15)), outcome(aesio.AES, bytes(33)), outcome(aesio.AES, key, 3))
print(outcome(aesio.AES, key, aesio.MODE_CBC, bytes(15)), outcome(aesio.AES, key, aesio.MODE_CBC, b"x" * 17))
print("an IV that is no buffer:", outcome(aesio.AES, key, aesio.MODE_CBC, 12345))
print("text offers a buffer:", aesio.AES("a 16 byte string", aesio.MODE_CBC, IV="and a 16-byte IV").mode)
print(outcome(setattr, cbc, "mode", 3), outcome(setattr, cbc, "mode", "2"), cbc.mode)
print(aesio.AES(key, mode=aesio.MODE_CTR, IV=iv, counter=7, segment_size=128).mode)

# CBC: one call of 32 bytes is two calls of 16.
one = bytearray(32)
aesio.AES(key, aesio.MODE_CBC, iv).encrypt_into(bytes(range(32)), one)
two = aesio.AES(key, aesio.MODE_CBC, iv)
first, second = bytearray(16), bytearray(16)
two.encrypt_into(bytes(range(16)), first)
two.encrypt_into(bytes(range(16, 32)), second)
print("CBC 32 = 16 + 16:", one == first + second)

# CTR: 20 bytes in one call and in two of 10 agree on the first 10 only,
# since every call starts a new key-stream block.
one = bytearray(20)
aesio.AES(key, aesio.MODE_CTR, iv).encrypt_into(bytes(20), one)
two = aesio.AES(key, aesio.MODE_CTR, iv)
first, second = bytearray(10), bytearray(10)
two.encrypt_into(bytes(10), first)
two.encrypt_into(bytes(10), second)
print("CTR 20 vs 10 + 10:", one[:10] == first, one[10:] == second, one[10:].hex(), second.hex())

# Changing the mode keeps the chaining block; rekey resets it and keeps the mode.
c = aesio.AES(key, aesio.MODE_CBC, iv)
block = bytearray(16)
c.encrypt_into(bytes(16), block)
c.mode = aesio.MODE_CTR
after = bytearray(16)
c.encrypt_into(bytes(16), after)
expected = bytearray(16)
aesio.AES(key, aesio.MODE_ECB).encrypt_into(bytes(block), expected)
print("CTR continues from the CBC block:", after == expected, c.mode)
c.rekey(bytes(24))
zero_iv = bytearray(16)
c.encrypt_into(bytes(16), zero_iv)
fresh = bytearray(16)
aesio.AES(bytes(24), aesio.MODE_CTR).encrypt_into(bytes(16), fresh)
print("rekey:", c.mode, zero_iv == fresh, outcome(c.rekey, bytes(7)), outcome(c.rekey, key, bytes(3)))
c.rekey(key, iv)
again = bytearray(16)
c.encrypt_into(bytes(16), again)
fresh = bytearray(16)
aesio.AES(key, aesio.MODE_CTR, iv).encrypt_into(bytes(16), fresh)
print("rekey with an IV:", again == fresh)

print("-- rainbowio")
for pos in [0, 1, 42.5, 84, 84.9, 85, 127, 169.99, 170, 200, 254, 255, 255.5, 256, 300, 1000.25, -1, -85, -256.5]:
    print(pos, "%06x" % rainbowio.colorwheel(pos))
print(rainbowio.colorwheel(float("nan")), rainbowio.colorwheel(float("inf")), outcome(rainbowio.colorwheel, "1"))

print("-- warnings")
warnings.simplefilter("ignore")
print(warnings.warn("quiet"))
warnings.simplefilter("error")
print(outcome(warnings.warn, "loud"), outcome(warnings.warn, "future", FutureWarning))


class Mine(Warning):
    pass


print(outcome(warnings.warn, "mine", Mine), outcome(warnings.warn, 42, Mine))
try:
    warnings.warn("raised", Mine)
except Mine as e:
    print(type(e).__name__, e.args)
print(outcome(warnings.warn, "x", ValueError), outcome(warnings.warn, "x", 5), outcome(warnings.warn, "x", Mine()))
print(outcome(warnings.simplefilter, "bogus"), outcome(warnings.simplefilter, "default"), outcome(warnings.simplefilter, 1))
warnings.simplefilter("always")
print(warnings.warn("printed"))
