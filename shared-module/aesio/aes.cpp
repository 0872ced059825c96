// The AES block cipher and its three modes.
//
// Both directions run on 32-bit columns through tables that fold SubBytes
// (or its inverse) and MixColumns (or its inverse) together, one table per
// row so that a round is 16 lookups and XORs; decryption is FIPS-197's
// equivalent inverse cipher, whose round keys are made once per key. The
// tables are computed at build time from the field arithmetic (8.5 KB).
// Columns are little-endian words, so blocks load and store in one
// instruction per word on little-endian processors.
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

// A column of four bytes (row 0 first) as a little-endian word.
constexpr uint32_t column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    return (uint32_t)r0 | (uint32_t)r1 << 8 | (uint32_t)r2 << 16 | (uint32_t)r3 << 24;
}

constexpr uint32_t rotl_const(uint32_t x, unsigned n) {
    return n == 0 ? x : x << n | x >> (32 - n);
}

struct tables_t {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    // enc[r][x]: S(x) times column r of MixColumns, for the byte in row r;
    // dec[r][x] the same with the inverse S-box and InvMixColumns.
    uint32_t enc[4][256];
    uint32_t dec[4][256];

    constexpr tables_t() : sbox(), inv_sbox(), enc(), dec() {
        // Powers of the generator 3 give every inverse in GF(2^8).
        uint8_t power[255] = {};
        uint8_t log[256] = {};
        uint8_t p = 1;
        for (unsigned i = 0; i < 255; ++i) {
            power[i] = p;
            log[p] = (uint8_t)i;
            p = (uint8_t)(p ^ xtime(p));
        }
        for (unsigned x = 0; x < 256; ++x) {
            uint8_t inv = x == 0 ? 0 : power[(255 - log[x]) % 255];
            // The affine map.
            uint8_t s = inv;
            for (unsigned i = 1; i <= 4; ++i) {
                s ^= (uint8_t)(inv << i | inv >> (8 - i));
            }
            s ^= 0x63;
            sbox[x] = s;
            inv_sbox[s] = (uint8_t)x;
        }
        for (unsigned x = 0; x < 256; ++x) {
            uint8_t s = sbox[x];
            uint8_t t = inv_sbox[x];
            uint32_t e = column(gf_mul(s, 2), s, s, gf_mul(s, 3));
            uint32_t d = column(gf_mul(t, 14), gf_mul(t, 9), gf_mul(t, 13), gf_mul(t, 11));
            for (unsigned r = 0; r < 4; ++r) {
                enc[r][x] = rotl_const(e, 8 * r);
                dec[r][x] = rotl_const(d, 8 * r);
            }
        }
    }
};
constexpr tables_t tables;

inline unsigned byte_of(uint32_t w, unsigned row) {
    return (w >> (8 * row)) & 0xFF;
}

struct block_t {
    uint32_t c0, c1, c2, c3;
};

inline block_t load_block(const uint8_t *p) {
    return {load_le32(p), load_le32(p + 4), load_le32(p + 8), load_le32(p + 12)};
}

inline void store_block(uint8_t *p, block_t b) {
    store_le32(p, b.c0);
    store_le32(p + 4, b.c1);
    store_le32(p + 8, b.c2);
    store_le32(p + 12, b.c3);
}

inline block_t xor_blocks(block_t a, block_t b) {
    return {a.c0 ^ b.c0, a.c1 ^ b.c1, a.c2 ^ b.c2, a.c3 ^ b.c3};
}

inline block_t add_key(block_t s, const uint32_t *k) {
    return {s.c0 ^ k[0], s.c1 ^ k[1], s.c2 ^ k[2], s.c3 ^ k[3]};
}

inline uint32_t sub_word(uint32_t w) {
    const uint8_t *s = tables.sbox;
    return column(s[byte_of(w, 0)], s[byte_of(w, 1)], s[byte_of(w, 2)], s[byte_of(w, 3)]);
}

// A round's output column from the input columns that give its rows 0..3
// (ShiftRows, or its inverse, picks them), then AddRoundKey.
#define AES_COLUMN(t, a, b, c, d, k) \
    (t[0][byte_of(a, 0)] ^ t[1][byte_of(b, 1)] ^ t[2][byte_of(c, 2)] ^ t[3][byte_of(d, 3)] ^ (k))
#define AES_LAST_COLUMN(s, a, b, c, d, k) \
    (column(s[byte_of(a, 0)], s[byte_of(b, 1)], s[byte_of(c, 2)], s[byte_of(d, 3)]) ^ (k))

// Row r of output column c comes from input column c + r.
QV_ALWAYSINLINE block_t encrypt_round(block_t s, const uint32_t *rk) {
    const auto &t = tables.enc;
    return {AES_COLUMN(t, s.c0, s.c1, s.c2, s.c3, rk[0]), AES_COLUMN(t, s.c1, s.c2, s.c3, s.c0, rk[1]),
            AES_COLUMN(t, s.c2, s.c3, s.c0, s.c1, rk[2]), AES_COLUMN(t, s.c3, s.c0, s.c1, s.c2, rk[3])};
}

QV_ALWAYSINLINE block_t encrypt_last_round(block_t s, const uint32_t *rk) {
    const uint8_t *sb = tables.sbox;
    return {AES_LAST_COLUMN(sb, s.c0, s.c1, s.c2, s.c3, rk[0]), AES_LAST_COLUMN(sb, s.c1, s.c2, s.c3, s.c0, rk[1]),
            AES_LAST_COLUMN(sb, s.c2, s.c3, s.c0, s.c1, rk[2]), AES_LAST_COLUMN(sb, s.c3, s.c0, s.c1, s.c2, rk[3])};
}

// Row r of output column c comes from input column c - r.
QV_ALWAYSINLINE block_t decrypt_round(block_t s, const uint32_t *rk) {
    const auto &t = tables.dec;
    return {AES_COLUMN(t, s.c0, s.c3, s.c2, s.c1, rk[0]), AES_COLUMN(t, s.c1, s.c0, s.c3, s.c2, rk[1]),
            AES_COLUMN(t, s.c2, s.c1, s.c0, s.c3, rk[2]), AES_COLUMN(t, s.c3, s.c2, s.c1, s.c0, rk[3])};
}

QV_ALWAYSINLINE block_t decrypt_last_round(block_t s, const uint32_t *rk) {
    const uint8_t *sb = tables.inv_sbox;
    return {AES_LAST_COLUMN(sb, s.c0, s.c3, s.c2, s.c1, rk[0]), AES_LAST_COLUMN(sb, s.c1, s.c0, s.c3, s.c2, rk[1]),
            AES_LAST_COLUMN(sb, s.c2, s.c1, s.c0, s.c3, rk[2]), AES_LAST_COLUMN(sb, s.c3, s.c2, s.c1, s.c0, rk[3])};
}

QV_ALWAYSINLINE block_t encrypt_block(const aes_ctx_t *ctx, block_t s) {
    const uint32_t *rk = ctx->enc_keys;
    s = add_key(s, rk);
    for (unsigned round = 1; round < ctx->rounds; ++round) {
        s = encrypt_round(s, rk += 4);
    }
    return encrypt_last_round(s, rk + 4);
}

// Two independent blocks from round first on (both hold the output of the
// round before): each round waits on its table loads, so two chains keep
// the processor busier than one.
QV_ALWAYSINLINE void encrypt_pair_from(const aes_ctx_t *ctx, unsigned first, block_t &a, block_t &b) {
    const uint32_t *rk = ctx->enc_keys + 4 * first;
    for (unsigned round = first; round < ctx->rounds; ++round, rk += 4) {
        a = encrypt_round(a, rk);
        b = encrypt_round(b, rk);
    }
    a = encrypt_last_round(a, rk);
    b = encrypt_last_round(b, rk);
}

QV_ALWAYSINLINE block_t decrypt_block(const aes_ctx_t *ctx, block_t s) {
    const uint32_t *rk = ctx->dec_keys;
    s = add_key(s, rk);
    for (unsigned round = 1; round < ctx->rounds; ++round) {
        s = decrypt_round(s, rk += 4);
    }
    return decrypt_last_round(s, rk + 4);
}

#undef AES_COLUMN
#undef AES_LAST_COLUMN

// The FIPS-197 key expansion on little-endian words: RotWord is a right
// rotation and Rcon lands in the low byte.
void expand_key(aes_ctx_t *ctx, const uint8_t *key, unsigned nk) {
    uint32_t *w = ctx->enc_keys;
    for (unsigned i = 0; i < nk; ++i) {
        w[i] = load_le32(key + 4 * i);
    }
    uint8_t rcon = 1;
    for (unsigned i = nk; i < 4 * (ctx->rounds + 1u); ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = sub_word(rotr32(t, 8)) ^ rcon;
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
}

// The equivalent inverse cipher's keys: the encryption keys in reverse
// order, the inner ones through InvMixColumns (the decryption table of
// S(x) is x times InvMixColumns' column).
void make_decryption_keys(aes_ctx_t *ctx) {
    unsigned nr = ctx->rounds;
    const uint32_t *ek = ctx->enc_keys;
    uint32_t *dk = ctx->dec_keys;
    const auto &t = tables.dec;
    const uint8_t *s = tables.sbox;
    for (unsigned round = 0; round <= nr; ++round) {
        for (unsigned c = 0; c < 4; ++c) {
            uint32_t w = ek[4 * (nr - round) + c];
            if (round != 0 && round != nr) {
                w = t[0][s[byte_of(w, 0)]] ^ t[1][s[byte_of(w, 1)]] ^ t[2][s[byte_of(w, 2)]] ^ t[3][s[byte_of(w, 3)]];
            }
            dk[4 * round + c] = w;
        }
    }
}

// The counter is one 128-bit big-endian number.
void advance_counter(aes_ctx_t *ctx, unsigned n) {
    unsigned carry = n;
    for (int b = AES_BLOCKLEN - 1; b >= 0 && carry != 0; --b) {
        carry += ctx->iv[b];
        ctx->iv[b] = (uint8_t)carry;
        carry >>= 8;
    }
}

// Until the counter's last byte carries, CTR's blocks differ in that byte
// alone (row 3 of column 3), which after round 1 has reached column 0 only
// and after round 2 one byte of each column. What the rest gives is
// computed once per run of up to 256 blocks.
struct ctr_run_t {
    uint32_t round1;   // column 0 after round 1, but for the last byte's term
    uint32_t round2[4]; // the columns after round 2, but for column 0's terms
    uint8_t key_byte;  // the last byte of round key 0
};

void start_ctr_run(const aes_ctx_t *ctx, ctr_run_t *run) {
    const auto &t = tables.enc;
    const uint32_t *rk = ctx->enc_keys;
    block_t s = add_key(load_block(ctx->iv), rk);
    run->key_byte = (uint8_t)byte_of(rk[3], 3);
    run->round1 = t[0][byte_of(s.c0, 0)] ^ t[1][byte_of(s.c1, 1)] ^ t[2][byte_of(s.c2, 2)] ^ rk[4];
    block_t r1 = encrypt_round(s, rk + 4);
    const uint32_t *k = rk + 8;
    run->round2[0] = t[1][byte_of(r1.c1, 1)] ^ t[2][byte_of(r1.c2, 2)] ^ t[3][byte_of(r1.c3, 3)] ^ k[0];
    run->round2[1] = t[0][byte_of(r1.c1, 0)] ^ t[1][byte_of(r1.c2, 1)] ^ t[2][byte_of(r1.c3, 2)] ^ k[1];
    run->round2[2] = t[0][byte_of(r1.c2, 0)] ^ t[1][byte_of(r1.c3, 1)] ^ t[3][byte_of(r1.c1, 3)] ^ k[2];
    run->round2[3] = t[0][byte_of(r1.c3, 0)] ^ t[2][byte_of(r1.c1, 2)] ^ t[3][byte_of(r1.c2, 3)] ^ k[3];
}

// The state after round 2 of the run's block whose last counter byte is low.
QV_ALWAYSINLINE block_t ctr_run_round2(const ctr_run_t &run, unsigned low) {
    const auto &t = tables.enc;
    uint32_t c0 = run.round1 ^ t[3][low ^ run.key_byte];
    return {run.round2[0] ^ t[0][byte_of(c0, 0)], run.round2[1] ^ t[3][byte_of(c0, 3)],
            run.round2[2] ^ t[2][byte_of(c0, 2)], run.round2[3] ^ t[1][byte_of(c0, 1)]};
}

} // namespace

void aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(ctx, 0, sizeof(*ctx));
    unsigned nk = (unsigned)(key_len / 4);
    ctx->rounds = (uint8_t)(nk + 6);
    expand_key(ctx, key, nk);
    make_decryption_keys(ctx);
    if (iv != nullptr) {
        memcpy(ctx->iv, iv, AES_BLOCKLEN);
    }
}

// The one copy of each cipher direction that the modes share; CTR's pairs
// have their own.
void aes_ecb_encrypt(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out) {
    store_block(out, encrypt_block(ctx, load_block(in)));
}

void aes_ecb_decrypt(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out) {
    store_block(out, decrypt_block(ctx, load_block(in)));
}

void aes_cbc_encrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len) {
    const uint8_t *chain = ctx->iv;
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        store_block(out + i, xor_blocks(load_block(in + i), load_block(chain)));
        aes_ecb_encrypt(ctx, out + i, out + i);
        chain = out + i;
    }
    memmove(ctx->iv, chain, AES_BLOCKLEN);
}

void aes_cbc_decrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len) {
    block_t chain = load_block(ctx->iv);
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        block_t cipher_text = load_block(in + i); // before out, which may be the same buffer, changes
        uint8_t plain[AES_BLOCKLEN];
        aes_ecb_decrypt(ctx, in + i, plain);
        store_block(out + i, xor_blocks(load_block(plain), chain));
        chain = cipher_text;
    }
    store_block(ctx->iv, chain);
}

// One block of up to 16 bytes, with a key-stream block of its own.
static void ctr_block(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t n) {
    uint8_t stream[AES_BLOCKLEN];
    aes_ecb_encrypt(ctx, ctx->iv, stream);
    advance_counter(ctx, 1);
    for (size_t j = 0; j < n; ++j) {
        out[j] = in[j] ^ stream[j];
    }
}

void aes_ctr_xcrypt(aes_ctx_t *ctx, const uint8_t *in, uint8_t *out, size_t len) {
    size_t i = 0;
    // Pairs of whole blocks within a run; a run's odd last block goes alone.
    while (len - i >= 2 * AES_BLOCKLEN) {
        unsigned low = ctx->iv[AES_BLOCKLEN - 1];
        size_t pairs = (256 - low) / 2;
        if (pairs == 0) {
            ctr_block(ctx, in + i, out + i, AES_BLOCKLEN);
            i += AES_BLOCKLEN;
            continue;
        }
        if (pairs > (len - i) / (2 * AES_BLOCKLEN)) {
            pairs = (len - i) / (2 * AES_BLOCKLEN);
        }
        ctr_run_t run;
        start_ctr_run(ctx, &run);
        for (size_t p = 0; p < pairs; ++p, low += 2, i += 2 * AES_BLOCKLEN) {
            block_t a = ctr_run_round2(run, low);
            block_t b = ctr_run_round2(run, low + 1);
            encrypt_pair_from(ctx, 3, a, b);
            store_block(out + i, xor_blocks(load_block(in + i), a));
            store_block(out + i + AES_BLOCKLEN, xor_blocks(load_block(in + i + AES_BLOCKLEN), b));
        }
        advance_counter(ctx, (unsigned)(2 * pairs));
    }
    for (; i < len; i += AES_BLOCKLEN) {
        ctr_block(ctx, in + i, out + i, len - i < AES_BLOCKLEN ? len - i : AES_BLOCKLEN);
    }
}
