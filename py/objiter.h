// The iterator types: the polymorphic iterator every container hands out,
// the iterator over a __getitem__ method, and the built-in iterator
// constructors (enumerate, zip, map, filter, reversed) with range's iterator.
//
// Every type here carries QV_TYPE_FLAG_ITER_IS_NEXT: its iter slot is the
// next-item function and the object is its own iterator.
#pragma once

#include "py/obj.h"

// A container iterator with a finaliser that __del__ calls (iterators that
// hold a resource). The rest of the record belongs to its owner.
struct qv_obj_polymorph_iter_with_finaliser_t {
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
    qv_fun_1_t finaliser;
};

extern const qv_obj_type_t qv_type_polymorph_iter_with_finaliser;
extern const qv_obj_type_t qv_type_it; // the __getitem__ iterator
extern const qv_obj_type_t qv_type_enumerate;
// The next (count, item) of an enumerate object into pair, without the
// tuple its iteration gives; false at the end.
bool qv_enumerate_next_pair(qv_obj_t self_in, qv_obj_t *pair);
extern const qv_obj_type_t qv_type_zip;
extern const qv_obj_type_t qv_type_map;
extern const qv_obj_type_t qv_type_filter;
extern const qv_obj_type_t qv_type_reversed;
extern const qv_obj_type_t qv_type_range_it;

// range's iterator; the interpreter loop steps it in line in for loops.
struct qv_obj_range_it_t {
    qv_obj_base_t base;
    qv_int_t cur;
    qv_int_t stop;
    qv_int_t step;
};

// qv_obj_new_getitem_iter is declared in py/runtime.h.
