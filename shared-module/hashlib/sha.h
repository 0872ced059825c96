// Our own SHA-1 and SHA-256 (FIPS 180-4), for builds without the mbedtls
// library. Each context is a plain record: copying it copies the hash.
#pragma once

#include "py/misc.h"

struct hashlib_sha_state_t {
    uint32_t h[8];      // the chaining value (SHA-1 uses five words)
    uint64_t length;    // bytes hashed
    byte block[64];     // the partial block
};

void hashlib_sha1_start(hashlib_sha_state_t *ctx);
void hashlib_sha256_start(hashlib_sha_state_t *ctx);
void hashlib_sha1_update(hashlib_sha_state_t *ctx, const byte *data, size_t len);
void hashlib_sha256_update(hashlib_sha_state_t *ctx, const byte *data, size_t len);
// Writes the 20- or 32-byte digest; the context is used up.
void hashlib_sha1_finish(hashlib_sha_state_t *ctx, byte *digest);
void hashlib_sha256_finish(hashlib_sha_state_t *ctx, byte *digest);
