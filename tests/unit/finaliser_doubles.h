// Stand-ins for the two runtime calls the collector makes to run __del__
// (method lookup and the protected call), so that heap tests link and observe
// finalisers without an interpreter. Include in one test file per program.
#pragma once

#include <vector>

#include "py/obj.h"

// Objects of the first type have a __del__, of the second not.
static const qv_obj_empty_type_t finalisable_type = {};
static const qv_obj_empty_type_t plain_type = {};
#define FINALISABLE ((const qv_obj_type_t *)&finalisable_type)
#define PLAIN ((const qv_obj_type_t *)&plain_type)

// Every object whose __del__ ran, in order; and an action run inside each.
static std::vector<qv_obj_t> finalised;
static void (*finaliser_action)(qv_obj_t self) = nullptr;

void qv_load_method_maybe(qv_obj_t obj, qstr attr, qv_obj_t *dest) {
    dest[0] = dest[1] = QV_OBJ_NULL;
    if (((qv_obj_base_t *)obj)->type == FINALISABLE && attr == QV_QSTR___del__) {
        dest[0] = QV_OBJ_NEW_SMALL_INT(1);
        dest[1] = obj;
    }
}

qv_obj_t qv_call_function_1_protected(qv_obj_t fun, qv_obj_t arg) {
    finalised.push_back(arg);
    if (finaliser_action != nullptr) {
        finaliser_action(arg);
    }
    return qv_const_none;
}
