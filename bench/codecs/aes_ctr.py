# AES-128 in CTR mode over 1 MB into a preallocated buffer, ROUNDS times
# (argv[1]). CPython has no AES: there the same work is pycryptodome's.
import sys

data = open("data.bin", "rb").read(int(open("data.bin.size").read()))
key = bytes(range(16))
iv = bytes(range(16, 32))
out = bytearray(len(data))
try:
    import aesio

    def encrypt():
        aesio.AES(key, aesio.MODE_CTR, iv).encrypt_into(data, out)
except ImportError:
    import os
    from Cryptodome.Cipher import AES
    # bench/codecs.py --plain asks for the portable cipher instead of AES-NI.
    aesni = "BENCH_NO_AESNI" not in os.environ

    def encrypt():
        AES.new(key, AES.MODE_CTR, nonce=b"", initial_value=iv, use_aesni=aesni).encrypt(data, output=out)
for _ in range(int(sys.argv[1])):
    encrypt()
print(bytes(out[:16]).hex())
