/*
 * Computes SHA-1 and SHA-256 digests piece by piece through a table of functions, one row per
 * algorithm, so that the callers need not know whether mbedtls or the hashlib_ routines do the
 * work. Construction comes first: it stores the hash_type by which each later call finds its row,
 * and starts the context. Updates feed that context, while a digest is finished on a clone of it.
 */
#include <string.h>

#include "py/runtime.h"

#include "shared-bindings/hashlib/Hash.h"

namespace {

// What each algorithm does, whichever implementation serves it.
struct algorithm_t {
    uint8_t hash_type;
    uint8_t digest_size;
    void (*start)(hashlib_context_t *ctx);
    void (*update)(hashlib_context_t *ctx, const byte *data, size_t len);
    void (*finish)(hashlib_context_t *ctx, byte *digest);
    void (*clone)(hashlib_context_t *dst, const hashlib_context_t *src);
};

#if TW_LIBRARY_MBEDTLS
// The order of the rows matters, as algorithm_of picks by position, SHA-1 first. The 0 passed when
// SHA-256 starts selects it over SHA-224.
const algorithm_t algorithms[] = {
    {HASHLIB_SHA1, 20, [](hashlib_context_t *c) { mbedtls_sha1_init(&c->sha1), mbedtls_sha1_starts_ret(&c->sha1); },
     [](hashlib_context_t *c, const byte *d, size_t n) { mbedtls_sha1_update_ret(&c->sha1, d, n); },
     [](hashlib_context_t *c, byte *out) { mbedtls_sha1_finish_ret(&c->sha1, out); },
     [](hashlib_context_t *d, const hashlib_context_t *s) { mbedtls_sha1_clone(&d->sha1, &s->sha1); }},
    {HASHLIB_SHA256, 32,
     [](hashlib_context_t *c) { mbedtls_sha256_init(&c->sha256), mbedtls_sha256_starts_ret(&c->sha256, 0); },
     [](hashlib_context_t *c, const byte *d, size_t n) { mbedtls_sha256_update_ret(&c->sha256, d, n); },
     [](hashlib_context_t *c, byte *out) { mbedtls_sha256_finish_ret(&c->sha256, out); },
     [](hashlib_context_t *d, const hashlib_context_t *s) { mbedtls_sha256_clone(&d->sha256, &s->sha256); }},
};
#else
// Same row order as with mbedtls; here a clone is a plain assignment of the state.
const algorithm_t algorithms[] = {
    {HASHLIB_SHA1, 20, [](hashlib_context_t *c) { hashlib_sha1_start(&c->sha1); },
     [](hashlib_context_t *c, const byte *d, size_t n) { hashlib_sha1_update(&c->sha1, d, n); },
     [](hashlib_context_t *c, byte *out) { hashlib_sha1_finish(&c->sha1, out); },
     [](hashlib_context_t *d, const hashlib_context_t *s) { d->sha1 = s->sha1; }},
    {HASHLIB_SHA256, 32, [](hashlib_context_t *c) { hashlib_sha256_start(&c->sha256); },
     [](hashlib_context_t *c, const byte *d, size_t n) { hashlib_sha256_update(&c->sha256, d, n); },
     [](hashlib_context_t *c, byte *out) { hashlib_sha256_finish(&c->sha256, out); },
     [](hashlib_context_t *d, const hashlib_context_t *s) { d->sha256 = s->sha256; }},
};
#endif

// Any type other than HASHLIB_SHA1 gets the SHA-256 row; the value is not checked here.
const algorithm_t *algorithm_of(const hashlib_hash_obj_t *self) {
    return &algorithms[self->hash_type == HASHLIB_SHA1 ? 0 : 1];
}

} // namespace

void common_hal_hashlib_hash_construct(hashlib_hash_obj_t *self, uint8_t hash_type) {
    // Stored first, because algorithm_of reads it on the next line.
    self->hash_type = hash_type;
    algorithm_of(self)->start(&self->ctx);
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const byte *data, size_t len) {
    algorithm_of(self)->update(&self->ctx, data, len);
}

// Finishes a copy, so that the hash can go on growing.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, byte *digest) {
    hashlib_context_t copy;
    const algorithm_t *algorithm = algorithm_of(self);
    algorithm->clone(&copy, &self->ctx);
    // Writes digest_size bytes, so the caller's buffer needs 20 for SHA-1 or 32 for SHA-256.
    algorithm->finish(&copy, digest);
}

void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dst, const hashlib_hash_obj_t *src) {
    // Copied along with the state, since later calls on dst choose their row by it.
    dst->hash_type = src->hash_type;
    algorithm_of(src)->clone(&dst->ctx, &src->ctx);
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) {
    return algorithm_of(self)->digest_size;
}
