/*
 * Reuses str objects for repeated short texts through a two-way table picked by hash. A miss makes
 * a new str and pushes out the less recently used one of its pair.
 */
#include <string.h>

#include "py/map.h"
#include "py/objstr.h"
#include "py/qstr.h"

#include "shared-module/decoded_objects.h"

void str_cache_init(str_cache_t *cache) {
    memset(cache, 0, sizeof(*cache));
}

// The cache holds only what qv_obj_new_str returned: interned strings and
// plain heap str objects.
static const byte *cached_text(qv_obj_t str, size_t *len) {
    if (qv_obj_is_qstr(str)) {
        return qstr_data(QV_OBJ_QSTR_VALUE(str), len);
    }
    // A qstr carries its value in the object word itself, so the pointer is followed only once
    // that case is ruled out.
    const qv_obj_str_t *s = (const qv_obj_str_t *)QV_OBJ_TO_PTR(str);
    *len = s->len;
    return s->data;
}

qv_obj_t str_cache_new_str(str_cache_t *cache, const char *data, size_t len) {
    if (len > STR_CACHE_MAX_LEN) {
        return qv_obj_new_str(data, len);
    }
    // FNV-1a, folded to the table.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) {
        h = (h ^ (byte)data[i]) * 16777619u;
    }
    qv_obj_t *pair = cache->slots[(h ^ h >> 16) % STR_CACHE_PAIRS];
    // Slots fill from the front, so a null first slot means the second is empty too.
    for (int i = 0; i < 2 && pair[i] != QV_OBJ_NULL; ++i) {
        size_t cached_len;
        const byte *text = cached_text(pair[i], &cached_len);
        if (cached_len == len && memcmp(text, data, len) == 0) {
            qv_obj_t str = pair[i];
            pair[i] = pair[0];
            pair[0] = str;
            return str;
        }
    }
    qv_obj_t str = qv_obj_new_str(data, len);
    // The str is made before the pair changes, so a failure while making it leaves the cache as it
    // was.
    pair[1] = pair[0];
    pair[0] = str;
    return str;
}

qv_obj_t decoded_new_dict(size_t n) {
    qv_obj_t dict = qv_obj_new_dict(n);
    ((qv_obj_dict_t *)QV_OBJ_TO_PTR(dict))->map.all_keys_are_qstrs = 0;
    return dict;
}
