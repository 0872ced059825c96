// Enumeration constants: lookup by value, validation and printing.
#include "py/enum.h"
#include "py/runtime.h"

// Looks members up by scanning their type's locals table in order, and reads or prints a member
// straight from its constant record.
qv_obj_t tw_enum_find(const qv_obj_type_t *type, int value) {
    const qv_map_t *locals = &QV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < locals->used; ++i) {
        qv_obj_t member = locals->table[i].value;
        // The type test must come first: the cast is valid only for members of this type.
        if (qv_obj_is_type(member, type) && ((const tw_enum_obj_t *)QV_OBJ_TO_PTR(member))->value == value) {
            return member;
        }
    }
    return qv_const_none;
}

int tw_enum_value(const qv_obj_type_t *type, qv_obj_t obj, qstr arg_name) {
    // Must precede the cast, which itself checks nothing.
    qv_arg_validate_type(obj, type, arg_name);
    return ((const tw_enum_obj_t *)QV_OBJ_TO_PTR(obj))->value;
}

void tw_enum_print_helper(qstr module_name, const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const tw_enum_obj_t *self = QV_OBJ_TO_PTR(self_in);
    qv_printf(print, "%q.%q.%q", module_name, (qstr)self->base.type->name, (qstr)self->name);
}
