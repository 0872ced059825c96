// Two-level segregated-fit allocator: O(1) allocation and release over one or
// more caller-supplied memory pools, with immediate coalescing.
//
// Layout and invariants (every size below is in bytes):
//
//   pool:   [block][block]...[block][sentinel]
//   block:  +------------------+------------------+--------------------------+
//           | prev_phys (word) | size | flags     | payload (size bytes)     |
//           +------------------+------------------+--------------------------+
//           a free block keeps its two free-list links in the first payload
//           words, so the smallest payload is two words.
//
// - Every header and payload is aligned to TLSF_ALIGN (two words), and every
//   payload size is a multiple of it.
// - `prev_phys` always points at the physically previous block of the pool
//   (null for the first); the next block is found by adding the header and
//   the size, and the pool ends in a used sentinel of size 0.
// - flags: FREE (the block is on a free list) and PREV_FREE (the physically
//   previous block is free). Two free blocks are never neighbours: release
//   merges a block with both neighbours at once.
// - A free block of size s sits on list (fl, sl): below 256 bytes the lists
//   are linear (fl 0, sl = s / 8); above, fl is the power of two of s and
//   sl its next five bits. Two bitmaps record the non-empty lists, so the
//   search for a fitting list is two find-first-set operations.
// - Allocation rounds the request up to the next list boundary, so every
//   block on the list it lands on fits: no list is ever walked.
//   tlsf_fit_size gives the inverse: the largest request that a free block
//   of a given size is sure to satisfy.
//
// The control record lives at the start of the memory given to
// tlsf_create_with_pool and is sized by the largest pool the caller expects.
// Nothing here locks: callers serialise access to one allocator.
#pragma once

#include <cstddef>

typedef void *tlsf_t;
typedef void *pool_t;

// Called once per block by tlsf_walk_pool: payload start, payload size, and
// whether the block is in use.
typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);

constexpr size_t TLSF_ALIGN = 2 * sizeof(void *);

// Bytes of control record needed for pools of up to max_pool_bytes.
size_t tlsf_size(size_t max_pool_bytes);
// Bytes that a pool of n bytes loses to the sentinel and its first header.
size_t tlsf_pool_overhead(void);

// Places the control record at the start of mem and makes the rest the first
// pool. Returns null when bytes cannot hold the record and a minimal pool.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_bytes);
pool_t tlsf_get_pool(tlsf_t tlsf);
// Adds a further pool. mem need not be aligned (the start is rounded up).
// Returns null when the region is too small or larger than the control record
// was sized for.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Null when no free block fits. A request of 0 gets the smallest block.
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
void tlsf_free(tlsf_t tlsf, void *ptr);
// Grows or shrinks in place when it can, else moves. A null ptr allocates.
// On failure null is returned and the old block stays valid and unchanged.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes);
// Usable payload size of an allocated block (at least what was asked for).
size_t tlsf_block_size(void *ptr);
// The largest request that a free block of block_bytes is sure to satisfy.
size_t tlsf_fit_size(tlsf_t tlsf, size_t block_bytes);

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);
// Consistency checks for tests and debugging: the number of broken
// invariants found (0 when all hold).
int tlsf_check(tlsf_t tlsf);
int tlsf_check_pool(pool_t pool);
