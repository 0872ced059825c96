// The garbage-collected heap.
//
// The heap is a chain of areas. Each area is a pool of 16-byte blocks plus
// three bit tables that describe them:
//   ATB (allocation table, 2 bits per block): FREE 0, HEAD 1 (first block of
//        an allocation), TAIL 2 (a further block of the allocation before it),
//        MARK 3 (a head reached during the current collection). An allocation
//        is one HEAD followed by zero or more TAILs.
//   FTB (finaliser table, 1 bit per block, valid on a HEAD): call the object's
//        __del__ before freeing it.
//   CTB (collect table, 1 bit per block, valid on a HEAD): scan the
//        allocation's words for pointers when it is marked; clear for opaque
//        bytes (text, bytecode, pixels) that must never keep objects alive.
//
// Collection is conservative mark and sweep, non-moving. A word keeps an
// allocation alive only if it points at the allocation's very first byte
// (a multiple of 16, inside a pool, addressing a HEAD). Roots: the interpreter
// state's root range, the Python stack, the registers and the machine stack of
// the interpreter thread, and the port's extra roots. Marking uses a fixed
// 64-entry stack; when it overflows the collector rescans the heap for marked
// blocks instead of failing, so marking never allocates.
//
// When allocation may happen: only on the interpreter thread, only while a
// heap exists (between gc_init and gc_deinit), and never while a collection
// runs (finalisers may free but not allocate: gc_alloc returns null then).
// The first area's record lives in the interpreter state; the record of every
// added area sits in the first nine words of that area's own region.
#pragma once

#include "py/misc.h"

#define GC_BLOCK_BYTES (16)
#define GC_BLOCKS_PER_ATB_BYTE (4)
#define GC_MARK_STACK_SIZE (64)

enum gc_alloc_flags_t {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,  // set the FTB bit
    GC_ALLOC_FLAG_DO_NOT_COLLECT = 2, // clear the CTB bit: contents not scanned
    // Only where the next search would start, without a search or a
    // collection: null when one or two blocks do not fit there at once.
    GC_ALLOC_FLAG_AT_HINT_ONLY = 4,
};
// An unscanned allocation whose first block ends with a pointer to its
// second block has an inner buffer there: a pointer to that block keeps the
// allocation alive like a pointer to its start (a short string's text,
// py/objstr.cpp).

struct qv_state_mem_area_t {
    qv_state_mem_area_t *next;
    byte *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len; // the area has 4 x this many blocks
    byte *gc_finaliser_table_start;
    byte *gc_collect_table_start;
    byte *gc_pool_start;
    byte *gc_pool_end;
    size_t gc_last_free_atb_index; // every ATB byte before it holds no free block
    size_t gc_last_used_block;     // highest block of this area in an allocation
};
static_assert(sizeof(qv_state_mem_area_t) == 9 * sizeof(void *), "area record is nine words");

struct gc_info_t {
    size_t total;     // pool bytes of all areas
    size_t used;      // bytes in allocated blocks
    size_t free;      // bytes in free blocks
    size_t max_free;  // longest run of free blocks within an area, in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block; // largest allocation, in blocks
    size_t max_new_split; // largest region the outer heap could still give
};

// ---- life cycle ---------------------------------------------------------------------------

void gc_init(void *start, void *end); // the first area over start .. end (rounded down to 16)
void gc_add(void *start, void *end);  // a further area; its record goes at start
void gc_deinit();                     // every finaliser runs; added areas go back to the port
bool gc_alloc_possible();
bool gc_ptr_on_heap(const void *ptr);

// Locking: a locked heap refuses to allocate (used around code that must not
// allocate, e.g. while printing a MemoryError).
void gc_lock();
void gc_unlock();
bool gc_is_locked();

// ---- allocation ------------------------------------------------------------------------

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags); // zeroed; null on failure or 0 bytes
void gc_free(void *ptr);                                  // null and non-heap pointers ignored
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
size_t gc_nbytes(const void *ptr); // bytes of the allocation starting at ptr, 0 if none
void gc_info(gc_info_t *info);

// ---- collection ------------------------------------------------------------------------

// A full collection with every root the firmware has. Asked for while a
// collection runs (by a finaliser), it does nothing: a collection nested in
// the finaliser pass would sweep what the outer one has still to decide on.
void gc_collect();
// The pieces gc_collect is made of. gc_collect_finalise ends the marking and
// calls the finalisers of what was not reached; when one ran it returns true
// with every mark cleared, and as a finaliser may have made its object (and
// what that reaches) reachable again, the caller marks from every root once
// more (gc_collect_mark_roots and its own roots) before gc_collect_end
// sweeps. A finaliser runs once: its object is not finalised again.
void gc_collect_start();
void gc_collect_mark_roots(); // the interpreter's own: state and Python stack
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_helper_collect_regs_and_stack();
bool gc_collect_finalise();
void gc_collect_end();
bool gc_is_collecting();
void gc_sweep_all();

// ---- sizing -------------------------------------------------------------------------------

// Bytes of an added area (record and tables included) that holds total_blocks blocks.
size_t compute_heap_size(size_t total_blocks);

#if QV_DEBUG
// Checks every table invariant the header above claims; asserts on a fault.
// Debug builds run it after every collection.
void gc_check_heap();
// The allocation-failure switch of debug builds: the nth allocation from now
// on fails as if the heap were full, once (0: none), so that tests can fail
// each allocation of a program in turn.
void gc_fail_allocation(size_t nth);
#endif

// The gc module (for the built-in module table): collect, disable, enable,
// isenabled, mem_free, mem_alloc.
struct qv_obj_module_t;
extern const qv_obj_module_t qv_module_gc;
