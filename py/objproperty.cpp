// property: a getter, setter and deleter that attribute access on instances
// runs (only on classes marked as having special accessors).
#include "py/objtype.h"
#include "py/runtime.h"

// Holds up to three accessor functions in one record, proxy[0] the getter, proxy[1] the setter and
// proxy[2] the deleter, with None where an argument was left out. The getter, setter and deleter
// methods do not alter their property: they go through property_with, which returns a new one with
// a single entry exchanged. The functions are not called here; qv_obj_property_get hands the array
// to whoever runs them.
static qv_obj_t property_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_fget, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_fset, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_fdel, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_doc, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}}, // accepted and ignored
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    qv_obj_property_t *o = qv_obj_malloc(qv_obj_property_t, type);
    o->proxy[0] = vals[ARG_fget].u_obj;
    o->proxy[1] = vals[ARG_fset].u_obj;
    o->proxy[2] = vals[ARG_fdel].u_obj;
    return QV_OBJ_FROM_PTR(o);
}

// A copy of self with one of its three functions replaced.
static qv_obj_t property_with(qv_obj_t self_in, size_t which, qv_obj_t fun) {
    const qv_obj_property_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_property_t *o = qv_obj_malloc(qv_obj_property_t, &qv_type_property);
    *o = *self;
    // The whole-record copy must come first, or it would overwrite the new function. It copies the
    // header as well, so the result takes self's type. For property_setter, which is 1, and the
    // getter and deleter carry over.
    o->proxy[which] = fun;
    return QV_OBJ_FROM_PTR(o);
}

static qv_obj_t property_getter(qv_obj_t self_in, qv_obj_t fun) {
    return property_with(self_in, 0, fun);
}
static QV_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static qv_obj_t property_setter(qv_obj_t self_in, qv_obj_t fun) {
    return property_with(self_in, 1, fun);
}
static QV_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static qv_obj_t property_deleter(qv_obj_t self_in, qv_obj_t fun) {
    return property_with(self_in, 2, fun);
}
static QV_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const qv_rom_map_elem_t property_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_getter), QV_ROM_PTR(&property_getter_obj)},
    {QV_ROM_QSTR(QV_QSTR_setter), QV_ROM_PTR(&property_setter_obj)},
    {QV_ROM_QSTR(QV_QSTR_deleter), QV_ROM_PTR(&property_deleter_obj)},
};
static QV_DEFINE_CONST_DICT(property_locals_dict, property_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_property, QV_QSTR_property, QV_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);

const qv_obj_t *qv_obj_property_get(qv_obj_t self_in, size_t *n_proxy) {
    const qv_obj_property_t *self = QV_OBJ_TO_PTR(self_in);
    *n_proxy = 3;
    // Points into the property itself, so the array is valid only as long as the object lives.
    return self->proxy;
}
