// The AES block cipher and its three modes.
//
// Both directions run on 32-bit columns through tables that fold SubBytes
// (or its inverse) and MixColumns (or its inverse) together, one table per
// row so that a round is 16 lookups and XORs; decryption is FIPS-197's
// equivalent inverse cipher, whose round keys are made once per key. The
// tables are computed at build time from the field arithmetic.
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

// Each row's table is row 0's rotated. Arm's XOR takes a rotated operand at
// no cost, so there one table per direction serves every row (6 KB less
// flash); elsewhere each row has its own, a rotation less per lookup.
#if defined(__arm__)
constexpr unsigned TABLE_ROWS = 1;
#else
constexpr unsigned TABLE_ROWS = 4;
#endif

struct tables_t {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    // enc[r][x]: S(x) times column r of MixColumns, for the byte in row r;
    // dec[r][x] the same with the inverse S-box and InvMixColumns.
    uint32_t enc[TABLE_ROWS][256];
    uint32_t dec[TABLE_ROWS][256];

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
            for (unsigned r = 0; r < TABLE_ROWS; ++r) {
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

// Entry x of row's table (enc or dec).
QV_ALWAYSINLINE uint32_t lookup(const uint32_t (&t)[TABLE_ROWS][256], unsigned row, unsigned x) {
    if constexpr (TABLE_ROWS == 1) {
        return row == 0 ? t[0][x] : rotl32(t[0][x], 8 * row);
    } else {
        return t[row][x];
    }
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

// Column i of s, i taken mod 4.
QV_ALWAYSINLINE uint32_t column_of(const block_t &s, unsigned i) {
    switch (i % 4) {
        case 0:
            return s.c0;
        case 1:
            return s.c1;
        case 2:
            return s.c2;
        default:
            return s.c3;
    }
}

// A round: row r of output column c comes from input column c + step * r
// (ShiftRows with step 1, its inverse with step 3), through SubBytes and
// MixColumns (t) or SubBytes alone (the last round, sbox); then
// AddRoundKey.
template <unsigned step>
QV_ALWAYSINLINE block_t table_round(const uint32_t (&t)[TABLE_ROWS][256], block_t s, const uint32_t *rk) {
    auto out = [&](unsigned c) {
        return lookup(t, 0, byte_of(column_of(s, c), 0)) ^ lookup(t, 1, byte_of(column_of(s, c + step), 1)) ^
               lookup(t, 2, byte_of(column_of(s, c + 2 * step), 2)) ^
               lookup(t, 3, byte_of(column_of(s, c + 3 * step), 3)) ^ rk[c];
    };
    return {out(0), out(1), out(2), out(3)};
}

template <unsigned step>
QV_ALWAYSINLINE block_t last_round(const uint8_t *sbox, block_t s, const uint32_t *rk) {
    auto out = [&](unsigned c) {
        return column(sbox[byte_of(column_of(s, c), 0)], sbox[byte_of(column_of(s, c + step), 1)],
                      sbox[byte_of(column_of(s, c + 2 * step), 2)], sbox[byte_of(column_of(s, c + 3 * step), 3)]) ^
               rk[c];
    };
    return {out(0), out(1), out(2), out(3)};
}

// The ShiftRows steps of the two directions.
constexpr unsigned ENCRYPT = 1;
constexpr unsigned DECRYPT = 3;

// The whole cipher on one block: encryption, or the equivalent inverse
// cipher with its own tables and round keys.
template <unsigned step>
QV_ALWAYSINLINE block_t cipher_block(const aes_ctx_t *ctx, block_t s) {
    constexpr bool forward = step == ENCRYPT;
    const uint32_t *rk = forward ? ctx->enc_keys : ctx->dec_keys;
    s = add_key(s, rk);
    for (unsigned round = 1; round < ctx->rounds; ++round) {
        s = table_round<step>(forward ? tables.enc : tables.dec, s, rk += 4);
    }
    return last_round<step>(forward ? tables.sbox : tables.inv_sbox, s, rk + 4);
}

// Two independent blocks from round first on (both hold the output of the
// round before): each round waits on its table loads, so two chains keep
// the processor busier than one.
QV_ALWAYSINLINE void encrypt_pair_from(const aes_ctx_t *ctx, unsigned first, block_t &a, block_t &b) {
    const uint32_t *rk = ctx->enc_keys + 4 * first;
    for (unsigned round = first; round < ctx->rounds; ++round, rk += 4) {
        a = table_round<ENCRYPT>(tables.enc, a, rk);
        b = table_round<ENCRYPT>(tables.enc, b, rk);
    }
    a = last_round<ENCRYPT>(tables.sbox, a, rk);
    b = last_round<ENCRYPT>(tables.sbox, b, rk);
}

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
                w = lookup(t, 0, s[byte_of(w, 0)]) ^ lookup(t, 1, s[byte_of(w, 1)]) ^
                    lookup(t, 2, s[byte_of(w, 2)]) ^ lookup(t, 3, s[byte_of(w, 3)]);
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
    run->round1 =
        lookup(t, 0, byte_of(s.c0, 0)) ^ lookup(t, 1, byte_of(s.c1, 1)) ^ lookup(t, 2, byte_of(s.c2, 2)) ^ rk[4];
    block_t r1 = table_round<ENCRYPT>(t, s, rk + 4);
    const uint32_t *k = rk + 8;
    run->round2[0] =
        lookup(t, 1, byte_of(r1.c1, 1)) ^ lookup(t, 2, byte_of(r1.c2, 2)) ^ lookup(t, 3, byte_of(r1.c3, 3)) ^ k[0];
    run->round2[1] =
        lookup(t, 0, byte_of(r1.c1, 0)) ^ lookup(t, 1, byte_of(r1.c2, 1)) ^ lookup(t, 2, byte_of(r1.c3, 2)) ^ k[1];
    run->round2[2] =
        lookup(t, 0, byte_of(r1.c2, 0)) ^ lookup(t, 1, byte_of(r1.c3, 1)) ^ lookup(t, 3, byte_of(r1.c1, 3)) ^ k[2];
    run->round2[3] =
        lookup(t, 0, byte_of(r1.c3, 0)) ^ lookup(t, 2, byte_of(r1.c1, 2)) ^ lookup(t, 3, byte_of(r1.c2, 3)) ^ k[3];
}

// The state after round 2 of the run's block whose last counter byte is low.
QV_ALWAYSINLINE block_t ctr_run_round2(const ctr_run_t &run, unsigned low) {
    const auto &t = tables.enc;
    uint32_t c0 = run.round1 ^ lookup(t, 3, low ^ run.key_byte);
    return {run.round2[0] ^ lookup(t, 0, byte_of(c0, 0)), run.round2[1] ^ lookup(t, 3, byte_of(c0, 3)),
            run.round2[2] ^ lookup(t, 2, byte_of(c0, 2)), run.round2[3] ^ lookup(t, 1, byte_of(c0, 1))};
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
    store_block(out, cipher_block<ENCRYPT>(ctx, load_block(in)));
}

void aes_ecb_decrypt(const aes_ctx_t *ctx, const uint8_t *in, uint8_t *out) {
    store_block(out, cipher_block<DECRYPT>(ctx, load_block(in)));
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
