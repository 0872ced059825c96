// set and frozenset: one record, qv_obj_set_t, over the open-addressing set
// table of py/map.h (a slot is filled when it is neither QV_OBJ_NULL nor
// QV_OBJ_SENTINEL). Only the type word tells a set from a frozenset.
#pragma once

#include "py/obj.h"

struct qv_obj_set_t {
    qv_obj_base_t base;
    qv_set_t set;
};

// A set of the n items (table sized for n); items may repeat.
qv_obj_t qv_obj_new_set(size_t n, const qv_obj_t *items);
// Adds item to a set (no-op when present).
void qv_obj_set_store(qv_obj_t self_in, qv_obj_t item);
