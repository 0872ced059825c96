// The firmware's main thread, on a stack we map ourselves (layout in
// <sim/board.h>).
#include "kernel_host.h"

#include <sim/board.h>
#include <zephyr/kernel.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Frames are several times larger under AddressSanitizer (red zones around
// every local) and without optimisation, so the same firmware recursion needs
// a deeper stack there to reach the same depth.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t DEPTH_SCALE = 8;
#elif !defined(__OPTIMIZE__)
constexpr size_t DEPTH_SCALE = 2;
#else
constexpr size_t DEPTH_SCALE = 1;
#endif

// Below the firmware's depth: room for host library calls made near the
// firmware's recursion limit. Above it: the host's own thread record and
// thread-local storage, which the threads library puts at the top.
constexpr size_t HOST_MARGIN = 64 * 1024 * DEPTH_SCALE;
constexpr size_t THREAD_RECORD_RESERVE = 128 * 1024;
// A frame larger than the guard page can land below it: faults this far
// under the mapping still count as running off the stack.
constexpr size_t OVERFLOW_REACH = 64 * 1024;

struct MainThreadStart {
    int (*entry)(void *arg);
    void *arg;
    size_t depth;
    uintptr_t margin_end;  // the lowest address the firmware's depth may reach down to
    uintptr_t mapping_top;
    uintptr_t guard_end; // the mapping's lowest page is the guard
    int result;
};

void *main_thread(void *param) {
    MainThreadStart *start = static_cast<MainThreadStart *>(param);
    prctl(PR_SET_TIMERSLACK, 1UL);
    pthread_setname_np(pthread_self(), "main");
    // Everything above this frame belongs to the threads library.
    uintptr_t top = (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 15) & ~uintptr_t(15);
    if (top - start->depth < start->margin_end) {
        fprintf(stderr, "main thread: the host's thread record left too little stack\n");
        start->result = -1;
        return nullptr;
    }
    k_thread *self = k_current_get();
    self->stack_info.start = top - start->depth;
    self->stack_info.size = start->mapping_top - self->stack_info.start;
    self->stack_info.delta = start->mapping_top - top;
    uintptr_t guard_start = start->guard_end - uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t overflow_low = guard_start > OVERFLOW_REACH ? guard_start - OVERFLOW_REACH : 0;
    if (kernel_host::catch_main_thread_faults(overflow_low, start->guard_end) != 0) {
        start->result = -1;
        return nullptr;
    }
    start->result = start->entry(start->arg);
    return nullptr;
}

}  // namespace

int sim_main_thread_run(int (*entry)(void *arg), void *arg, size_t depth) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    depth = (depth ? depth : SIM_MAIN_STACK_BOARD_DEPTH * DEPTH_SCALE + 15) & ~size_t(15);
    size_t total = (page + HOST_MARGIN + depth + THREAD_RECORD_RESERVE + page - 1) / page * page;
    void *mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        fprintf(stderr, "main thread: cannot map a %zu-byte stack: %s\n", total, strerror(errno));
        return -1;
    }
    char *base = static_cast<char *>(mapping);
    mprotect(base, page, PROT_NONE);  // the guard page
    MainThreadStart start = {entry, arg, depth, reinterpret_cast<uintptr_t>(base) + page + HOST_MARGIN,
                             reinterpret_cast<uintptr_t>(base) + total, reinterpret_cast<uintptr_t>(base) + page, -1};
    kernel_host::install_reset_button();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, base + page, total - page);
    pthread_t thread;
    int failed = pthread_create(&thread, &attr, main_thread, &start);
    pthread_attr_destroy(&attr);
    if (failed) {
        fprintf(stderr, "main thread: cannot start: %s\n", strerror(failed));
    } else {
        pthread_join(thread, nullptr);
    }
    munmap(mapping, total);
    return failed ? -1 : start.result;
}
