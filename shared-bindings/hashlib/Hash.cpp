/*
 * Gives Python code the methods of a running hash. Each one first checks self and gets the native
 * struct, then calls the common_hal functions that hold the algorithm, so nothing here depends on
 * which hash was chosen except through its digest size. Data goes in through update, and digest or
 * copy can be called between updates.
 */
#include "py/runtime.h"

#include "shared-bindings/hashlib/Hash.h"

// The type check matters because the methods can be fetched from the class and called with some
// other object as self.
static hashlib_hash_obj_t *hash_native(qv_obj_t self_in) {
    return (hashlib_hash_obj_t *)QV_OBJ_TO_PTR(qv_arg_validate_type(self_in, &hashlib_hash_type, QV_QSTR_self));
}

static qv_obj_t hash_update(qv_obj_t self_in, qv_obj_t data) {
    hashlib_hash_obj_t *self = hash_native(self_in);
    qv_buffer_info_t info;
    qv_get_buffer_raise(data, &info, QV_BUFFER_READ);
    common_hal_hashlib_hash_update(self, (const byte *)info.buf, info.len);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(hash_update_obj, hash_update);

static qv_obj_t hash_digest(qv_obj_t self_in) {
    hashlib_hash_obj_t *self = hash_native(self_in);
    // Sized for SHA-256, the longer of the two; SHA-1 fills 20 bytes. Just digest_size bytes are
    // copied into the result, so the unset tail never reaches Python. A longer hash would need a
    // bigger array.
    byte digest[32];
    common_hal_hashlib_hash_digest(self, digest);
    return qv_obj_new_bytes(digest, common_hal_hashlib_hash_get_digest_size(self));
}
static QV_DEFINE_CONST_FUN_OBJ_1(hash_digest_obj, hash_digest);

// The new object takes over the state reached so far, and the two then go on apart. This lets a
// common prefix be hashed once and finished in several ways.
static qv_obj_t hash_copy(qv_obj_t self_in) {
    hashlib_hash_obj_t *self = hash_native(self_in);
    hashlib_hash_obj_t *copy = qv_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    common_hal_hashlib_hash_copy(copy, self);
    return QV_OBJ_FROM_PTR(copy);
}
static QV_DEFINE_CONST_FUN_OBJ_1(hash_copy_obj, hash_copy);

static qv_obj_t hash_get_digest_size(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_hashlib_hash_get_digest_size(hash_native(self_in)));
}
static QV_DEFINE_CONST_FUN_OBJ_1(hash_get_digest_size_obj, hash_get_digest_size);
static QV_PROPERTY_GETTER(hash_digest_size_obj, &hash_get_digest_size_obj);

static const qv_rom_map_elem_t hash_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_copy), QV_ROM_PTR(&hash_copy_obj)},
    {QV_ROM_QSTR(QV_QSTR_digest), QV_ROM_PTR(&hash_digest_obj)},
    {QV_ROM_QSTR(QV_QSTR_digest_size), QV_ROM_PTR(&hash_digest_size_obj)},
    {QV_ROM_QSTR(QV_QSTR_update), QV_ROM_PTR(&hash_update_obj)},
};
static QV_DEFINE_CONST_DICT(hash_locals_dict, hash_locals_table);

// There is no make_new, so calling the type from Python does not build a hash; the functions of
// the hashlib module do.
QV_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, QV_QSTR_Hash, QV_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict, &hash_locals_dict);
