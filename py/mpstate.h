// The interpreter state: one static record, qv_state_ctx, holding all mutable
// interpreter state in three parts: thread (stacks, namespaces, handlers),
// vm (interned-string pools, preallocated exceptions, sys, console history,
// mounts) and mem (the heap's first area and the collector's state).
//
// Root pointers: every word from thread.dict_locals up to, not including,
// vm.qstr_last_chunk is scanned by the collector as a possible pointer
// (QV_STATE_ROOTS_START .. QV_STATE_ROOTS_END). A field that must keep a heap
// object alive belongs in that range. The collection entry also scans the four
// words from vm.vfs_mount_table to vm.qstr_last_used, which keeps the mount
// chain and the current qstr text chunk alive (a fresh chunk is referenced by
// no pool entry yet while its pool is being allocated).
//
// Lifetime: the record exists for the whole life of the firmware; its contents
// are rebuilt for every run (qv_init). Only the chain of mounts whose records
// are not on the heap survives a soft reboot.
#pragma once

#include <stddef.h>

#include "py/gc.h"
#include "py/obj.h"
#include "py/qstr.h"

#include "py/nlr.h"
#include "py/objexcept.h"

struct qv_vfs_mount_t;

enum qv_warnings_action_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

// Index into vm.sys_mutable.
#define QV_SYS_MUTABLE_PATH (0)
#define QV_SYS_MUTABLE_NUM (1)

struct qv_state_thread_t {
    char *stack_top;    // highest address of the interpreter thread's stack
    size_t stack_limit; // bytes below stack_top that may be used
    byte *pystack_start;
    byte *pystack_end;
    byte *pystack_cur;
    // Bit 0: a collection is running; the bits above count heap locks (each
    // lock adds 2). The heap refuses to allocate while this is not 0.
    uint16_t gc_lock_depth;

    // ---- root pointers start here ----
    qv_obj_dict_t *dict_locals;
    qv_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Raised at the interpreter's next check point; written by the console
    // (Ctrl-C) and the supervisor (reload) from other contexts.
    volatile qv_obj_t qv_pending_exception;
    qv_obj_t stop_iteration_arg;
    qv_warnings_action_t warnings_action;
};

struct qv_state_vm_t {
    qstr_pool_t *last_pool; // the newest qstr pool
    qv_obj_traceback_t qv_emergency_traceback_obj;
    qv_obj_exception_t qv_emergency_exception_obj;
    qv_obj_exception_t qv_kbd_exception;
    qv_obj_exception_t qv_reload_exception;
    qv_obj_dict_t qv_loaded_modules_dict; // sys.modules
    qv_obj_dict_t dict_main;              // namespace of __main__
    qv_obj_dict_t *qv_module_builtins_override_dict;
    qv_obj_t cwd_path; // a str object
    const char *readline_hist[QV_READLINE_HIST_SIZE];
    qv_obj_list_t qv_sys_argv_obj;
    qv_obj_t sys_mutable[QV_SYS_MUTABLE_NUM];
    qv_vfs_mount_t *vfs_cur;
    qv_vfs_mount_t *vfs_mount_table;
    // ---- root pointers end here ----

    byte *qstr_last_chunk; // heap block that new qstr texts are appended to
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    qv_uint_t qv_optimise_value;
};

struct qv_state_mem_t {
    qv_state_mem_area_t area; // the first heap area
    int gc_stack_overflow;
    size_t gc_block_stack[GC_MARK_STACK_SIZE];
    qv_state_mem_area_t *gc_area_stack[GC_MARK_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    qv_state_mem_area_t *gc_last_free_area; // where allocation searches start; null: no heap
    byte *gc_heap_low;  // lowest pool start of all areas
    byte *gc_heap_high; // highest pool end of all areas
    // No run of more than sixteen free blocks starts before this block of
    // this area, nor in an area before it.
    qv_state_mem_area_t *gc_long_hint_area;
    size_t gc_long_hint_block;
    uint8_t gc_grow_before_collect; // the last collection kept over half the heap
    uint8_t gc_finalisers_possible; // 0: no allocation has its finaliser bit set
};

struct qv_state_ctx_t {
    qv_state_thread_t thread;
    qv_state_vm_t vm;
    qv_state_mem_t mem;
};

extern qv_state_ctx_t qv_state_ctx;

#define QV_STATE_THREAD(x) (qv_state_ctx.thread.x)
#define QV_STATE_VM(x) (qv_state_ctx.vm.x)
#define QV_STATE_MEM(x) (qv_state_ctx.mem.x)

// The root range, as word pointers.
#define QV_STATE_ROOTS_START ((void **)&qv_state_ctx.thread.dict_locals)
#define QV_STATE_ROOTS_END ((void **)&qv_state_ctx.vm.qstr_last_chunk)
#define QV_STATE_ROOTS_LEN ((size_t)(QV_STATE_ROOTS_END - QV_STATE_ROOTS_START))

// The words from the mount-table head through the qstr chunk counters.
#define QV_STATE_MOUNT_ROOTS_START ((void **)&qv_state_ctx.vm.vfs_mount_table)
#define QV_STATE_MOUNT_ROOTS_LEN (4)

static_assert(offsetof(qv_state_ctx_t, vm) == sizeof(qv_state_thread_t), "thread and vm must be contiguous");
static_assert(sizeof(qv_state_thread_t) % sizeof(void *) == 0 && offsetof(qv_state_thread_t, dict_locals) % sizeof(void *) == 0);
static_assert(offsetof(qv_state_vm_t, qstr_last_used) - offsetof(qv_state_vm_t, vfs_mount_table) ==
              (QV_STATE_MOUNT_ROOTS_LEN - 1) * sizeof(void *));
