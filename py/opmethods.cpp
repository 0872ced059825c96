// Generic dunder methods that built-in types list in their method tables, so
// that obj.__getitem__(k) and the like reach the type's own slots.
#include "py/runtime.h"

static qv_obj_t op_getitem(qv_obj_t self_in, qv_obj_t key) {
    return qv_obj_subscr(self_in, key, QV_OBJ_SENTINEL);
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_op_getitem_obj, op_getitem);

static qv_obj_t op_setitem(qv_obj_t self_in, qv_obj_t key, qv_obj_t value) {
    return qv_obj_subscr(self_in, key, value);
}
QV_DEFINE_CONST_FUN_OBJ_3(qv_op_setitem_obj, op_setitem);

static qv_obj_t op_delitem(qv_obj_t self_in, qv_obj_t key) {
    return qv_obj_subscr(self_in, key, QV_OBJ_NULL);
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_op_delitem_obj, op_delitem);

static qv_obj_t op_contains(qv_obj_t self_in, qv_obj_t item) {
    const qv_obj_type_t *type = qv_obj_get_type(self_in);
    qv_obj_t result = QV_OBJ_NULL;
    if (QV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        result = QV_OBJ_TYPE_GET_SLOT(type, binary_op)(QV_BINARY_OP_CONTAINS, self_in, item);
    }
    if (result == QV_OBJ_NULL) {
        return qv_binary_op(QV_BINARY_OP_CONTAINS, self_in, item);
    }
    return result;
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_op_contains_obj, op_contains);
