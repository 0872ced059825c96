// A running SHA-1 or SHA-256 digest: the mbedtls library's context where the
// build links it (TW_LIBRARY_MBEDTLS, the simulated board), our own
// otherwise (the board).
#pragma once

#include "py/obj.h"

#if TW_LIBRARY_MBEDTLS
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
union hashlib_context_t {
    mbedtls_sha1_context sha1;
    mbedtls_sha256_context sha256;
};
#else
#include "shared-module/hashlib/sha.h"
union hashlib_context_t {
    hashlib_sha_state_t sha1;
    hashlib_sha_state_t sha256;
};
#endif

enum : uint8_t {
    HASHLIB_SHA1 = 2,
    HASHLIB_SHA256 = 4,
};

struct hashlib_hash_obj_t {
    qv_obj_base_t base;
    uint8_t hash_type;
    hashlib_context_t ctx;
};
