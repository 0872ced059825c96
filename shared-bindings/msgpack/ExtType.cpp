// msgpack.ExtType: an extension type code with its data.
#include "py/runtime.h"

#include "shared-bindings/msgpack/__init__.h"

// Stores code and data as they come. The range check belongs to the Python constructor below, so C
// callers that use this function directly are not limited to 0..127.
qv_obj_t mod_msgpack_exttype_new(int32_t code, qv_obj_t data) {
    mod_msgpack_extype_obj_t *self = qv_obj_malloc(mod_msgpack_extype_obj_t, &mod_msgpack_exttype_type);
    self->code = code;
    self->data = data;
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t exttype_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_code, ARG_data };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_code, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_data, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // MessagePack leaves codes 0 to 127 to applications and keeps the negative ones for its own
    // predefined types, so Python code can't create those here.
    qv_int_t code = qv_arg_validate_int_range(args[ARG_code].u_int, 0, 127, QV_QSTR_code);
    return mod_msgpack_exttype_new(code, args[ARG_data].u_obj);
}

static void exttype_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const mod_msgpack_extype_obj_t *self = QV_OBJ_TO_PTR(self_in);
    qv_printf(print, "ExtType(code=%d, data=", (int)self->code);
    // Printed in repr form so that strings and bytes keep their quotes, as in ExtType(code=5,
    // data=b'ab').
    qv_obj_print_helper(print, self->data, PRINT_REPR);
    qv_print_str(print, ")");
}

// Equal when code and data are, as the other side's ExtType compares.
static qv_obj_t exttype_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    // A null result says the operation isn't handled here and leaves the outcome to the
    // interpreter.
    if (op != QV_BINARY_OP_EQUAL || !qv_obj_is_type(rhs, &mod_msgpack_exttype_type)) {
        return QV_OBJ_NULL;
    }
    const mod_msgpack_extype_obj_t *a = QV_OBJ_TO_PTR(lhs);
    const mod_msgpack_extype_obj_t *b = QV_OBJ_TO_PTR(rhs);
    // The codes are compared first, so data's own comparison, which may be costly, runs only when
    // they match.
    return qv_obj_new_bool(a->code == b->code && qv_obj_equal(a->data, b->data));
}

// Hashed by value, consistent with ==: unhashable data makes the value
// unhashable, as a tuple of the two would be.
static qv_obj_t exttype_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    if (op != QV_UNARY_OP_HASH) {
        return QV_OBJ_NULL;
    }
    const mod_msgpack_extype_obj_t *self = QV_OBJ_TO_PTR(self_in);
    qv_uint_t hash = (qv_uint_t)QV_OBJ_SMALL_INT_VALUE(qv_unary_op(QV_UNARY_OP_HASH, self->data));
    // The arithmetic is unsigned, so overflow wraps harmlessly, and the mask keeps the result a
    // non-negative small int. With a data hash of 2 and code 5, 2 * 1000003 is 2000006, and the
    // xor with 5 gives 2000003.
    return QV_OBJ_NEW_SMALL_INT((hash * 1000003u ^ (qv_uint_t)self->code) & QV_SMALL_INT_MAX);
}

// One function serves load, store and delete. A null dest[0] asks for a load; otherwise dest[1]
// holds the value to store, or null for a delete. Returning with dest untouched means not handled.
static void exttype_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    mod_msgpack_extype_obj_t *self = QV_OBJ_TO_PTR(self_in);
    if (attr != QV_QSTR_code && attr != QV_QSTR_data) {
        return;
    }
    if (dest[0] == QV_OBJ_NULL) {
        dest[0] = attr == QV_QSTR_code ? QV_OBJ_NEW_SMALL_INT(self->code) : self->data;
        return;
    }
    if (dest[1] == QV_OBJ_NULL) {
        return; // neither can be deleted
    }
    if (attr == QV_QSTR_data) {
        self->data = dest[1];
    } else {
        // The same range as in the constructor, checked before the assignment so that a refused
        // value leaves the old code in place.
        qv_int_t code = qv_obj_get_int(dest[1]);
        if (code < 0 || code > 127) {
            qv_raise_AttributeError(QV_ERROR_TEXT("code must be in 0..127"));
        }
        self->code = code;
    }
    // Clearing dest[0] reports that the store was done.
    dest[0] = QV_OBJ_NULL;
}

QV_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, QV_QSTR_ExtType, QV_TYPE_FLAG_NONE, make_new, exttype_make_new,
                         print, exttype_print, unary_op, exttype_unary_op, binary_op, exttype_binary_op, attr,
                         exttype_attr);
