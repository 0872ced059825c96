// object: the root type. object() takes no arguments and makes a one-word
// record; __init__ does nothing; __new__ makes an instance of a Python class.
#include "py/argcheck.h"
#include "py/runtime.h"

static qv_obj_t object_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 0, false));
    return QV_OBJ_FROM_PTR(qv_obj_malloc(qv_obj_base_t, type));
}

static qv_obj_t object___init__(qv_obj_t self) {
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// A class made at run time: a type object (its type is type or a
// metaclass derived from it) with the user-class flag.
static bool is_user_class(qv_obj_t o) {
    return qv_obj_is_obj(o) &&
           qv_obj_is_subclass_fast(QV_OBJ_FROM_PTR(qv_obj_get_type(o)), QV_OBJ_FROM_PTR(&qv_type_type)) &&
           (((const qv_obj_type_t *)QV_OBJ_TO_PTR(o))->flags & QV_TYPE_FLAG_USER_CLASS);
}

static qv_obj_t object___new__(qv_obj_t cls) {
    if (!is_user_class(cls)) {
        qv_raise_TypeError(QV_ERROR_TEXT("arg must be user-type"));
    }
    const qv_obj_type_t *native_base;
    return QV_OBJ_FROM_PTR(qv_obj_new_instance((const qv_obj_type_t *)QV_OBJ_TO_PTR(cls), &native_base));
}
static QV_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
static QV_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, &object___new___fun_obj);

static const qv_rom_map_elem_t object_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___init__), QV_ROM_PTR(&object___init___obj)},
    {QV_ROM_QSTR(QV_QSTR___new__), QV_ROM_PTR(&object___new___obj)},
};
static QV_DEFINE_CONST_DICT(object_locals_dict, object_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_object, QV_QSTR_object, QV_TYPE_FLAG_NONE, make_new, object_make_new, locals_dict,
                         &object_locals_dict);
