// The board's own SHA-1 and SHA-256 (shared-module/hashlib/sha.cpp), which
// only the board's builds use, against the mbedtls library the simulated
// board calls: every length through three blocks, fed whole and in uneven
// pieces. (On the board itself, tests/py/codecs/hashlib_digests.py checks
// them against CPython under QEMU.)
#include <gtest/gtest.h>

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include <cstring>
#include <vector>

#include "shared-module/hashlib/sha.h"

namespace {

// Checks SHA-1 and SHA-256 code against mbedtls on generated messages. A table of function
// pointers lets one loop take both algorithms through start, update and finish, then compare the
// digest with a one-call reference. A second test copies a half-fed context and finishes both
// copies separately. The messages come from a fixed seed, so a reported length and piece size can
// be reproduced.
std::vector<byte> message(size_t n) {
    std::vector<byte> out(n);
    uint32_t x = 12345;
    for (byte &b : out) {
        x = x * 1103515245 + 12345;
        b = (byte)(x >> 16);
    }
    return out;
}

struct algorithm_t {
    const char *name;
    size_t digest_size;
    void (*start)(hashlib_sha_state_t *);
    void (*update)(hashlib_sha_state_t *, const byte *, size_t);
    void (*finish)(hashlib_sha_state_t *, byte *);
    void (*reference)(const byte *, size_t, byte *);
};

// The closing 0 passed to mbedtls_sha256_ret selects SHA-256 rather than SHA-224.
const algorithm_t algorithms[] = {
    {"sha1", 20, hashlib_sha1_start, hashlib_sha1_update, hashlib_sha1_finish,
     [](const byte *d, size_t n, byte *out) { mbedtls_sha1_ret(d, n, out); }},
    {"sha256", 32, hashlib_sha256_start, hashlib_sha256_update, hashlib_sha256_finish,
     [](const byte *d, size_t n, byte *out) { mbedtls_sha256_ret(d, n, out, 0); }},
};

} // namespace

TEST(PortableDigests, AgreeWithMbedtlsAtEveryLengthAndSplit) {
    for (const algorithm_t &a : algorithms) {
        SCOPED_TRACE(a.name);
        for (size_t n = 0; n <= 3 * 64 + 1; ++n) {
            std::vector<byte> data = message(n);
            byte expected[32];
            a.reference(data.data(), n, expected);
            // n + 1 feeds the message in one call and stays nonzero for n = 0, where update is not
            // called. 63 and 65 lie on either side of the 64-byte block, so block boundaries fall
            // inside pieces.
            for (size_t piece : {n + 1, (size_t)1, (size_t)7, (size_t)63, (size_t)65}) {
                hashlib_sha_state_t ctx;
                a.start(&ctx);
                for (size_t i = 0; i < n; i += piece) {
                    // The last piece is shortened to what is left: n = 10 in pieces of 7 gives 7,
                    // then 3.
                    a.update(&ctx, data.data() + i, piece < n - i ? piece : n - i);
                }
                byte got[32];
                a.finish(&ctx, got);
                ASSERT_EQ(0, memcmp(expected, got, a.digest_size)) << "length " << n << ", pieces of " << piece;
            }
        }
    }
}

TEST(PortableDigests, ACopiedContextGoesOnAlone) {
    std::vector<byte> data = message(300);
    hashlib_sha_state_t ctx;
    hashlib_sha256_start(&ctx);
    hashlib_sha256_update(&ctx, data.data(), 100);
    // 100 bytes are one full block plus 36 pending bytes, so the copy has to carry both the hash
    // state and the partial block.
    hashlib_sha_state_t copy = ctx;
    hashlib_sha256_update(&ctx, data.data() + 100, 200);
    byte whole[32], expected[32], part[32];
    hashlib_sha256_finish(&ctx, whole);
    mbedtls_sha256_ret(data.data(), 300, expected, 0);
    EXPECT_EQ(0, memcmp(whole, expected, 32));
    hashlib_sha256_finish(&copy, part);
    mbedtls_sha256_ret(data.data(), 100, expected, 0);
    EXPECT_EQ(0, memcmp(part, expected, 32));
}
