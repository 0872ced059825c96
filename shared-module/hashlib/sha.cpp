// SHA-1 and SHA-256 (FIPS 180-4): both pad and count the same way and differ
// only in their compression function and digest length.
#include <string.h>

#include "shared-module/hashlib/sha.h"

#include "shared-module/byteorder.h"

namespace {

// Folds one 64-byte block into the first five words of h and leaves the others alone. The block
// may be ctx->block or the caller's own data, since update passes both.
void sha1_compress(uint32_t *h, const byte *block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = load_be32(block + 4 * i);
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // t needs the old a and e, so it is worked out before the shift below, which runs from e
        // up to a so that each variable takes its neighbour's value before that is overwritten.
        uint32_t t = rotl32(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl32(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

const uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void sha256_compress(uint32_t *h, const byte *block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = load_be32(block + 4 * i);
    }
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        // Both sums use the values from before the shift, so t1 and t2 must be known before e and
        // a are replaced.
        uint32_t t1 = hh + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & f) ^ (~e & g)) + sha256_k[i] + w[i];
        uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

typedef void (*compress_t)(uint32_t *h, const byte *block);

// Compresses whole blocks and keeps the remainder in ctx->block for the next call. With 10 bytes
// waiting and 100 arriving, 54 fill the block and the last 46 are kept.
void update(hashlib_sha_state_t *ctx, const byte *data, size_t len, compress_t compress) {
    size_t used = ctx->length % 64;
    ctx->length += len;
    if (used != 0) {
        size_t n = 64 - used < len ? 64 - used : len;
        memcpy(ctx->block + used, data, n);
        data += n;
        len -= n;
        // Still short of a block: 10 waiting plus 20 new make 30, so nothing may be compressed
        // yet.
        if (used + n < 64) {
            return;
        }
        compress(ctx->h, ctx->block);
    }
    for (; len >= 64; data += 64, len -= 64) {
        compress(ctx->h, data);
    }
    // Fewer than 64 bytes are left. They go to the front of the block because length % 64 is where
    // the next update or finish continues.
    memcpy(ctx->block, data, len);
}

// Appends 0x80, zeros and the bit length (big-endian), then writes words
// of the chaining value.
void finish(hashlib_sha_state_t *ctx, byte *digest, size_t words, compress_t compress) {
    // Counts the message alone: the padding written below is not added to ctx->length.
    uint64_t bit_length = ctx->length * 8;
    size_t used = ctx->length % 64;
    ctx->block[used++] = 0x80;
    // The last eight bytes of a block are for the length. A 55-byte tail plus the marker gives 56
    // and still fits; a 56-byte tail gives 57, so this block is filled with zeros and compressed,
    // and the length goes into a second one.
    if (used > 56) {
        memset(ctx->block + used, 0, 64 - used);
        compress(ctx->h, ctx->block);
        used = 0;
    }
    memset(ctx->block + used, 0, 56 - used);
    store_be32(ctx->block + 56, (uint32_t)(bit_length >> 32));
    store_be32(ctx->block + 60, (uint32_t)bit_length);
    compress(ctx->h, ctx->block);
    for (size_t i = 0; i < words; ++i) {
        store_be32(digest + 4 * i, ctx->h[i]);
    }
}

} // namespace

void hashlib_sha1_start(hashlib_sha_state_t *ctx) {
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // Clears length, so that hashing begins with an empty block, and must come before the copy,
    // which fills only h[0] to h[4].
    memset(ctx, 0, sizeof(*ctx));
    memcpy(ctx->h, initial, sizeof(initial));
}

void hashlib_sha256_start(hashlib_sha_state_t *ctx) {
    static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memset(ctx, 0, sizeof(*ctx));
    memcpy(ctx->h, initial, sizeof(initial));
}

// Nothing in ctx records the algorithm, so a context begun by hashlib_sha1_start must stay with
// the SHA-1 functions to the end.
void hashlib_sha1_update(hashlib_sha_state_t *ctx, const byte *data, size_t len) {
    update(ctx, data, len, sha1_compress);
}

void hashlib_sha256_update(hashlib_sha_state_t *ctx, const byte *data, size_t len) {
    update(ctx, data, len, sha256_compress);
}

void hashlib_sha1_finish(hashlib_sha_state_t *ctx, byte *digest) {
    finish(ctx, digest, 5, sha1_compress);
}

void hashlib_sha256_finish(hashlib_sha_state_t *ctx, byte *digest) {
    finish(ctx, digest, 8, sha256_compress);
}
