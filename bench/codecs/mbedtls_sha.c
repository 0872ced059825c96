/* The floor under hashlib on the simulated board: mbedtls's own SHA-256 and
 * SHA-1 over the 1 MB file, called straight from C (best of 20, ms).
 * bench/codecs.py --library builds it against the same libmbedcrypto. */
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(void) {
    static unsigned char data[1 << 20];
    unsigned char out[32];
    FILE *f = fopen("data.bin", "rb");
    size_t n = f != NULL ? fread(data, 1, sizeof(data), f) : 0;
    double sha256 = 1e9, sha1 = 1e9;
    for (int round = 0; round < 20; round++) {
        double t = now();
        mbedtls_sha256_ret(data, n, out, 0);
        double t256 = now() - t;
        t = now();
        mbedtls_sha1_ret(data, n, out);
        double t1 = now() - t;
        sha256 = t256 < sha256 ? t256 : sha256;
        sha1 = t1 < sha1 ? t1 : sha1;
    }
    printf("%.3f %.3f\n", sha256 * 1e3, sha1 * 1e3);
    return n == sizeof(data) ? 0 : 1;
}
