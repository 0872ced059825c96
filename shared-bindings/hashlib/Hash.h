// hashlib.Hash: a SHA-1 or SHA-256 digest that grows with update().
#pragma once

#include "shared-module/hashlib/Hash.h"

extern const qv_obj_type_t hashlib_hash_type;

// hash_type is HASHLIB_SHA1 or HASHLIB_SHA256.
void common_hal_hashlib_hash_construct(hashlib_hash_obj_t *self, uint8_t hash_type);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const byte *data, size_t len);
// Writes digest_size bytes; the hash may be updated further.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, byte *digest);
void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dst, const hashlib_hash_obj_t *src);
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
