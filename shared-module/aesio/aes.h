// AES (FIPS-197) with 128-, 192- and 256-bit keys, and the ECB, CBC and CTR
// modes of SP 800-38A. The context keeps both key schedules and the chaining
// block (CBC) or counter (CTR) from call to call.
#pragma once

#include "py/misc.h"

constexpr size_t AES_BLOCKLEN = 16;

struct aes_ctx_t {
    uint32_t enc_keys[60]; // up to 15 round keys, as little-endian columns
    uint32_t dec_keys[60]; // the same for the equivalent inverse cipher
    uint8_t iv[AES_BLOCKLEN]; // the CBC chaining block or the CTR counter
    uint8_t rounds;           // 10, 12 or 14
};

// Expands key (16, 24 or 32 bytes); iv is 16 bytes, or null for zeros.
void aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

// in and out are the same buffer or do not overlap at all.
// One 16-byte block.
void aes_ecb_encrypt(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out);
void aes_ecb_decrypt(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out);
// len is a multiple of 16; iv ends as the last ciphertext block.
void aes_cbc_encrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len);
void aes_cbc_decrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len);
// Any length, both directions. Each call starts a new key-stream block, and
// the key stream left over at the end of a call is dropped.
void aes_ctr_xcrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len);
