// What the decoders of outside data (msgpack, json) build most: strings and
// dicts.
//
// Records repeat their keys and small vocabularies, so a decoder keeps the
// short texts it has made so far in a cache, for the same bytes to give the
// same str object again: a hit costs a hash and a compare where a new str
// costs the UTF-8 check, the interning lookup and two allocations. The cache
// lives in the decoder's state on the machine stack, where the collector
// sees it.
#pragma once

#include "py/obj.h"

// Longer texts are rarely repeated and always made afresh.
constexpr size_t STR_CACHE_MAX_LEN = 32;
// Pairs of slots by hash, the last used first: two common texts with the
// same hash do not keep pushing each other out.
constexpr size_t STR_CACHE_PAIRS = 64;

struct str_cache_t {
    qv_obj_t slots[STR_CACHE_PAIRS][2]; // null, or a str of up to STR_CACHE_MAX_LEN bytes
};

void str_cache_init(str_cache_t *cache);
// A str of the len bytes at data (checked as UTF-8), from the cache or made
// and remembered.
qv_obj_t str_cache_new_str(str_cache_t *cache, const char *data, size_t len);

// An empty dict with room for n pairs. Keys from outside are rarely all
// interned: its table starts in the mode for any keys, so the first other
// key re-places none before it.
qv_obj_t decoded_new_dict(size_t n);
