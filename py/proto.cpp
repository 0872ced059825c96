// Protocols: constant records reached through a type's protocol slot, named
// by the qstr in their first field (streams, block devices, drawing ...).
#include "py/objexcept.h"
#include "py/runtime.h"

const void *qv_proto_get(qstr name, qv_obj_t o) {
    const qv_obj_type_t *type = qv_obj_get_type(o);
    if (!QV_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const qv_proto_head_t *proto = (const qv_proto_head_t *)QV_OBJ_TYPE_GET_SLOT(type, protocol);
    return proto->name == name ? proto : nullptr;
}

const void *qv_proto_get_or_throw(qstr name, qv_obj_t o) {
    const void *proto = qv_proto_get(name, o);
    if (proto == nullptr) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("'%q' object does not support '%q' protocol"),
                                qv_obj_get_type_qstr(o), name);
    }
    return proto;
}
