// The allocation front end: the raising and non-raising forms over gc_alloc,
// and the object allocators that also set the type. A size of 0 gives null
// and never raises.
#include "py/gc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objexcept.h"

// For a nonzero size the result is never null: failure leaves through m_malloc_fail, so callers
// need no check of their own.
void *m_malloc(size_t num_bytes) {
    void *ptr = gc_alloc(num_bytes, 0);
    if (ptr == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes); // gc_alloc always zeroes
}

// Null can mean failure or a size of 0, so the caller has to tell the two apart.
void *m_malloc_maybe(size_t num_bytes) {
    return gc_alloc(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    void *ptr = gc_alloc(num_bytes, GC_ALLOC_FLAG_HAS_FINALISER);
    if (ptr == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc_without_collect(size_t num_bytes) {
    void *ptr = gc_alloc(num_bytes, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    if (ptr == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return gc_alloc(num_bytes, GC_ALLOC_FLAG_DO_NOT_COLLECT);
}

// A failure raises before anything is returned, so a caller such as ordered_lookup updates its
// table pointer and capacity only after success.
void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

// With allow_move false the block has to be resized in place, so null does not by itself mean the
// heap is full.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        qv_raise_msg(&qv_type_MemoryError, QV_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    // The cast matches %u; with a 32-bit unsigned, the SIZE_MAX that
    // get_hash_alloc_greater_or_equal_to passes on overflow prints as 4294967295.
    qv_raise_msg_varg(&qv_type_MemoryError, QV_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (unsigned)num_bytes);
}

// ---- objects ------------------------------------------------------------------------------

void *qv_obj_malloc_helper(size_t num_bytes, const qv_obj_type_t *type) {
    // num_bytes must cover at least qv_obj_base_t: a size of 0 would return null without raising,
    // and the type store below does not check. Fields after the base start zeroed.
    qv_obj_base_t *base = (qv_obj_base_t *)m_malloc(num_bytes);
    base->type = type;
    return base;
}

void *qv_obj_malloc_with_finaliser_helper(size_t num_bytes, const qv_obj_type_t *type) {
    qv_obj_base_t *base = (qv_obj_base_t *)m_malloc_with_finaliser(num_bytes);
    base->type = type;
    return base;
}
