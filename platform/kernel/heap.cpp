// The kernel's own heap: a TLSF pool over a fixed array, sized like the
// board's system heap so that requests the board could not meet fail here too.
#include <zephyr/kernel.h>

#include <tlsf.h>

#include <pthread.h>

namespace {

alignas(TLSF_ALIGN) char arena[CONFIG_HEAP_MEM_POOL_SIZE];
pthread_mutex_t heap_lock = PTHREAD_MUTEX_INITIALIZER;
tlsf_t heap;

struct HeapLock {
    HeapLock() {
        pthread_mutex_lock(&heap_lock);
        if (!heap) {
            heap = tlsf_create_with_pool(arena, sizeof(arena), sizeof(arena));
        }
    }
    ~HeapLock() { pthread_mutex_unlock(&heap_lock); }
};

}  // namespace

void *k_malloc(size_t size) {
    HeapLock held;
    return tlsf_malloc(heap, size);
}

void k_free(void *ptr) {
    HeapLock held;
    tlsf_free(heap, ptr);
}

void *k_realloc(void *ptr, size_t size) {
    HeapLock held;
    return tlsf_realloc(heap, ptr, size);
}
