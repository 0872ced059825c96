// The aesio module's Python face: the AES type, the mode numbers and sizes.
// Every check runs before any byte of the destination changes.
#include "py/runtime.h"

#include "shared-bindings/aesio/__init__.h"

// Exposes AES to Python as a type with a rekey method, a mode property and two calls that
// transform a source buffer into a destination of equal length. The functions here convert and
// check the Python arguments, while the cipher work and the key state sit behind the
// common_hal_aesio_aes calls. The constructor and the rekey method share one helper, and both
// transform calls share validate_buffers, which judges the lengths by the mode the object has at
// that moment. Bad arguments raise a Python exception before the cipher is called.
static const uint8_t *validate_key(qv_obj_t key, size_t *len) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(key, &info, QV_BUFFER_READ);
    if (info.len != 16 && info.len != 24 && info.len != 32) {
        qv_raise_ValueError(QV_ERROR_TEXT("key must be 16, 24 or 32 bytes long"));
    }
    *len = info.len;
    // The pointer leads into the caller's own buffer; nothing is copied here.
    return (const uint8_t *)info.buf;
}

// None means an IV of zeros. Anything else must be 16 bytes: an IV of
// another type is refused rather than silently taken as zeros.
static const uint8_t *validate_iv(qv_obj_t iv) {
    if (iv == qv_const_none) {
        return nullptr;
    }
    qv_buffer_info_t info;
    qv_get_buffer_raise(iv, &info, QV_BUFFER_READ);
    // The IV is one block long whatever the key size, so a 32-byte key still goes with 16 bytes
    // here.
    qv_arg_validate_length(info.len, AES_BLOCKLEN, QV_QSTR_IV);
    return (const uint8_t *)info.buf;
}

static uint8_t validate_mode(qv_obj_t mode_in) {
    qv_int_t mode = qv_obj_get_int(mode_in);
    // The comparison is made on the full integer, before the cast. A value such as 256 plus a
    // valid mode would otherwise be cut down to that mode and accepted.
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("mode not supported"));
    }
    return (uint8_t)mode;
}

// Gives the native object behind self, or raises when self is of another type; the methods and
// both mode accessors come through here before they touch a field.
static aesio_aes_obj_t *aes_native(qv_obj_t self_in) {
    return (aesio_aes_obj_t *)QV_OBJ_TO_PTR(qv_arg_validate_type(self_in, &aesio_aes_type, QV_QSTR_self));
}

static void rekey(aesio_aes_obj_t *self, qv_obj_t key, qv_obj_t iv) {
    size_t key_len;
    const uint8_t *key_data = validate_key(key, &key_len);
    // validate_iv runs while the arguments are evaluated, so both key and IV have passed before
    // the call starts. A bad IV therefore leaves the object with the key it had.
    common_hal_aesio_aes_rekey(self, key_data, key_len, validate_iv(iv));
}

static qv_obj_t aes_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_key, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_mode, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(AES_MODE_ECB)}},
        {QV_QSTR_IV, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_counter, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_segment_size, QV_ARG_INT, {.u_int = 8}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The mode is checked ahead of the allocation, so an unsupported one raises before an object
    // exists.
    uint8_t mode = validate_mode(args[ARG_mode].u_obj);
    aesio_aes_obj_t *self = qv_obj_malloc(aesio_aes_obj_t, &aesio_aes_type);
    rekey(self, args[ARG_key].u_obj, args[ARG_IV].u_obj);
    common_hal_aesio_aes_set_mode(self, mode);
    self->counter = args[ARG_counter].u_obj;
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t aes_rekey(size_t n_args, const qv_obj_t *args) {
    // args[0] is self, so three arguments mean that an IV was given; leaving it out is the same as
    // passing None.
    rekey(aes_native(args[0]), args[1], n_args > 2 ? args[2] : qv_const_none);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aes_rekey_obj, 2, 3, aes_rekey);

// The source and destination of one call, checked against the mode.
static size_t validate_buffers(aesio_aes_obj_t *self, qv_obj_t src, qv_obj_t dest, const uint8_t **src_data,
                               uint8_t **dest_data) {
    qv_buffer_info_t src_info;
    qv_buffer_info_t dest_info;
    qv_get_buffer_raise(src, &src_info, QV_BUFFER_READ);
    qv_get_buffer_raise(dest, &dest_info, QV_BUFFER_WRITE);
    // Compared in every mode, as the cipher call gets a single length for both buffers.
    if (src_info.len != dest_info.len) {
        qv_raise_ValueError(QV_ERROR_TEXT("source and destination must be the same length"));
    }
    // Exactly one block: 32 bytes are refused, and so is an empty buffer.
    if (self->mode == AES_MODE_ECB && src_info.len != AES_BLOCKLEN) {
        qv_raise_ValueError(QV_ERROR_TEXT("ECB works on 16 bytes at a time"));
    }
    // Whole blocks only: 48 bytes pass and 20 raise. Zero passes as well, so the cipher call can
    // get a length of 0. CTR has no check of its own and takes any length.
    if (self->mode == AES_MODE_CBC && src_info.len % AES_BLOCKLEN != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("CBC needs a multiple of 16 bytes"));
    }
    *src_data = (const uint8_t *)src_info.buf;
    *dest_data = (uint8_t *)dest_info.buf;
    return src_info.len;
}

// The pointers and the length are set only if validate_buffers returns; when it raises, the cipher
// call is never reached.
static qv_obj_t aes_encrypt_into(qv_obj_t self_in, qv_obj_t src, qv_obj_t dest) {
    aesio_aes_obj_t *self = aes_native(self_in);
    const uint8_t *src_data;
    uint8_t *dest_data;
    size_t len = validate_buffers(self, src, dest, &src_data, &dest_data);
    common_hal_aesio_aes_encrypt(self, src_data, dest_data, len);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

// Under the same length rules as encrypt_into, since the checks depend on the mode and not on the
// direction.
static qv_obj_t aes_decrypt_into(qv_obj_t self_in, qv_obj_t src, qv_obj_t dest) {
    aesio_aes_obj_t *self = aes_native(self_in);
    const uint8_t *src_data;
    uint8_t *dest_data;
    size_t len = validate_buffers(self, src, dest, &src_data, &dest_data);
    common_hal_aesio_aes_decrypt(self, src_data, dest_data, len);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

static qv_obj_t aes_get_mode(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(aes_native(self_in)->mode);
}
static QV_DEFINE_CONST_FUN_OBJ_1(aes_get_mode_obj, aes_get_mode);

// Changes the mode of an existing object without passing a key or IV. The next encrypt_into or
// decrypt_into applies the length rule of the new mode.
static qv_obj_t aes_set_mode(qv_obj_t self_in, qv_obj_t mode) {
    common_hal_aesio_aes_set_mode(aes_native(self_in), validate_mode(mode));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(aes_set_mode_obj, aes_set_mode);
// Joins the two functions into one attribute, so Python code reads and assigns mode instead of
// calling a method.
static QV_PROPERTY_GETSET(aes_mode_obj, &aes_get_mode_obj, &aes_set_mode_obj);

static const qv_rom_map_elem_t aes_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_rekey), QV_ROM_PTR(&aes_rekey_obj)},
    {QV_ROM_QSTR(QV_QSTR_mode), QV_ROM_PTR(&aes_mode_obj)},
    {QV_ROM_QSTR(QV_QSTR_encrypt_into), QV_ROM_PTR(&aes_encrypt_into_obj)},
    {QV_ROM_QSTR(QV_QSTR_decrypt_into), QV_ROM_PTR(&aes_decrypt_into_obj)},
};
static QV_DEFINE_CONST_DICT(aes_locals_dict, aes_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, QV_QSTR_AES, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, aes_make_new, locals_dict,
                         &aes_locals_dict);

// A tuple laid out at compile time, so it can be constant data. Its base names the interpreter's
// tuple type, so the fields must keep the order and types which that type's code expects.
template <size_t N>
struct const_tuple_t {
    qv_obj_base_t base;
    size_t len;
    qv_obj_t items[N];
};
// The template argument, the stored length and the number of items must agree. The values are the
// lengths validate_key accepts, so a change there belongs here too.
static const const_tuple_t<3> aesio_key_size_obj = {
    {&qv_type_tuple}, 3, {QV_ROM_INT(16), QV_ROM_INT(24), QV_ROM_INT(32)}};

// The mode numbers are the same constants validate_mode tests; a new mode has to be added in both
// places, and in validate_buffers if it limits the length.
static const qv_rom_map_elem_t aesio_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_aesio)},
    {QV_ROM_QSTR(QV_QSTR_AES), QV_ROM_PTR(&aesio_aes_type)},
    {QV_ROM_QSTR(QV_QSTR_MODE_ECB), QV_ROM_INT(AES_MODE_ECB)},
    {QV_ROM_QSTR(QV_QSTR_MODE_CBC), QV_ROM_INT(AES_MODE_CBC)},
    {QV_ROM_QSTR(QV_QSTR_MODE_CTR), QV_ROM_INT(AES_MODE_CTR)},
    {QV_ROM_QSTR(QV_QSTR_block_size), QV_ROM_INT(AES_BLOCKLEN)},
    {QV_ROM_QSTR(QV_QSTR_key_size), QV_ROM_PTR(&aesio_key_size_obj)},
};
static QV_DEFINE_CONST_DICT(aesio_globals, aesio_globals_table);
QV_DEFINE_CONST_MODULE(aesio_module, aesio_globals);
