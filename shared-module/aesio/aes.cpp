// The AES block cipher and its three modes.
//
// Encryption, which CTR uses in both directions, runs on 32-bit columns with
// one table that folds SubBytes and MixColumns together (1 KB, computed at
// build time; the other three rows are rotations of it). Decryption follows
// FIPS-197's inverse cipher byte by byte, with InvMixColumns from xtime.
#include <string.h>

#include "shared-module/aesio/aes.h"

#include "shared-module/byteorder.h"

namespace {

constexpr uint8_t xtime(uint8_t x) {
    return (uint8_t)(x << 1 ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = xtime(a)) {
        if (b & 1) {
            product ^= a;
        }
    }
    return product;
}

struct sbox_t {
    uint8_t forward[256];
    uint8_t inverse[256];
    uint32_t column[256]; // S(x) times the MixColumns column (2, 1, 1, 3), big-endian

    // The S-box from its definition: the multiplicative inverse in GF(2^8)
    // followed by the affine map.
    constexpr sbox_t() : forward(), inverse(), column() {
        for (unsigned x = 0; x < 256; ++x) {
            uint8_t inv = 0;
            for (unsigned y = 1; y < 256 && x != 0; ++y) {
                if (gf_mul((uint8_t)x, (uint8_t)y) == 1) {
                    inv = (uint8_t)y;
                    break;
                }
            }
            uint8_t s = inv;
            for (int i = 1; i <= 4; ++i) {
                s ^= (uint8_t)(inv << i | inv >> (8 - i));
            }
            s ^= 0x63;
            forward[x] = s;
            inverse[s] = (uint8_t)x;
            column[x] = (uint32_t)xtime(s) << 24 | (uint32_t)s << 16 | (uint32_t)s << 8 | (uint32_t)(xtime(s) ^ s);
        }
    }
};
constexpr sbox_t sbox;

inline uint32_t sub_word(uint32_t w) {
    return (uint32_t)sbox.forward[w >> 24] << 24 | (uint32_t)sbox.forward[(w >> 16) & 0xFF] << 16 |
           (uint32_t)sbox.forward[(w >> 8) & 0xFF] << 8 | sbox.forward[w & 0xFF];
}

void key_expansion(AES_ctx *ctx, const uint8_t *key) {
    uint8_t *w = ctx->RoundKey256;
    unsigned nk = ctx->Nk;
    memcpy(w, key, 4 * nk);
    uint8_t rcon = 1;
    for (unsigned i = nk; i < 4 * (ctx->Nr + 1u); ++i) {
        uint32_t t = load_be32(w + 4 * (i - 1));
        if (i % nk == 0) {
            t = sub_word(t << 8 | t >> 24) ^ (uint32_t)rcon << 24;
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        store_be32(w + 4 * i, load_be32(w + 4 * (i - nk)) ^ t);
    }
}

// One round on columns s0..s3 (SubBytes, ShiftRows and MixColumns through
// the table, then AddRoundKey): column c takes row r from column c + r.
#define AES_ROUND_COLUMN(a, b, c, d, k)                                                                    \
    (sbox.column[(a) >> 24] ^ rotr32(sbox.column[((b) >> 16) & 0xFF], 8) ^                                  \
     rotr32(sbox.column[((c) >> 8) & 0xFF], 16) ^ rotr32(sbox.column[(d) & 0xFF], 24) ^ load_be32(k))
#define AES_LAST_COLUMN(a, b, c, d, k)                                                                     \
    (((uint32_t)sbox.forward[(a) >> 24] << 24 | (uint32_t)sbox.forward[((b) >> 16) & 0xFF] << 16 |          \
      (uint32_t)sbox.forward[((c) >> 8) & 0xFF] << 8 | sbox.forward[(d) & 0xFF]) ^                         \
     load_be32(k))

void cipher(const AES_ctx *ctx, uint8_t *block) {
    const uint8_t *rk = ctx->RoundKey256;
    uint32_t s0 = load_be32(block) ^ load_be32(rk);
    uint32_t s1 = load_be32(block + 4) ^ load_be32(rk + 4);
    uint32_t s2 = load_be32(block + 8) ^ load_be32(rk + 8);
    uint32_t s3 = load_be32(block + 12) ^ load_be32(rk + 12);
    for (unsigned round = 1; round < ctx->Nr; ++round) {
        rk += 16;
        uint32_t t0 = AES_ROUND_COLUMN(s0, s1, s2, s3, rk);
        uint32_t t1 = AES_ROUND_COLUMN(s1, s2, s3, s0, rk + 4);
        uint32_t t2 = AES_ROUND_COLUMN(s2, s3, s0, s1, rk + 8);
        uint32_t t3 = AES_ROUND_COLUMN(s3, s0, s1, s2, rk + 12);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 16;
    store_be32(block, AES_LAST_COLUMN(s0, s1, s2, s3, rk));
    store_be32(block + 4, AES_LAST_COLUMN(s1, s2, s3, s0, rk + 4));
    store_be32(block + 8, AES_LAST_COLUMN(s2, s3, s0, s1, rk + 8));
    store_be32(block + 12, AES_LAST_COLUMN(s3, s0, s1, s2, rk + 12));
}

#undef AES_ROUND_COLUMN
#undef AES_LAST_COLUMN

void add_round_key(uint8_t *state, const uint8_t *round_key) {
    for (int i = 0; i < 16; ++i) {
        state[i] ^= round_key[i];
    }
}

void inv_sub_bytes_shift_rows(uint8_t *state) {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Row r moves r columns right.
            t[4 * ((c + r) % 4) + r] = sbox.inverse[state[4 * c + r]];
        }
    }
    memcpy(state, t, 16);
}

void inv_mix_columns(uint8_t *state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = state + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = gf_mul(a0, 14) ^ gf_mul(a1, 11) ^ gf_mul(a2, 13) ^ gf_mul(a3, 9);
        col[1] = gf_mul(a0, 9) ^ gf_mul(a1, 14) ^ gf_mul(a2, 11) ^ gf_mul(a3, 13);
        col[2] = gf_mul(a0, 13) ^ gf_mul(a1, 9) ^ gf_mul(a2, 14) ^ gf_mul(a3, 11);
        col[3] = gf_mul(a0, 11) ^ gf_mul(a1, 13) ^ gf_mul(a2, 9) ^ gf_mul(a3, 14);
    }
}

void inv_cipher(const AES_ctx *ctx, uint8_t *block) {
    const uint8_t *rk = ctx->RoundKey256;
    add_round_key(block, rk + 16 * ctx->Nr);
    for (unsigned round = ctx->Nr - 1; round > 0; --round) {
        inv_sub_bytes_shift_rows(block);
        add_round_key(block, rk + 16 * round);
        inv_mix_columns(block);
    }
    inv_sub_bytes_shift_rows(block);
    add_round_key(block, rk);
}

void xor_block(uint8_t *dst, const uint8_t *src, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        dst[i] ^= src[i];
    }
}

} // namespace

void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->KeyLength = (uint8_t)key_len;
    ctx->Nk = (uint8_t)(key_len / 4);
    ctx->Nr = (uint8_t)(ctx->Nk + 6);
    key_expansion(ctx, key);
    if (iv != nullptr) {
        memcpy(ctx->Iv, iv, AES_BLOCKLEN);
    }
}

void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *block) {
    cipher(ctx, block);
}

void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *block) {
    inv_cipher(ctx, block);
}

void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        xor_block(buf + i, ctx->Iv, AES_BLOCKLEN);
        cipher(ctx, buf + i);
        memcpy(ctx->Iv, buf + i, AES_BLOCKLEN);
    }
}

void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        uint8_t saved[AES_BLOCKLEN];
        memcpy(saved, buf + i, AES_BLOCKLEN);
        inv_cipher(ctx, buf + i);
        xor_block(buf + i, ctx->Iv, AES_BLOCKLEN);
        memcpy(ctx->Iv, saved, AES_BLOCKLEN);
    }
}

void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        uint8_t stream[AES_BLOCKLEN];
        memcpy(stream, ctx->Iv, AES_BLOCKLEN);
        cipher(ctx, stream);
        // The counter is one 128-bit big-endian number.
        for (int b = AES_BLOCKLEN - 1; b >= 0 && ++ctx->Iv[b] == 0; --b) {
        }
        xor_block(buf + i, stream, len - i < AES_BLOCKLEN ? len - i : AES_BLOCKLEN);
    }
}
