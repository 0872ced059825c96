// The outer heap over the board's RAM regions.
#include "supervisor/port_heap.h"

#include <tlsf.h>
#include <zephyr/kernel.h>
#include <zephyr/linker/linker-defs.h>

#include "py/gc.h"

// The largest pool the allocator is told to expect.
static constexpr size_t tarnwicky_max_ram_size = 0x80000;

// (start, end) of each RAM region the static image leaves free. The board has
// one, from the end of the image to the end of SRAM.
static constexpr size_t RAM_REGION_COUNT = 1;
static uintptr_t ram_bounds[RAM_REGION_COUNT][2];

// Stays null until the first usable region is found; valid_pool_count guards its use.
static tlsf_t heap;
static pool_t pools[RAM_REGION_COUNT];
static uint8_t valid_pool_count;
// Counts the sizes of allocated blocks as the allocator rounds them, not the sizes asked for.
// Blocks from k_malloc are not included.
static size_t tlsf_heap_used;
static uintptr_t zephyr_malloc_bottom;
static uintptr_t zephyr_malloc_top;
// The main thread and the USB thread (the flash cache) both allocate here.
static K_MUTEX_DEFINE(heap_mutex);

// Tells which allocator owns a block. A skipped region has a null pool, so addresses in it count
// as the kernel's.
static bool in_pool(const void *ptr) {
    uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    for (size_t i = 0; i < RAM_REGION_COUNT; i++) {
        if (pools[i] && address >= ram_bounds[i][0] && address < ram_bounds[i][1]) {
            return true;
        }
    }
    return false;
}

void port_heap_init(void) {
    ram_bounds[0][0] = reinterpret_cast<uintptr_t>(_image_ram_end);
    ram_bounds[0][1] = reinterpret_cast<uintptr_t>(__kernel_ram_end);
    // A trial allocation shows where the kernel's own heap lies; only its address is used after
    // the free. A region containing that address is left to the kernel, since two allocators must
    // not manage the same memory.
    void *probe = k_malloc(32);
    k_free(probe);
    uintptr_t probe_address = reinterpret_cast<uintptr_t>(probe);
    for (size_t i = 0; i < RAM_REGION_COUNT; i++) {
        uintptr_t start = ram_bounds[i][0];
        uintptr_t end = ram_bounds[i][1];
        size_t size = end - start;
        // A region with less than 1024 bytes left is not used.
        if (end < start + 1024) {
            printk("Skipping region because the linker filled it up.\n");
            continue;
        }
        if (probe_address >= start && probe_address < end) {
            zephyr_malloc_bottom = start;
            zephyr_malloc_top = end;
            printk("Skipping region because Zephyr malloc is within bounds\n");
            continue;
        }
        printk("Init heap at %p - %p with size %d\n", reinterpret_cast<void *>(start), reinterpret_cast<void *>(end),
               int(size));
        if (!heap) {
            // The simulated board may be given more RAM than the chip has.
            heap = tlsf_create_with_pool(reinterpret_cast<void *>(start), size,
                                         size > tarnwicky_max_ram_size ? size : tarnwicky_max_ram_size);
            pools[i] = heap ? tlsf_get_pool(heap) : nullptr;
        } else {
            pools[i] = tlsf_add_pool(heap, reinterpret_cast<void *>(start + 4), size - 4);
        }
        if (pools[i]) {
            valid_pool_count++;
        }
    }
}

// Falls back to the kernel heap when there is no pool or the pool cannot fit the request. The
// caller need not know which one served it, because port_free and port_realloc work it out from
// the address.
void *port_malloc(size_t size, bool dma_capable) {
    void *block = nullptr;
    if (valid_pool_count) {
        k_mutex_lock(&heap_mutex, K_FOREVER);
        block = tlsf_malloc(heap, size);
        if (block) {
            tlsf_heap_used += tlsf_block_size(block);
        }
        k_mutex_unlock(&heap_mutex);
    }
    return block ? block : k_malloc(size);
}

void port_free(void *ptr) {
    if (!ptr) {
        return;
    }
    if (!in_pool(ptr)) {
        k_free(ptr);
        return;
    }
    k_mutex_lock(&heap_mutex, K_FOREVER);
    // The size must be read before the block is freed.
    tlsf_heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
    k_mutex_unlock(&heap_mutex);
}

// A block stays with the allocator it came from. If a pool block cannot grow, null is returned,
// and the old block and the count stay as they were.
void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (!ptr) {
        return port_malloc(size, dma_capable);
    }
    if (!in_pool(ptr)) {
        return k_realloc(ptr, size);
    }
    k_mutex_lock(&heap_mutex, K_FOREVER);
    // Taken first because the block may move. Going from 96 to 160 bytes raises the count by 64.
    size_t old_size = tlsf_block_size(ptr);
    void *block = tlsf_realloc(heap, ptr, size);
    if (block) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(block);
    }
    k_mutex_unlock(&heap_mutex);
    return block;
}

static void note_largest_free(void *ptr, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

size_t port_heap_get_largest_free_size(void) {
    if (!valid_pool_count) {
        // Without a pool there is nothing to walk, so a fixed figure is returned.
        return 65536;
    }
    size_t largest = 0;
    k_mutex_lock(&heap_mutex, K_FOREVER);
    for (size_t i = 0; i < RAM_REGION_COUNT; i++) {
        if (pools[i]) {
            tlsf_walk_pool(pools[i], note_largest_free, &largest);
        }
    }
    // The allocator rounds requests up when searching, so the largest free block may not satisfy a
    // request of its full size. This gives a size that can be obtained.
    size_t fit = tlsf_fit_size(heap, largest);
    k_mutex_unlock(&heap_mutex);
    return fit;
}

size_t port_heap_get_used(void) {
    k_mutex_lock(&heap_mutex, K_FOREVER);
    size_t used = tlsf_heap_used;
    k_mutex_unlock(&heap_mutex);
    return used;
}

// The result is a snapshot: the lock is released before it returns, so another thread may take the
// space first.
size_t gc_get_max_new_split() {
    return port_heap_get_largest_free_size();
}

// Objects may live on the garbage-collected heap or the outer one. The collector is asked first,
// and whatever it does not own goes to port_free. None is ignored.
void tarnwicky_free_obj(qv_obj_t obj) {
    if (obj == qv_const_none) {
        return;
    }
    void *ptr = QV_OBJ_TO_PTR(obj);
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}
