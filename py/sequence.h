// Slices and the helpers every sequence type shares (lists, tuples, strings,
// bytes, arrays): slice resolution, repetition, lexicographic comparison and
// the index/count methods.
//
// A slice resolved against a length is a qv_bound_slice_t. After
// qv_obj_slice_indices, start and stop lie in [0, len] for a positive step
// and in [-1, len - 1] for a negative one. qv_seq_get_fast_slice_indexes
// normalises further so that a copy loop needs no more checks: for a
// positive step it walks start, start + step ... while < stop; for a
// negative step while >= stop (stop was raised by one).
#pragma once

#include "py/obj.h"

struct qv_obj_slice_t {
    qv_obj_base_t base;
    qv_obj_t start; // None when omitted
    qv_obj_t stop;
    qv_obj_t step;
};

struct qv_bound_slice_t {
    qv_int_t start;
    qv_int_t stop;
    qv_int_t step;
};

qv_obj_t qv_obj_new_slice(qv_obj_t start, qv_obj_t stop, qv_obj_t step);
// ValueError for a zero step; TypeError for an index that is not an integer.
void qv_obj_slice_indices(qv_obj_t self_in, size_t length, qv_bound_slice_t *result);
// The slice with its bounds converted to integers (itself when they are
// integers or None already). Converting may run Python code (an __index__)
// that changes a mutable sequence: it converts first, then resolves the
// slice against its length as it is after.
qv_obj_t qv_obj_slice_as_ints(qv_obj_t self_in);

// Resolves and normalises (see above); true only when the step is 1.
bool qv_seq_get_fast_slice_indexes(size_t len, qv_obj_t slice, qv_bound_slice_t *indexes);
// A new list of items[start], items[start + step] ... of a normalised slice.
qv_obj_t qv_seq_extract_slice(const qv_obj_t *items, const qv_bound_slice_t *indexes);

// item_size * len as a count; OverflowError when it does not fit a signed
// machine word.
size_t qv_seq_multiply_len(size_t item_size, size_t len);
// Writes times back-to-back copies of the len * item_size bytes at items.
void qv_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// Lexicographic comparison for <, >, ==, <=, >= (no other operation reaches
// these).
bool qv_seq_cmp_bytes(qv_binary_op_t op, const byte *data1, size_t len1, const byte *data2, size_t len2);
bool qv_seq_cmp_objs(qv_binary_op_t op, const qv_obj_t *items1, size_t len1, const qv_obj_t *items2, size_t len2);

// The index and count methods: args are (self, value[, start[, stop]]).
qv_obj_t qv_seq_index_obj(const qv_obj_t *items, size_t len, size_t n_args, const qv_obj_t *args);
qv_obj_t qv_seq_count_obj(const qv_obj_t *items, size_t len, qv_obj_t value);
