// array.array, bytearray and memoryview: one record over packed elements.
//
// For array and bytearray, `free` counts the spare elements allocated after
// len; for a memoryview it is the offset (in elements) of the view's first
// element within items, and bit 7 of typecode marks the view writable.
// Storage that has to move when an array grows is copied and the old block
// left to the collector, so a view of the old storage stays valid.
#pragma once

#include "py/obj.h"

struct qv_obj_array_t {
    qv_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len; // elements
    void *items;
};

#define QV_OBJ_ARRAY_TYPECODE_FLAG_RW (0x80)

qv_obj_t qv_obj_new_bytearray(size_t n, const void *items);
// A bytearray over memory the caller keeps alive.
qv_obj_t qv_obj_new_bytearray_by_ref(size_t n, void *items);
qv_obj_t qv_obj_new_memoryview(char typecode, size_t n, void *items);

extern const qv_obj_fun_builtin_fixed_t qv_obj_array_append_obj;
extern const qv_obj_fun_builtin_fixed_t qv_obj_array_extend_obj;

extern const qv_obj_module_t qv_module_array;
extern const qv_obj_module_t qv_module_struct;
