// Lists: the general growable array of object words (the record is
// qv_obj_list_t in py/obj.h).
//
// Invariants:
// - alloc >= len, and slots len .. alloc - 1 always hold QV_OBJ_NULL, so the
//   conservative collector never keeps a dropped item alive.
// - A new list has alloc = max(len, 4). Growth: append doubles, extend by a
//   list grows to exactly len + other_len + 4, a growing slice assignment to
//   exactly the new length; pop halves alloc once 2 * len < alloc (and
//   alloc > 4).
// - While a list is being sorted its items are detached and it holds an
//   empty array of its own, so Python code run by the sort sees an empty
//   list.
// - A failed reallocation raises MemoryError and leaves the list as it was.
#pragma once

#include "py/obj.h"

qv_obj_t qv_obj_new_list(size_t n, const qv_obj_t *items); // items null: slots left null
void qv_obj_list_init(qv_obj_list_t *list, size_t n);
qv_obj_t qv_obj_list_append(qv_obj_t self_in, qv_obj_t item); // returns None
// Exposes the live item array (no copy).
void qv_obj_list_get(qv_obj_t self_in, size_t *len, qv_obj_t **items);
// Sets len without reallocating (new_len <= alloc). Shortening clears the
// dropped slots, so the invariant above holds.
void qv_obj_list_set_len(qv_obj_t self_in, size_t new_len);
// Python index rules: negative counts from the end, out of range raises.
void qv_obj_list_store(qv_obj_t self_in, qv_obj_t index, qv_obj_t value);
// index is already resolved: 0 <= index <= len for insert, < len for pop.
void qv_obj_list_insert(qv_obj_t self_in, size_t index, qv_obj_t value);
qv_obj_t qv_obj_list_pop(qv_obj_t self_in, size_t index);
// Removes the first item equal to value; ValueError when there is none.
void qv_obj_list_remove(qv_obj_t self_in, qv_obj_t value);
// The sort method: args[0] is the list; keywords key and reverse (a map
// over the caller's arguments, may be null). Returns None.
qv_obj_t qv_obj_list_sort(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args);
