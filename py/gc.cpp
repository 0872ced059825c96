// The garbage-collected heap: areas, block tables, allocation, marking,
// finalisers and sweeping. py/gc.h states the tables' meaning and invariants.
#include <string.h>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/runtime.h"
#include "py/port.h"

#if defined(__SANITIZE_ADDRESS__)
// Conservative scanning reads every word of the machine stack, including the
// sanitizer's red zones between locals; those reads are intended.
#define GC_NO_SANITIZE __attribute__((no_sanitize_address))
#else
#define GC_NO_SANITIZE
#endif

// ---- block tables -------------------------------------------------------------------------

enum : unsigned {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

// Runs of at least this many blocks span two table words or more.
#define GC_LONG_RUN (17u)

#define GC_COLLECTING_BIT (1)
#define GC_LOCK_STEP (2)

// Bytes of table per ATB byte: 1 (ATB) + 64 (pool) + 4 FTB bits + 4 CTB bits = 528 bits.
#define GC_BITS_PER_ATB_BYTE (528)

static inline size_t area_num_blocks(const qv_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * GC_BLOCKS_PER_ATB_BYTE;
}

static inline unsigned atb_get(const qv_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / GC_BLOCKS_PER_ATB_BYTE] >> (2 * (block % GC_BLOCKS_PER_ATB_BYTE))) & 3;
}

static inline void atb_set(qv_state_mem_area_t *area, size_t block, unsigned kind) {
    byte *b = &area->gc_alloc_table_start[block / GC_BLOCKS_PER_ATB_BYTE];
    unsigned shift = 2 * (block % GC_BLOCKS_PER_ATB_BYTE);
    *b = (byte)((*b & ~(3u << shift)) | (kind << shift));
}

// Sets blocks first .. first + n - 1 to kind: the partial ATB bytes at either
// end through a mask, the whole bytes between them in one fill. Most
// allocations touch one or two bytes, so no block is set on its own.
static void atb_set_range(qv_state_mem_area_t *area, size_t first, size_t n, unsigned kind) {
    if (n == 0) {
        return;
    }
    byte *atb = area->gc_alloc_table_start + first / GC_BLOCKS_PER_ATB_BYTE;
    const unsigned pattern = kind * 0x55u;
    unsigned lo = first % GC_BLOCKS_PER_ATB_BYTE;
    if (lo != 0 || n < GC_BLOCKS_PER_ATB_BYTE) {
        unsigned in_byte = GC_BLOCKS_PER_ATB_BYTE - lo < n ? GC_BLOCKS_PER_ATB_BYTE - lo : (unsigned)n;
        unsigned mask = ((1u << (2 * in_byte)) - 1) << (2 * lo);
        *atb = (byte)((*atb & ~mask) | (pattern & mask));
        ++atb;
        n -= in_byte;
    }
    size_t whole = n / GC_BLOCKS_PER_ATB_BYTE;
    if (whole != 0) {
        memset(atb, (int)pattern, whole);
        atb += whole;
    }
    unsigned rest = n % GC_BLOCKS_PER_ATB_BYTE;
    if (rest != 0) {
        unsigned mask = (1u << (2 * rest)) - 1;
        *atb = (byte)((*atb & ~mask) | (pattern & mask));
    }
}

// Sixteen blocks' ATB entries as one word, least significant pair first.
// Built from bytes, so the table needs no alignment and any byte order works.
static inline uint32_t atb_word(const byte *atb) {
    return (uint32_t)atb[0] | (uint32_t)atb[1] << 8 | (uint32_t)atb[2] << 16 | (uint32_t)atb[3] << 24;
}

// The ATB word at byte i of a table of len bytes; blocks past the end count
// as used.
static inline uint32_t atb_word_within(const byte *atb, size_t i, size_t len) {
    if (len - i >= 4) {
        return atb_word(atb + i);
    }
    uint32_t word = 0xFFFFFFFFu << (8 * (len - i));
    for (size_t k = 0; k < len - i; ++k) {
        word |= (uint32_t)atb[i + k] << (8 * k);
    }
    return word;
}

// Bit 2j set when block j of an ATB word is FREE (both bits of its pair clear).
static inline uint32_t free_blocks_of(uint32_t atb) {
    return ~(atb | (atb >> 1)) & 0x55555555u;
}

static inline bool bit_get(const byte *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}
static inline void bit_set(byte *table, size_t block) {
    table[block / 8] |= (byte)(1u << (block % 8));
}
static inline void bit_clear(byte *table, size_t block) {
    table[block / 8] &= (byte)~(1u << (block % 8));
}

static inline byte *block_ptr(const qv_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * GC_BLOCK_BYTES;
}
static inline size_t block_of(const qv_state_mem_area_t *area, const void *ptr) {
    return (size_t)((const byte *)ptr - area->gc_pool_start) / GC_BLOCK_BYTES;
}

static inline qv_state_mem_area_t *first_area() {
    return &QV_STATE_MEM(area);
}

static inline bool is_collecting() {
    return (QV_STATE_THREAD(gc_lock_depth) & GC_COLLECTING_BIT) != 0;
}

// The area whose pool holds ptr, or null.
static qv_state_mem_area_t *area_of(const void *ptr) {
    for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        if ((const byte *)ptr >= area->gc_pool_start && (const byte *)ptr < area->gc_pool_end) {
            return area;
        }
    }
    return nullptr;
}

// Blocks of the allocation whose head is `block` (the head and its TAILs),
// judging up to sixteen entries per step. The word read at the table's last
// bytes reaches into the spare byte and the finaliser table that follow it;
// those entries lie past the area's last block and are never counted.
static size_t allocation_blocks(const qv_state_mem_area_t *area, size_t block) {
    const size_t end = area_num_blocks(area);
    size_t b = block + 1;
    while (b < end) {
        unsigned lo = b % GC_BLOCKS_PER_ATB_BYTE;
        size_t avail = end - b < 16 - lo ? end - b : 16 - lo;
        // Pairs that are TAIL (0b10) become zero; the first non-zero pair ends the run.
        uint32_t other = (atb_word(area->gc_alloc_table_start + b / GC_BLOCKS_PER_ATB_BYTE) >> (2 * lo)) ^ 0xAAAAAAAAu;
        size_t tails = other == 0 ? 16 : (size_t)__builtin_ctz(other) / 2;
        if (tails < avail) {
            return b + tails - block;
        }
        b += avail;
    }
    return end - block;
}

// ---- areas --------------------------------------------------------------------------------

static void gc_setup_area(qv_state_mem_area_t *area, byte *start, byte *end) {
    // Signed arithmetic: a region too small for one ATB byte gives an empty
    // area instead of a huge table written over memory that follows it.
    ptrdiff_t avail = end - start;
    size_t atb_len = avail > 1 ? (size_t)((avail - 1) * 8) / GC_BITS_PER_ATB_BYTE : 0;
    size_t bit_table_len = (atb_len * GC_BLOCKS_PER_ATB_BYTE + 7) / 8;
    // For an odd ATB length the rounded-up bit tables can cost one byte more
    // than the formula allows; give up one ATB byte rather than overlap.
    while (atb_len > 0 && end - atb_len * 64 < start + atb_len + 1 + 2 * bit_table_len) {
        --atb_len;
        bit_table_len = (atb_len * GC_BLOCKS_PER_ATB_BYTE + 7) / 8;
    }
    area->next = nullptr;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    if (atb_len == 0) {
        // No room for even one table byte: an empty area that touches nothing.
        area->gc_alloc_table_byte_len = 0;
        area->gc_alloc_table_start = area->gc_finaliser_table_start = area->gc_collect_table_start = start;
        area->gc_pool_start = area->gc_pool_end = end;
        return;
    }
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + 1; // after one spare byte
    area->gc_collect_table_start = area->gc_finaliser_table_start + bit_table_len;
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb_len * GC_BLOCK_BYTES * GC_BLOCKS_PER_ATB_BYTE;
    QV_ASSERT(area->gc_pool_start >= area->gc_collect_table_start + bit_table_len);
    memset(start, 0, atb_len + 1 + 2 * bit_table_len);
}

// The span from the lowest pool to the highest, so that marking rejects
// most words that are not heap pointers without visiting the areas.
static void update_heap_bounds() {
    byte *low = first_area()->gc_pool_start;
    byte *high = first_area()->gc_pool_end;
    for (qv_state_mem_area_t *area = first_area()->next; area != nullptr; area = area->next) {
        low = area->gc_pool_start < low ? area->gc_pool_start : low;
        high = area->gc_pool_end > high ? area->gc_pool_end : high;
    }
    QV_STATE_MEM(gc_heap_low) = low;
    QV_STATE_MEM(gc_heap_high) = high;
}

static byte *round_down_16(void *p) {
    return (byte *)QV_ALIGN_DOWN((uintptr_t)p, (uintptr_t)GC_BLOCK_BYTES);
}

void gc_init(void *start, void *end) {
    gc_setup_area(first_area(), (byte *)start, round_down_16(end));
    QV_STATE_THREAD(gc_lock_depth) = 0;
    QV_STATE_MEM(gc_stack_overflow) = 0;
    QV_STATE_MEM(gc_last_free_area) = first_area();
    QV_STATE_MEM(gc_long_hint_area) = first_area();
    QV_STATE_MEM(gc_long_hint_block) = 0;
    QV_STATE_MEM(gc_auto_collect_enabled) = 1;
    QV_STATE_MEM(gc_grow_before_collect) = 0;
    QV_STATE_MEM(gc_finalisers_possible) = 0;
    update_heap_bounds();
}

void gc_add(void *start, void *end) {
    qv_state_mem_area_t *area = (qv_state_mem_area_t *)start;
    gc_setup_area(area, (byte *)(area + 1), round_down_16(end));
    qv_state_mem_area_t *last = first_area();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
    update_heap_bounds();
}

void gc_deinit() {
    gc_sweep_all();
    memset(first_area(), 0, sizeof(qv_state_mem_area_t));
    update_heap_bounds();
    // No heap now: an allocation before the next gc_init must be caught, not
    // served from a dead area.
    QV_STATE_MEM(gc_last_free_area) = nullptr;
    QV_STATE_MEM(gc_long_hint_area) = nullptr;
}

bool gc_alloc_possible() {
    return first_area()->gc_pool_start != nullptr;
}

bool gc_ptr_on_heap(const void *ptr) {
    return area_of(ptr) != nullptr;
}

void gc_lock() {
    QV_STATE_THREAD(gc_lock_depth) += GC_LOCK_STEP;
}

void gc_unlock() {
    QV_ASSERT(QV_STATE_THREAD(gc_lock_depth) >= GC_LOCK_STEP);
    QV_STATE_THREAD(gc_lock_depth) -= GC_LOCK_STEP;
}

bool gc_is_locked() {
    return QV_STATE_THREAD(gc_lock_depth) != 0;
}

size_t compute_heap_size(size_t total_blocks) {
    size_t atb_bytes = (total_blocks + 3) / 4;
    size_t bit_table_bytes = ((QV_ALIGN_DOWN(total_blocks + 3, (size_t)4)) + 7) / 8;
    return QV_ALIGN_DOWN(atb_bytes * 65 + bit_table_bytes * 2 + 68, (size_t)GC_BLOCK_BYTES);
}

// Adds an area big enough for n_blocks, doubling the heap where the outer
// heap allows. False when the outer heap cannot give enough.
static bool gc_try_add_area(size_t n_blocks) {
    size_t needed = compute_heap_size(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (needed > avail) {
        return false;
    }
    size_t total = 0;
    for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        total += area_num_blocks(area);
    }
    size_t size = compute_heap_size(total);
    size = size > needed ? size : needed;
    size = size < avail ? size : avail;
    byte *region = (byte *)port_malloc(size, false);
    if (region == nullptr) {
        return false;
    }
    gc_add(region, region + size);
    // The heap has doubled: the next shortage collects before growing again.
    QV_STATE_MEM(gc_grow_before_collect) = 0;
    return true;
}

// ---- allocation ---------------------------------------------------------------------------

// Bit 2j set when blocks j .. j + n - 1 of a word are all free (n <= 16):
// runs of s free blocks are doubled towards n by shifting and masking.
static inline uint32_t free_runs_of(uint32_t free, size_t n) {
    for (size_t s = 1; s < n;) {
        size_t step = s < n - s ? s : n - s;
        free &= free >> (2 * step);
        s += step;
    }
    return free;
}

// Free blocks at the start and at the end of an ATB word, given its used
// blocks (bit 2j set when block j is not FREE).
static inline size_t free_at_start(uint32_t used) {
    return used == 0 ? 16 : (size_t)__builtin_ctz(used) / 2;
}

static inline size_t free_at_end(uint32_t used) {
    return used == 0 ? 16 : 15 - (size_t)(31 - __builtin_clz(used)) / 2;
}

// Finds the lowest run of n_blocks free blocks; returns its area and last
// block. Each word of sixteen blocks is judged with bit operations: free
// blocks at its start extend a run carried from the words before, a run
// inside it is found by free_runs_of, and free blocks at its end start the
// carried run. The search also moves the area's hint to the first free block
// it meets.
static qv_state_mem_area_t *find_free_run(size_t n_blocks, size_t *end_block) {
    for (qv_state_mem_area_t *area = QV_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        size_t run = 0;
        bool hint_moved = false;
        const byte *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        for (size_t i = area->gc_last_free_atb_index; i < len; i += 4) {
            uint32_t word = atb_word_within(atb, i, len);
            uint32_t free = free_blocks_of(word);
            if (free == 0) {
                run = 0;
                continue;
            }
            if (!hint_moved) {
                hint_moved = true;
                area->gc_last_free_atb_index = i + (size_t)__builtin_ctz(free) / 8;
            }
            size_t base = i * GC_BLOCKS_PER_ATB_BYTE;
            uint32_t used = ~free & 0x55555555u;
            if (run != 0) {
                size_t lead = free_at_start(used);
                if (run + lead >= n_blocks) {
                    *end_block = base + (n_blocks - run) - 1;
                    return area;
                }
                if (lead == 16) {
                    run += 16;
                    continue;
                }
            }
            if (n_blocks <= 16) {
                uint32_t starts = free_runs_of(free, n_blocks);
                if (starts != 0) {
                    *end_block = base + (size_t)__builtin_ctz(starts) / 2 + n_blocks - 1;
                    return area;
                }
            }
            run = free_at_end(used);
        }
        if (!hint_moved) {
            area->gc_last_free_atb_index = len; // no free block at all
        }
    }
    return nullptr;
}

// Finds the lowest run of n_blocks > 16 free blocks, like find_free_run, for
// the large buffers whose searches cross most of the heap. Such a run is the
// free end of one word, whole free words and the free start of the word
// after. The long hint (no run of more than sixteen free blocks before it)
// lets the search skip what earlier searches crossed; the search moves it to
// the first such run it meets, and frees lower it.
static qv_state_mem_area_t *find_long_run(size_t n_blocks, size_t *end_block) {
    qv_state_mem_area_t *area = QV_STATE_MEM(gc_last_free_area);
    qv_state_mem_area_t *hint_area = QV_STATE_MEM(gc_long_hint_area);
    if (hint_area != area) {
        // Start from whichever of the two hints' areas comes later.
        qv_state_mem_area_t *a = hint_area;
        while (a != nullptr && a != area) {
            a = a->next;
        }
        if (a == nullptr) {
            area = hint_area;
        } else {
            hint_area = nullptr; // the long hint lies before every free block
        }
    }
    bool learnt = false;
    for (; area != nullptr; area = area->next) {
        size_t run = 0;
        const byte *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        size_t i = area->gc_last_free_atb_index;
        // The area's own hint moves only when the search starts at it.
        bool hint_moved = false;
        if (area == hint_area && QV_STATE_MEM(gc_long_hint_block) / GC_BLOCKS_PER_ATB_BYTE > i) {
            i = QV_STATE_MEM(gc_long_hint_block) / GC_BLOCKS_PER_ATB_BYTE;
            hint_moved = true;
        }
        for (; i < len; i += 4) {
            uint32_t word = atb_word_within(atb, i, len);
            uint32_t free = free_blocks_of(word);
            if (free == 0) {
                run = 0;
                continue;
            }
            if (!hint_moved) {
                hint_moved = true;
                area->gc_last_free_atb_index = i + (size_t)__builtin_ctz(free) / 8;
            }
            size_t base = i * GC_BLOCKS_PER_ATB_BYTE;
            uint32_t used = ~free & 0x55555555u;
            size_t lead = free_at_start(used);
            if (run != 0 && run + lead >= GC_LONG_RUN && !learnt) {
                learnt = true;
                QV_STATE_MEM(gc_long_hint_area) = area;
                QV_STATE_MEM(gc_long_hint_block) = base - run;
            }
            if (run + lead >= n_blocks) {
                *end_block = base + (n_blocks - run) - 1;
                return area;
            }
            run = used == 0 ? run + 16 : free_at_end(used);
        }
        if (!hint_moved) {
            area->gc_last_free_atb_index = len; // no free block at all
        }
        if (!learnt) {
            // No long run in this area from where the search began.
            QV_STATE_MEM(gc_long_hint_area) = area;
            QV_STATE_MEM(gc_long_hint_block) = area_num_blocks(area);
        }
    }
    return nullptr;
}

// The common case without a search: one or two blocks that fit in the word
// at the hint of the area where searches start. No block before the hint is
// free, so the lowest fit inside the word is the lowest of the heap (a pair
// running on into the next word would start above any pair inside it).
static inline bool fits_at_hint(qv_state_mem_area_t *area, size_t n_blocks, size_t *end_block) {
    size_t i = area->gc_last_free_atb_index;
    if (i + 4 > area->gc_alloc_table_byte_len) {
        return false;
    }
    uint32_t free = free_blocks_of(atb_word(area->gc_alloc_table_start + i));
    uint32_t starts = n_blocks == 1 ? free : free & (free >> 2);
    if (starts == 0) {
        return false;
    }
    area->gc_last_free_atb_index = i + (size_t)__builtin_ctz(free) / 8; // as a search would
    *end_block = i * GC_BLOCKS_PER_ATB_BYTE + (size_t)__builtin_ctz(starts) / 2 + n_blocks - 1;
    return true;
}

#if QV_DEBUG
static size_t gc_fail_countdown;

void gc_fail_allocation(size_t nth) {
    gc_fail_countdown = nth;
}
#endif

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    if (n_bytes > SIZE_MAX - (GC_BLOCK_BYTES - 1)) {
        return nullptr;
    }
    size_t n_blocks = (n_bytes + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
    if (n_blocks == 0 || QV_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (QV_STATE_MEM(gc_last_free_area) == nullptr || !gc_alloc_possible()) {
        qv_port_gc_alloc_outside_vm();
    }
#if QV_DEBUG
    if (gc_fail_countdown != 0 && --gc_fail_countdown == 0) {
        return nullptr;
    }
#endif
    bool collected = !QV_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
#if QV_GC_STRESS
    if (!collected) {
        gc_collect();
        collected = true;
    }
#endif
    qv_state_mem_area_t *area = QV_STATE_MEM(gc_last_free_area);
    size_t end_block = 0;
    if (n_blocks > 2 || !fits_at_hint(area, n_blocks, &end_block)) {
        if (alloc_flags & GC_ALLOC_FLAG_AT_HINT_ONLY) {
            return nullptr;
        }
        area = nullptr;
    }
    // No room: grow first when the last collection kept over half the heap
    // (collecting again would win little), else collect; then grow; then fail.
    // So a null result always follows a collection and a try to grow.
    while (area == nullptr) {
        area = n_blocks >= GC_LONG_RUN ? find_long_run(n_blocks, &end_block) : find_free_run(n_blocks, &end_block);
        if (area != nullptr) {
            break;
        }
        if (!added && !collected && QV_STATE_MEM(gc_grow_before_collect) && gc_try_add_area(n_blocks)) {
            added = true;
        } else if (!collected) {
            gc_collect();
            collected = true;
        } else if (added || !gc_try_add_area(n_blocks)) {
            return nullptr;
        } else {
            added = true;
        }
    }

    size_t start_block = end_block - n_blocks + 1;
    if (n_blocks == 1) {
        QV_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end_block + 1) / GC_BLOCKS_PER_ATB_BYTE;
    }
    if (area->gc_last_used_block < end_block) {
        area->gc_last_used_block = end_block;
    }
    atb_set(area, start_block, AT_HEAD);
    atb_set_range(area, start_block + 1, n_blocks - 1, AT_TAIL);
    byte *ptr = block_ptr(area, start_block);
    // Sizes the compiler knows are zeroed in line: most allocations are small.
    if (n_blocks == 1) {
        memset(ptr, 0, GC_BLOCK_BYTES);
    } else if (n_blocks == 2) {
        memset(ptr, 0, 2 * GC_BLOCK_BYTES);
    } else {
        memset(ptr, 0, n_blocks * GC_BLOCK_BYTES);
    }
    // The first word (the type, for objects) stays zero until the object is
    // built, so a collection never finalises an unfinished object.
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(area->gc_finaliser_table_start, start_block);
        QV_STATE_MEM(gc_finalisers_possible) = 1;
    } else {
        bit_clear(area->gc_finaliser_table_start, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(area->gc_collect_table_start, start_block);
    } else {
        bit_set(area->gc_collect_table_start, start_block);
    }
    return ptr;
}

// Marks blocks first .. first + n - 1 FREE and lowers the search hints.
static void free_blocks(qv_state_mem_area_t *area, size_t first, size_t n) {
    if (area != QV_STATE_MEM(gc_last_free_area)) {
        // Area order is not cheap to compare: restart searches from the front.
        QV_STATE_MEM(gc_last_free_area) = first_area();
    }
    if (area->gc_last_free_atb_index > first / GC_BLOCKS_PER_ATB_BYTE) {
        area->gc_last_free_atb_index = first / GC_BLOCKS_PER_ATB_BYTE;
    }
    // A long run that the freed blocks complete starts at most sixteen
    // blocks before them: seventeen free blocks there made one already.
    size_t long_start = first > GC_LONG_RUN - 1 ? first - (GC_LONG_RUN - 1) : 0;
    qv_state_mem_area_t *hint_area = QV_STATE_MEM(gc_long_hint_area);
    if (hint_area == area) {
        if (QV_STATE_MEM(gc_long_hint_block) > long_start) {
            QV_STATE_MEM(gc_long_hint_block) = long_start;
        }
    } else if (hint_area != nullptr) {
        // The hint moves back to this area only if it comes before the hint's.
        for (qv_state_mem_area_t *later = area->next; later != nullptr; later = later->next) {
            if (later == hint_area) {
                QV_STATE_MEM(gc_long_hint_area) = area;
                QV_STATE_MEM(gc_long_hint_block) = long_start;
                break;
            }
        }
    }
    atb_set_range(area, first, n, AT_FREE);
}

// The area and head block of the allocation that starts at ptr, or null.
static qv_state_mem_area_t *head_of(const void *ptr, size_t *block) {
    qv_state_mem_area_t *area = area_of(ptr);
    if (area == nullptr || ((uintptr_t)ptr % GC_BLOCK_BYTES) != 0) {
        return nullptr;
    }
    *block = block_of(area, ptr);
    unsigned kind = atb_get(area, *block);
    if (kind == AT_HEAD || (kind == AT_MARK && is_collecting())) {
        return area;
    }
    return nullptr;
}

void gc_free(void *ptr) {
    if (ptr == nullptr || QV_STATE_THREAD(gc_lock_depth) >= GC_LOCK_STEP) {
        return;
    }
    size_t block;
    qv_state_mem_area_t *area = head_of(ptr, &block);
    if (area == nullptr) {
        // Off the heap, ignored; or on it but not the start of an allocation,
        // a caller's fault that leaves the tables alone.
        QV_ASSERT(!gc_ptr_on_heap(ptr));
        return;
    }
    bit_clear(area->gc_finaliser_table_start, block);
    free_blocks(area, block, allocation_blocks(area, block));
}

size_t gc_nbytes(const void *ptr) {
    size_t block;
    qv_state_mem_area_t *area = head_of(ptr, &block);
    return area == nullptr ? 0 : allocation_blocks(area, block) * GC_BLOCK_BYTES;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (QV_STATE_THREAD(gc_lock_depth) != 0 || n_bytes > SIZE_MAX - (GC_BLOCK_BYTES - 1)) {
        return nullptr;
    }
    size_t block;
    qv_state_mem_area_t *area = head_of(ptr, &block);
    QV_ASSERT(area != nullptr);
    if (area == nullptr) {
        return nullptr;
    }
    size_t new_blocks = (n_bytes + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
    // Every TAIL counts, so that a shrink sees the allocation's real size.
    size_t cur_blocks = allocation_blocks(area, block);
    if (new_blocks == cur_blocks) {
        return ptr;
    }
    if (new_blocks < cur_blocks) {
        free_blocks(area, block + new_blocks, cur_blocks - new_blocks);
        return ptr;
    }
    size_t n_free = 0;
    for (size_t b = block + cur_blocks, end = area_num_blocks(area); b < end && cur_blocks + n_free < new_blocks; ++b) {
        if (atb_get(area, b) != AT_FREE) {
            break;
        }
        ++n_free;
    }
    if (cur_blocks + n_free >= new_blocks) {
        atb_set_range(area, block + cur_blocks, new_blocks - cur_blocks, AT_TAIL);
        if (area->gc_last_used_block < block + new_blocks - 1) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        memset(block_ptr(area, block + cur_blocks), 0, (new_blocks - cur_blocks) * GC_BLOCK_BYTES);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    // The caller holds ptr, so a collection inside gc_alloc keeps it.
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, cur_blocks * GC_BLOCK_BYTES);
    gc_free(ptr);
    return new_ptr;
}

// ---- marking ------------------------------------------------------------------------------

// Whether word, the start of the second block of the allocation at head,
// is that allocation's own inner buffer (gc.h): an unscanned allocation
// whose last word of its first block points there.
static inline bool is_inner_buffer_of(qv_state_mem_area_t *area, size_t head, const void *word) {
    return !bit_get(area->gc_collect_table_start, head) &&
           ((void *const *)block_ptr(area, head))[GC_BLOCK_BYTES / sizeof(void *) - 1] == word;
}

// The area and block of a word that addresses the start of an unmarked
// allocation or the inner buffer of one, or null.
// `near` is tried before the chain: children mostly share their parent's area.
static inline qv_state_mem_area_t *unmarked_head(const void *word, size_t *block, qv_state_mem_area_t *near) {
    if (((uintptr_t)word % GC_BLOCK_BYTES) != 0 || (const byte *)word < QV_STATE_MEM(gc_heap_low) ||
        (const byte *)word >= QV_STATE_MEM(gc_heap_high)) {
        return nullptr;
    }
    qv_state_mem_area_t *area = near;
    if ((const byte *)word < area->gc_pool_start || (const byte *)word >= area->gc_pool_end) {
        area = area_of(word);
        if (area == nullptr) {
            return nullptr;
        }
    }
    *block = block_of(area, word);
    const unsigned kind = atb_get(area, *block);
    if (kind == AT_HEAD) {
        return area;
    }
    if (kind == AT_TAIL && *block != 0 && atb_get(area, *block - 1) == AT_HEAD &&
        is_inner_buffer_of(area, *block - 1, word)) {
        --*block;
        return area;
    }
    return nullptr;
}

// Marks everything reachable from the (already marked) allocation at block,
// with the fixed mark stack; a full stack sets the overflow flag instead.
static void gc_mark_subtree(qv_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n_blocks = allocation_blocks(area, block);
            QV_ASSERT(block + n_blocks <= area_num_blocks(area));
            void *const *words = (void *const *)block_ptr(area, block);
            size_t n_words = n_blocks * GC_BLOCK_BYTES / sizeof(void *);
            for (size_t i = 0; i < n_words; ++i) {
                size_t child;
                qv_state_mem_area_t *child_area = unmarked_head(words[i], &child, area);
                if (child_area == nullptr) {
                    continue;
                }
                atb_set(child_area, child, AT_MARK);
                if (!bit_get(child_area->gc_collect_table_start, child)) {
                    continue; // opaque bytes: marked, with nothing to scan
                }
                if (sp < GC_MARK_STACK_SIZE) {
                    QV_STATE_MEM(gc_block_stack)[sp] = child;
                    QV_STATE_MEM(gc_area_stack)[sp] = child_area;
                    ++sp;
                } else {
                    QV_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        --sp;
        block = QV_STATE_MEM(gc_block_stack)[sp];
        area = QV_STATE_MEM(gc_area_stack)[sp];
    }
}

GC_NO_SANITIZE void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        size_t block;
        qv_state_mem_area_t *area = unmarked_head(ptrs[i], &block, first_area());
        if (area != nullptr) {
            atb_set(area, block, AT_MARK);
            gc_mark_subtree(area, block);
        }
    }
}

void gc_collect_ptr(void *ptr) {
    gc_collect_root(&ptr, 1);
}

bool gc_is_collecting() {
    return is_collecting();
}

// Whether this collection's finaliser pass has run (gc_collect_finalise).
static bool finalised_this_collection;

void gc_collect_start() {
    QV_ASSERT(!is_collecting());
    QV_STATE_THREAD(gc_lock_depth) |= GC_COLLECTING_BIT;
    QV_STATE_MEM(gc_stack_overflow) = 0;
    finalised_this_collection = false;
    gc_collect_mark_roots();
}

void gc_collect_mark_roots() {
    gc_collect_root(QV_STATE_ROOTS_START, QV_STATE_ROOTS_LEN);
    void **pystack = (void **)QV_STATE_THREAD(pystack_start);
    if (pystack != nullptr) {
        gc_collect_root(pystack, (size_t)((void **)QV_STATE_THREAD(pystack_cur) - pystack));
    }
}

// Keeps the callee-saved registers in `regs`, in this frame, so that scanning
// from it up to the stack top sees every value the callers hold: a value
// live across a call is either in a callee-saved register or on the stack.
GC_NO_SANITIZE QV_NOINLINE void gc_helper_collect_regs_and_stack() {
    void *regs[10];
#if defined(__thumb2__)
    __asm volatile("stmia %0, {r4-r12}\n\t"
                   "str sp, [%0, #36]"
                   :
                   : "r"(regs)
                   : "memory");
#elif defined(__i386__)
    __asm volatile("movl %%ebx, 0(%0)\n\t"
                   "movl %%esi, 4(%0)\n\t"
                   "movl %%edi, 8(%0)\n\t"
                   "movl %%ebp, 12(%0)\n\t"
                   "movl %%esp, 16(%0)"
                   :
                   : "r"(regs)
                   : "memory");
    for (size_t i = 5; i < QV_ARRAY_SIZE(regs); ++i) {
        regs[i] = nullptr;
    }
#else
#error "register scan is implemented for Thumb-2 and i386 only"
#endif
    void **top = (void **)QV_STATE_THREAD(stack_top);
    QV_ASSERT(top > regs);
    gc_collect_root(regs, (size_t)(top - regs));
}

// ---- finalisers and sweeping ------------------------------------------------------------

// Calls __del__ of every unreached allocation with a finaliser bit and
// clears the bit; returns true when a reached allocation still has one.
// *called becomes true when a __del__ ran.
static bool run_finalisers(qv_state_mem_area_t *area, bool *called) {
    const byte *ftb = area->gc_finaliser_table_start;
    size_t blocks = area_num_blocks(area);
    size_t last_byte = area->gc_last_used_block / 8;
    bool kept_any = false;
    for (size_t i = 0; blocks != 0 && i <= last_byte && i * 8 < blocks; ++i) {
        if (ftb[i] == 0) {
            continue; // eight blocks without a finaliser
        }
        for (size_t block = i * 8; block < i * 8 + 8 && block < blocks; ++block) {
            if (!bit_get(ftb, block)) {
                continue;
            }
            if (atb_get(area, block) != AT_HEAD) {
                kept_any = true;
                continue;
            }
            qv_obj_t obj = QV_OBJ_FROM_PTR(block_ptr(area, block));
            if (((qv_obj_base_t *)obj)->type != nullptr) {
                qv_obj_t dest[2];
                qv_load_method_maybe(obj, QV_QSTR___del__, dest);
                if (dest[0] != QV_OBJ_NULL) {
                    // An exception from __del__ is printed and goes no further.
                    qv_call_function_1_protected(dest[0], obj);
                    *called = true;
                }
            }
            bit_clear(area->gc_finaliser_table_start, block);
        }
    }
    return kept_any;
}

// Sweeping one ATB byte, for each value of the byte and whether the
// allocation running into it is being freed: MARK becomes HEAD and starts a
// kept allocation, HEAD becomes FREE and starts a freed one, a TAIL follows
// its allocation. Each entry holds the new byte (bits 0-7), whether an
// allocation is being freed after it (bit 8), 1 + the position of its last
// kept block or 0 for none (bits 9-11) and the number of blocks kept (bits
// 12-14). A FREE entry changes nothing, since a TAIL never follows one.
#define SWEEP_FREEING_BIT (1u << 8)
#define SWEEP_LAST_KEPT_SHIFT (9)
#define SWEEP_KEPT_SHIFT (12)

struct sweep_table_t {
    uint16_t step[2][256];
};

static constexpr sweep_table_t make_sweep_table() {
    sweep_table_t table = {};
    for (unsigned freeing_in = 0; freeing_in < 2; ++freeing_in) {
        for (unsigned in = 0; in < 256; ++in) {
            unsigned freeing = freeing_in, out = 0, last_kept = 0, kept = 0;
            for (unsigned j = 0; j < GC_BLOCKS_PER_ATB_BYTE; ++j) {
                unsigned kind = (in >> (2 * j)) & 3;
                if (kind == AT_HEAD) {
                    kind = AT_FREE;
                    freeing = 1;
                } else if (kind == AT_MARK) {
                    kind = AT_HEAD;
                    freeing = 0;
                } else if (kind == AT_TAIL && freeing) {
                    kind = AT_FREE;
                }
                if (kind != AT_FREE) {
                    last_kept = j + 1;
                    ++kept;
                }
                out |= kind << (2 * j);
            }
            table.step[freeing_in][in] = (uint16_t)(out | (freeing ? SWEEP_FREEING_BIT : 0) |
                                                    last_kept << SWEEP_LAST_KEPT_SHIFT | kept << SWEEP_KEPT_SHIFT);
        }
    }
    return table;
}

static constexpr sweep_table_t sweep_table = make_sweep_table();

// Frees unmarked allocations and unmarks the rest, an ATB byte per step;
// returns the number of blocks kept. Finaliser bits need no clearing here:
// the finaliser pass has already cleared them on every unreached head.
static size_t sweep(qv_state_mem_area_t *area) {
    size_t len = area->gc_alloc_table_byte_len;
    if (len == 0) {
        return 0;
    }
    byte *atb = area->gc_alloc_table_start;
    size_t last_byte = area->gc_last_used_block / GC_BLOCKS_PER_ATB_BYTE;
    last_byte = last_byte < len ? last_byte : len - 1;
    unsigned freeing = 0;
    size_t kept = 0;
    size_t last_kept = 0;
    for (size_t i = 0, end = last_byte + 1; i < end; i += 4) {
        size_t n = end - i < 4 ? end - i : 4;
        if (n == 4) {
            // Sixteen FREE blocks, or sixteen TAILs of one allocation (large
            // buffers), in one step.
            uint32_t word = atb_word(atb + i);
            if (word == 0) {
                continue;
            }
            if (word == 0xAAAAAAAAu) {
                if (freeing) {
                    memset(atb + i, 0, 4);
                } else {
                    kept += 16;
                    last_kept = (i + 4) * GC_BLOCKS_PER_ATB_BYTE - 1;
                }
                continue;
            }
        }
        for (size_t k = i; k < i + n; ++k) {
            if (atb[k] == 0) {
                continue;
            }
            unsigned step = sweep_table.step[freeing][atb[k]];
            atb[k] = (byte)step;
            freeing = (step & SWEEP_FREEING_BIT) != 0;
            unsigned last_in_byte = (step >> SWEEP_LAST_KEPT_SHIFT) & 7;
            if (last_in_byte != 0) {
                last_kept = k * GC_BLOCKS_PER_ATB_BYTE + last_in_byte - 1;
            }
            kept += step >> SWEEP_KEPT_SHIFT;
        }
    }
    area->gc_last_used_block = last_kept;
    return kept;
}

// Overflow recovery: marked blocks whose children were not pushed are
// scanned again until a pass completes without overflow.
static void finish_marking() {
    while (QV_STATE_MEM(gc_stack_overflow)) {
        QV_STATE_MEM(gc_stack_overflow) = 0;
        for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
            const byte *atb = area->gc_alloc_table_start;
            for (size_t i = 0, len = area->gc_alloc_table_byte_len; i < len; i += 4) {
                uint32_t word = 0;
                for (size_t k = 0; k < 4 && i + k < len; ++k) {
                    word |= (uint32_t)atb[i + k] << (8 * k);
                }
                // A word read before marking from it: a block it marks later
                // was either scanned then or set the overflow flag again.
                for (uint32_t marks = word & (word >> 1) & 0x55555555u; marks != 0; marks &= marks - 1) {
                    gc_mark_subtree(area, i * GC_BLOCKS_PER_ATB_BYTE + (size_t)__builtin_ctz(marks) / 2);
                }
            }
        }
    }
}

bool gc_collect_finalise() {
    finish_marking();
    bool called = false;
    // The pass is skipped while no allocation was made with a finaliser since
    // a pass found none left (finaliser bits are set only by gc_alloc).
    if (!finalised_this_collection && QV_STATE_MEM(gc_finalisers_possible)) {
        bool kept_any = false;
        for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
            kept_any |= run_finalisers(area, &called);
        }
        QV_STATE_MEM(gc_finalisers_possible) = kept_any;
    }
    finalised_this_collection = true;
    if (called) {
        // A __del__ may have stored its object into one already marked,
        // whose words are not scanned again: every mark goes (MARK 3 becomes
        // HEAD 1) for the caller's marking from the roots to start over.
        for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
            byte *atb = area->gc_alloc_table_start;
            for (size_t i = 0, len = area->gc_alloc_table_byte_len; i < len; ++i) {
                atb[i] &= (byte)~((atb[i] & 0x55u) << 1);
            }
        }
    }
    return called;
}

void gc_collect_end() {
    gc_collect_finalise();
    finish_marking(); // what a second marking from the roots left
    qv_state_mem_area_t *prev = first_area();
    size_t kept = sweep(prev);
    size_t total = area_num_blocks(prev);
    for (qv_state_mem_area_t *area = prev->next; area != nullptr;) {
        qv_state_mem_area_t *next = area->next;
        size_t area_kept = sweep(area);
        kept += area_kept;
        if (area_kept != 0) {
            total += area_num_blocks(area);
            prev = area;
        } else {
            // An added area that keeps nothing goes back to the outer heap;
            // its record is the first thing in its own region.
            prev->next = next;
            port_free(area);
        }
        area = next;
    }
    update_heap_bounds();
    QV_STATE_MEM(gc_grow_before_collect) = kept > total / 2;
    QV_STATE_MEM(gc_last_free_area) = first_area();
    QV_STATE_MEM(gc_long_hint_area) = first_area();
    QV_STATE_MEM(gc_long_hint_block) = 0;
    for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    QV_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECTING_BIT;
}

void gc_sweep_all() {
    QV_ASSERT(!is_collecting());
    QV_STATE_THREAD(gc_lock_depth) |= GC_COLLECTING_BIT;
    QV_STATE_MEM(gc_stack_overflow) = 0;
    finalised_this_collection = false;
    gc_collect_end();
}

// ---- statistics and checks ----------------------------------------------------------------

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        info->total += (size_t)(area->gc_pool_end - area->gc_pool_start);
        size_t free_run = 0;
        size_t alloc_len = 0; // blocks of the allocation being counted, 0 for none
        auto finish_allocation = [&]() {
            if (alloc_len == 1) {
                ++info->num_1block;
            } else if (alloc_len == 2) {
                ++info->num_2block;
            }
            if (alloc_len > info->max_block) {
                info->max_block = alloc_len;
            }
            alloc_len = 0;
        };
        for (size_t block = 0, end = area_num_blocks(area); block < end; ++block) {
            unsigned kind = atb_get(area, block);
            if (kind == AT_FREE) {
                finish_allocation();
                ++info->free;
                if (++free_run > info->max_free) {
                    info->max_free = free_run;
                }
                continue;
            }
            free_run = 0;
            ++info->used;
            if (kind == AT_TAIL) {
                ++alloc_len;
            } else {
                finish_allocation();
                alloc_len = 1;
            }
        }
        finish_allocation();
    }
    info->used *= GC_BLOCK_BYTES;
    info->free *= GC_BLOCK_BYTES;
    info->max_new_split = gc_get_max_new_split();
}

#if QV_DEBUG
void gc_check_heap() {
    for (qv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        size_t blocks = area_num_blocks(area);
        size_t bit_table_len = (blocks + 7) / 8;
        QV_ASSERT(area->gc_finaliser_table_start == area->gc_alloc_table_start + area->gc_alloc_table_byte_len + 1);
        QV_ASSERT(area->gc_collect_table_start == area->gc_finaliser_table_start + bit_table_len);
        QV_ASSERT(area->gc_collect_table_start + bit_table_len <= area->gc_pool_start);
        QV_ASSERT((size_t)(area->gc_pool_end - area->gc_pool_start) == blocks * GC_BLOCK_BYTES);
        QV_ASSERT(((uintptr_t)area->gc_pool_start % GC_BLOCK_BYTES) == 0);
        unsigned prev = AT_FREE;
        for (size_t block = 0; block < blocks; ++block) {
            unsigned kind = atb_get(area, block);
            QV_ASSERT(kind != AT_TAIL || prev != AT_FREE);  // a TAIL always continues an allocation
            QV_ASSERT(kind != AT_MARK || is_collecting());   // marks live only during a collection
            QV_ASSERT(kind == AT_FREE || block <= area->gc_last_used_block);
            QV_ASSERT(!bit_get(area->gc_finaliser_table_start, block) || kind == AT_HEAD || kind == AT_MARK);
            prev = kind;
        }
    }
}
#endif
