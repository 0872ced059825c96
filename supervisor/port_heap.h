// The outer heap: every byte of RAM that the static image leaves free, for
// what must outlive a run or is too large for the collected heap (the Python
// stack and heap areas, the flash cache, USB and display buffers, the
// traceback text). The kernel's own small heap is the fallback. Safe from any
// thread; whoever allocates here frees with port_free.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/port.h"

// Builds the pool over each RAM region; once, at start-up.
void port_heap_init(void);
// dma_capable is accepted and ignored: all of this board's RAM can do DMA.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);  // null is ignored
// A null ptr allocates. On failure null is returned and the block stays valid.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The largest request that would succeed now; 65536 when there is no pool.
size_t port_heap_get_largest_free_size(void);
// Bytes handed out from the pool now (the fallback's blocks not counted).
size_t port_heap_get_used(void);
// Frees a buffer or object wherever it lives: the collected heap, the outer
// heap, or the fallback. None is ignored.
void tarnwicky_free_obj(qv_obj_t obj);
