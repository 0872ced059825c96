"""aesio's API over pycryptodome, for the CPython side of aesio_ciphers.py.

CTR in aesio starts a new key-stream block at every call and drops what is
left of the last one; pycryptodome's counter mode runs on, so each call here
encrypts its data padded to whole blocks and keeps the first bytes.
"""

from Cryptodome.Cipher import AES as _AES

MODE_ECB, MODE_CBC, MODE_CTR = 1, 2, 6
block_size = 16
key_size = (16, 24, 32)


class AES:
    def __init__(self, key, mode=MODE_ECB, IV=None, counter=None, segment_size=8):
        iv = bytes(IV) if IV is not None else bytes(16)
        self.mode = mode
        if mode == MODE_ECB:
            self._enc = self._dec = _AES.new(bytes(key), _AES.MODE_ECB)
        elif mode == MODE_CBC:
            self._enc = _AES.new(bytes(key), _AES.MODE_CBC, iv)
            self._dec = _AES.new(bytes(key), _AES.MODE_CBC, iv)
        else:
            self._enc = self._dec = _AES.new(bytes(key), _AES.MODE_CTR, nonce=b"", initial_value=iv)

    def _run(self, f, src, dest):
        data = bytes(src)
        pad = -len(data) % 16 if self.mode == MODE_CTR else 0
        dest[:] = f(data + bytes(pad))[:len(data)]

    def encrypt_into(self, src, dest):
        self._run(self._enc.encrypt, src, dest)

    def decrypt_into(self, src, dest):
        self._run(self._dec.encrypt if self.mode == MODE_CTR else self._dec.decrypt, src, dest)
