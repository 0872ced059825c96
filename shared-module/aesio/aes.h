// AES (FIPS-197) with 128-, 192- and 256-bit keys, and the ECB, CBC and CTR
// modes of SP 800-38A over a buffer in place. The context keeps the
// expanded key and the chaining block (CBC) or counter (CTR) from call to
// call.
#pragma once

#include "py/misc.h"

constexpr size_t AES_BLOCKLEN = 16;

struct AES_ctx {
    uint8_t RoundKey256[240]; // up to 15 round keys
    uint8_t Iv[AES_BLOCKLEN];  // the CBC chaining block or the CTR counter
    uint8_t KeyLength;         // 16, 24 or 32
    uint8_t Nr;                // rounds: 10, 12 or 14
    uint8_t Nk;                // key words: 4, 6 or 8
};

// Clears the context and expands key (16, 24 or 32 bytes); iv is 16 bytes,
// or null for zeros.
void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

// One 16-byte block.
void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *block);
void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *block);
// len is a multiple of 16; Iv ends as the last ciphertext block.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len);
void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len);
// Any length, both directions. Each call starts a new key-stream block, and
// the key stream left over at the end of a call is dropped.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len);
