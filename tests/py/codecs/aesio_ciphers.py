# AES against the FIPS-197 and SP 800-38A test vectors, and against
# pycryptodome (Debian's) on seeded keys, IVs and lengths in every mode, fed
# in chunks: under CPython the same script runs over pycryptodome
# (_aesio_oracle.py), whose output is the oracle.
try:
    import aesio
except ImportError:
    import _aesio_oracle as aesio


def h(text):
    return bytes.fromhex(text)


def run(cipher, encrypt, data):
    out = bytearray(len(data))
    (cipher.encrypt_into if encrypt else cipher.decrypt_into)(data, out)
    return bytes(out)


print("-- FIPS-197 appendix C")
plain = h("00112233445566778899aabbccddeeff")
for key, expected in [
    ("000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"),
    ("000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"),
    ("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"),
]:
    cipher = aesio.AES(h(key), aesio.MODE_ECB)
    got = run(cipher, True, plain)
    print(len(key) * 4, got.hex() == expected, run(cipher, False, got) == plain)

print("-- SP 800-38A appendix F")
PLAIN = h("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
KEYS = {
    128: h("2b7e151628aed2a6abf7158809cf4f3c"),
    192: h("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
    256: h("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
}
VECTORS = [
    ("ECB", 128, None, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"),
    ("ECB", 192, None, "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
                       "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"),
    ("ECB", 256, None, "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
                       "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"),
    ("CBC", 128, "000102030405060708090a0b0c0d0e0f", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                                     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"),
    ("CBC", 192, "000102030405060708090a0b0c0d0e0f", "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                                                     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"),
    ("CBC", 256, "000102030405060708090a0b0c0d0e0f", "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                                     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"),
    ("CTR", 128, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                                                     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"),
    ("CTR", 192, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
                                                     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"),
    ("CTR", 256, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                                                     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"),
]
MODES = {"ECB": aesio.MODE_ECB, "CBC": aesio.MODE_CBC, "CTR": aesio.MODE_CTR}
for mode, bits, iv, expected in VECTORS:
    # Block by block (as ECB needs), and for the chaining modes in one call.
    enc = aesio.AES(KEYS[bits], MODES[mode], h(iv) if iv else None)
    got = b"".join(run(enc, True, PLAIN[i:i + 16]) for i in range(0, 64, 16))
    dec = aesio.AES(KEYS[bits], MODES[mode], h(iv) if iv else None)
    back = b"".join(run(dec, False, got[i:i + 16]) for i in range(0, 64, 16))
    whole = ""
    if mode != "ECB":
        whole = run(aesio.AES(KEYS[bits], MODES[mode], h(iv)), True, PLAIN) == got
    print(mode, bits, got.hex() == expected, back == PLAIN, whole)


print("-- seeded keys, IVs and lengths, in chunks")
state = [12345]


def rand(n):
    out = bytearray(n)
    for i in range(n):
        state[0] = (state[0] * 1103515245 + 12345) % 2**31
        out[i] = state[0] >> 16 & 0xFF
    return bytes(out)


def below(n):
    return rand(1)[0] % n


for mode in ("ECB", "CBC", "CTR"):
    for key_len in (16, 24, 32):
        for trial in range(6):
            key = rand(key_len)
            iv = None if mode == "ECB" or trial == 0 else rand(16)
            step = 16 if mode != "CTR" else 1
            length = 16 if mode == "ECB" else step * (1 + below(96 // step + 1))
            message = rand(length)
            # Encrypt in random chunks (whole blocks for CBC); decrypt in others.
            enc = aesio.AES(key, MODES[mode], iv)
            chunks = []
            i = 0
            while i < length:
                n = min(length - i, 16 if mode == "ECB" else step * (1 + below(48 // step)))
                chunks.append(run(enc, True, message[i:i + n]))
                i += n
            cipher_text = b"".join(chunks)
            dec = aesio.AES(key, MODES[mode], iv)
            back = b""
            i = 0
            for c in chunks:
                back += run(dec, False, cipher_text[i:i + len(c)])
                i += len(c)
            print(mode, key_len, length, len(chunks), cipher_text.hex()[:48], back == message)

print("-- in place")
buf = bytearray(PLAIN)
cipher = aesio.AES(KEYS[128], aesio.MODE_CBC, h("000102030405060708090a0b0c0d0e0f"))
cipher.encrypt_into(buf, buf)
print(bytes(buf).hex() == VECTORS[3][3])
buf = bytearray(PLAIN[:20])
cipher = aesio.AES(KEYS[128], aesio.MODE_CTR, h("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"))
cipher.encrypt_into(memoryview(buf), buf)
print(bytes(buf).hex())
# Source and destination overlapping by part of a block: the result is that
# of the source as it was.
buf = bytearray(PLAIN + bytes(8))
view = memoryview(buf)
cipher = aesio.AES(KEYS[128], aesio.MODE_CBC, h("000102030405060708090a0b0c0d0e0f"))
cipher.encrypt_into(view[:64], view[8:])
print(bytes(buf[8:]).hex() == VECTORS[3][3])

print("-- long CTR messages across carries of the counter, in chunks")
import hashlib  # noqa: E402

message = rand(20000)
for iv_tail, chunk in [("fef0", 4112), ("00ffff01", 999), ("ffffffffffff00", 20000), ("0d", 33)]:
    iv = h("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"[:32 - len(iv_tail)] + iv_tail)
    enc = aesio.AES(KEYS[256], aesio.MODE_CTR, iv)
    out = b"".join(run(enc, True, message[i:i + chunk]) for i in range(0, len(message), chunk))
    back = run(aesio.AES(KEYS[256], aesio.MODE_CTR, iv), False, out) if chunk % 16 == 0 or chunk >= len(message) else None
    print(iv_tail, chunk, hashlib.sha256(out).digest().hex(), back in (None, message))
