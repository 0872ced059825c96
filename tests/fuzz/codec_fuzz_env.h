// What the codec fuzz targets share: a fresh interpreter per input (heap,
// Python stack, interned strings, the runtime's state) and the check that an
// exception is one the decoders may raise for bad data.
#pragma once

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace codec_fuzz {

// A board-sized heap: deep or oversized input should meet the limits that
// the board has.
alignas(16) inline byte heap[512 * 1024];
alignas(16) inline byte pystack[4096];

// The collector scans the machine stack up to its top for roots, so the top
// is that of the whole thread: the caller's own frame (which holds the
// decoders' results) must be scanned too.
inline void start() {
    pthread_attr_t attr;
    void *stack_low;
    size_t stack_size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &stack_low, &stack_size);
    pthread_attr_destroy(&attr);
    qv_stack_set_top((char *)stack_low + stack_size);
    qv_stack_set_limit(stack_size - 64 * 1024);
    qv_pystack_init(pystack, pystack + sizeof(pystack));
    gc_init(heap, heap + sizeof(heap));
    qv_init();
}

inline void finish() {
    gc_deinit();
}

[[noreturn]] inline void fail(const char *target, const char *what, qv_obj_t exc) {
    fprintf(stderr, "%s: %s\n", target, what);
    if (exc != QV_OBJ_NULL) {
        qv_print_t err = {nullptr, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stderr); }};
        qv_obj_print_exception(&err, exc);
    }
    abort();
}

// The decoders' documented failures for bad input, and running out of heap
// or machine stack.
inline bool is_expected(qv_obj_t exc, std::initializer_list<const qv_obj_type_t *> also) {
    static const qv_obj_type_t *const always[] = {&qv_type_ValueError, &qv_type_MemoryError, &qv_type_RuntimeError};
    for (const qv_obj_type_t *type : always) {
        if (qv_obj_exception_match(exc, type)) {
            return true;
        }
    }
    for (const qv_obj_type_t *type : also) {
        if (qv_obj_exception_match(exc, type)) {
            return true;
        }
    }
    return false;
}

// Runs f under a handler; the exception it raised, or QV_OBJ_NULL.
template <typename F> qv_obj_t attempt(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return QV_OBJ_NULL;
    }
    return (qv_obj_t)(uintptr_t)nlr.ret_val;
}

} // namespace codec_fuzz
