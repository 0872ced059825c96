// The hashlib module's Python face: new(name, data=None), and sha1(data=None)
// and sha256(data=None) for the two names it knows.
#include <string.h>

#include "py/runtime.h"

#include "shared-bindings/hashlib/Hash.h"
#include "shared-bindings/hashlib/__init__.h"

// Shared by the three module functions. n_args counts just the optional data argument, so it is 0
// or 1, and data must not be read when it is 0.
static qv_obj_t new_hash(uint8_t hash_type, size_t n_args, const qv_obj_t *data) {
    hashlib_hash_obj_t *self = qv_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    common_hal_hashlib_hash_construct(self, hash_type);
    // An explicit None is the same as no argument. Otherwise the buffer is fed in at once, as if
    // update had been called; an object without a buffer raises and the new hash is left to the
    // collector.
    if (n_args > 0 && data[0] != qv_const_none) {
        qv_buffer_info_t info;
        qv_get_buffer_raise(data[0], &info, QV_BUFFER_READ);
        common_hal_hashlib_hash_update(self, (const byte *)info.buf, info.len);
    }
    return QV_OBJ_FROM_PTR(self);
}

// Looks the name up by its bytes in a small table. To support another algorithm, add a row here
// and a constant that construct accepts.
static qv_obj_t hashlib_new(size_t n_args, const qv_obj_t *args) {
    static const struct {
        uint16_t name;
        uint8_t hash_type;
    } names[] = {{QV_QSTR_sha1, HASHLIB_SHA1}, {QV_QSTR_sha256, HASHLIB_SHA256}};
    size_t len;
    const char *name = qv_obj_str_get_data(args[0], &len);
    for (const auto &entry : names) {
        size_t entry_len;
        const byte *entry_name = qstr_data(entry.name, &entry_len);
        // The lengths are compared first, so memcmp stays inside both strings and a mere prefix
        // such as "sha" does not match. The match is exact in case: "SHA256" ends in the
        // ValueError below.
        if (len == entry_len && memcmp(name, entry_name, len) == 0) {
            // Steps past the name, so new_hash sees the same arguments as it would from sha1() or
            // sha256().
            return new_hash(entry.hash_type, n_args - 1, args + 1);
        }
    }
    qv_raise_ValueError(QV_ERROR_TEXT("unsupported hash type"));
}
// The bounds 1 and 2 guarantee that args[0] exists and that n_args - 1 is 0 or 1.
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_new_obj, 1, 2, hashlib_new);

static qv_obj_t hashlib_sha1(size_t n_args, const qv_obj_t *args) {
    return new_hash(HASHLIB_SHA1, n_args, args);
}
// At most one argument gets through, which is what new_hash expects.
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha1_obj, 0, 1, hashlib_sha1);

static qv_obj_t hashlib_sha256(size_t n_args, const qv_obj_t *args) {
    return new_hash(HASHLIB_SHA256, n_args, args);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha256_obj, 0, 1, hashlib_sha256);

static const qv_rom_map_elem_t hashlib_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_hashlib)},
    {QV_ROM_QSTR(QV_QSTR_new), QV_ROM_PTR(&hashlib_new_obj)},
    {QV_ROM_QSTR(QV_QSTR_sha1), QV_ROM_PTR(&hashlib_sha1_obj)},
    {QV_ROM_QSTR(QV_QSTR_sha256), QV_ROM_PTR(&hashlib_sha256_obj)},
};
static QV_DEFINE_CONST_DICT(hashlib_globals, hashlib_globals_table);
QV_DEFINE_CONST_MODULE(hashlib_module, hashlib_globals);
