// Two-level segregated-fit allocator; the layout and invariants are described
// in tlsf.h.
#include "tlsf.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned ALIGN_LOG2 = sizeof(void *) == 8 ? 4 : 3;
static_assert((size_t(1) << ALIGN_LOG2) == TLSF_ALIGN);

// 32 second-level lists per power of two: a request wastes at most 1/32 of
// the block it is given, and one 32-bit word maps a first-level row.
constexpr unsigned SL_LOG2 = 5;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
// Below SMALL_BLOCK the lists are linear, one per aligned size.
constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
constexpr size_t SMALL_BLOCK = size_t(1) << FL_SHIFT;
// First-level rows: the bitmap is one 32-bit word, and the top row's sizes
// must stay representable in size_t.
constexpr unsigned FL_LIMIT = sizeof(size_t) * 8 - FL_SHIFT < 32 ? sizeof(size_t) * 8 - FL_SHIFT : 32;

constexpr size_t FREE = 1;
constexpr size_t PREV_FREE = 2;
// Payload sizes are multiples of TLSF_ALIGN, so these low bits of size_flags are zero in any size
// and can carry the flags.
constexpr size_t FLAG_MASK = TLSF_ALIGN - 1;

struct Block {
    Block *prev_phys;
    size_t size_flags;
    Block *next_free;  // the two links exist only while the block is free
    Block *prev_free;
};

constexpr size_t HEADER = offsetof(Block, next_free);
constexpr size_t MIN_PAYLOAD = sizeof(Block) - HEADER;
static_assert(HEADER == TLSF_ALIGN && MIN_PAYLOAD == TLSF_ALIGN);

struct Control {
    uint32_t fl_bitmap;
    uint32_t fl_count;
    size_t max_block;  // the largest payload the lists can hold
    pool_t first_pool;
    uint32_t sl_bitmap[FL_LIMIT];
    // Followed by the list heads, fl_count rows of SL_COUNT pointers.
};

// Index of the highest set bit. x must not be 0, because the builtin is undefined there; callers
// pass only sizes of at least SMALL_BLOCK.
inline unsigned msb(size_t x) {
    return 63u - unsigned(__builtin_clzll((unsigned long long)x));
}

inline size_t align_up(size_t x) {
    return (x + TLSF_ALIGN - 1) & ~(TLSF_ALIGN - 1);
}

inline size_t align_down(size_t x) {
    return x & ~(TLSF_ALIGN - 1);
}

inline size_t block_size(const Block *b) {
    return b->size_flags & ~FLAG_MASK;
}

// Replaces the size and keeps both flags. The size must already be a multiple of TLSF_ALIGN, or
// its low bits would be read as flags.
inline void set_size(Block *b, size_t size) {
    b->size_flags = size | (b->size_flags & FLAG_MASK);
}

inline bool is_free(const Block *b) {
    return (b->size_flags & FREE) != 0;
}

inline bool prev_is_free(const Block *b) {
    return (b->size_flags & PREV_FREE) != 0;
}

inline char *payload(Block *b) {
    return reinterpret_cast<char *>(b) + HEADER;
}

inline Block *from_payload(void *ptr) {
    return reinterpret_cast<Block *>(static_cast<char *>(ptr) - HEADER);
}

// Must not be used on the sentinel: its size is 0, so the result would lie just past the end of
// the pool.
inline Block *next_phys(Block *b) {
    return reinterpret_cast<Block *>(payload(b) + block_size(b));
}

inline Control *control(tlsf_t tlsf) {
    return static_cast<Control *>(tlsf);
}

// The heads start right after the struct, one row of SL_COUNT after another. fl must be below
// fl_count, since tlsf_size reserves no heads beyond that.
inline Block *&list_head(Control *c, unsigned fl, unsigned sl) {
    return reinterpret_cast<Block **>(c + 1)[fl * SL_COUNT + sl];
}

// One row for the linear lists plus one for each power of two up to that of max_pool_bytes. With
// 4-byte pointers FL_SHIFT is 8, so 4096 gives 12 - 8 + 2 = 6 rows, the last covering 4096 to
// 8191.
unsigned fl_count_for(size_t max_pool_bytes) {
    unsigned count = max_pool_bytes < SMALL_BLOCK ? 1 : msb(max_pool_bytes) - FL_SHIFT + 2;
    return count < FL_LIMIT ? count : FL_LIMIT;
}

// Finds the list a block of this size belongs on, rounding down. With 4-byte pointers, size 1000
// has top 9: 1000 >> 4 is 62, the XOR drops the leading bit to give sl 30, and fl is 9 - 8 + 1 =
// 2. That list holds sizes from 992 to 1007.
void mapping_insert(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL_BLOCK) {
        *fl = 0;
        *sl = unsigned(size >> ALIGN_LOG2);
    } else {
        unsigned top = msb(size);
        *sl = unsigned(size >> (top - SL_LOG2)) ^ SL_COUNT;
        *fl = top - FL_SHIFT + 1;
    }
}

// The list whose every block is at least size bytes.
void mapping_search(size_t size, unsigned *fl, unsigned *sl) {
    if (size >= SMALL_BLOCK) {
        // Adding one list width less one moves any size that is not a list boundary to the next
        // list. With 4-byte pointers 1000 becomes 1015, on the list starting at 1008, whereas 992
        // becomes 1007 and keeps its own list. The carry may reach the next row. Small sizes skip
        // this because each linear list holds a single size.
        size += (size_t(1) << (msb(size) - SL_LOG2)) - 1;
    }
    mapping_insert(size, fl, sl);
}

// Smallest size on a list, the inverse of mapping_insert. With 4-byte pointers (2, 30) gives a
// base of 512 and 512 + 30 * 16 = 992.
size_t list_lower_bound(unsigned fl, unsigned sl) {
    if (fl == 0) {
        return size_t(sl) << ALIGN_LOG2;
    }
    size_t base = SMALL_BLOCK << (fl - 1);
    return base + sl * (base >> SL_LOG2);
}

// Pushes the block on the front of its list and sets both bitmap bits. The size must be final by
// now, because remove_free derives the list from it again.
void insert_free(Control *c, Block *b) {
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    Block *&head = list_head(c, fl, sl);
    b->prev_free = nullptr;
    b->next_free = head;
    if (head) {
        head->prev_free = b;
    }
    head = b;
    c->fl_bitmap |= 1u << fl;
    c->sl_bitmap[fl] |= 1u << sl;
}

// Must run before the block's size changes: the list is recomputed from the size, and another size
// could update the wrong head and bitmap bits.
void remove_free(Control *c, Block *b) {
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        list_head(c, fl, sl) = b->next_free;
    }
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (!list_head(c, fl, sl)) {
        c->sl_bitmap[fl] &= ~(1u << sl);
        if (!c->sl_bitmap[fl]) {
            c->fl_bitmap &= ~(1u << fl);
        }
    }
}

Block *find_fit(Control *c, size_t size) {
    unsigned fl, sl;
    mapping_search(size, &fl, &sl);
    // Rounding up in mapping_search can lead one row past the last, even for a request within
    // max_block, so this check must come before the row is read.
    if (fl >= c->fl_count) {
        return nullptr;
    }
    // Looks first in the same row, at lists from sl upwards. If they are all empty, any block in a
    // higher row is large enough, so the lowest non-empty one is taken.
    uint32_t sl_map = c->sl_bitmap[fl] & (~0u << sl);
    if (!sl_map) {
        // Shifting a 32-bit word by 32 is undefined, hence the separate case for the top row.
        uint32_t fl_map = fl + 1 < 32 ? c->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (!fl_map) {
            return nullptr;
        }
        fl = unsigned(__builtin_ctz(fl_map));
        sl_map = c->sl_bitmap[fl];
    }
    return list_head(c, fl, unsigned(__builtin_ctz(sl_map)));
}

// Request size as stored: aligned, at least the minimum payload. 0 means the
// request can never be met.
size_t adjust_request(Control *c, size_t bytes) {
    // Checked before rounding, so that align_up cannot wrap on a huge request. max_block is itself
    // aligned, so the rounded size does not exceed it.
    if (bytes > c->max_block) {
        return 0;
    }
    size_t size = align_up(bytes);
    return size < MIN_PAYLOAD ? MIN_PAYLOAD : size;
}

// Marks a free block (already off its list) as used.
void mark_used(Block *b) {
    b->size_flags &= ~FREE;
    next_phys(b)->size_flags &= ~PREV_FREE;
}

// Cuts a used block down to size, returning the tail to the lists (merged with
// the following block when that one is free) if the tail can form a block.
void trim(Control *c, Block *b, size_t size) {
    size_t total = block_size(b);
    // The tail needs its own header and a minimal payload. With 4-byte pointers, cutting 64 bytes
    // to 48 leaves 16, just enough for a block with 8 bytes of payload; cutting 56 to 48 splits
    // nothing, and the block keeps the 8 spare bytes.
    if (total < size + HEADER + MIN_PAYLOAD) {
        return;
    }
    Block *rest = reinterpret_cast<Block *>(payload(b) + size);
    rest->prev_phys = b;
    // Written whole, as this memory was payload until now. PREV_FREE stays clear because b is in
    // use.
    rest->size_flags = (total - size - HEADER) | FREE;
    set_size(b, size);
    Block *after = next_phys(rest);
    // Arises when tlsf_realloc shrinks a block in front of a free one. After tlsf_malloc the
    // follower is in use, since free blocks are never neighbours.
    if (is_free(after)) {
        remove_free(c, after);
        set_size(rest, block_size(rest) + HEADER + block_size(after));
        after = next_phys(rest);
    }
    after->prev_phys = rest;
    after->size_flags |= PREV_FREE;
    insert_free(c, rest);
}

}  // namespace

size_t tlsf_size(size_t max_pool_bytes) {
    // Rounded up so that the first pool, placed right behind the record, starts aligned.
    return align_up(sizeof(Control) + fl_count_for(max_pool_bytes) * SL_COUNT * sizeof(Block *));
}

size_t tlsf_pool_overhead(void) {
    return 2 * HEADER;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_bytes) {
    uintptr_t raw = reinterpret_cast<uintptr_t>(mem);
    size_t lost = align_up(raw) - raw;
    size_t control_bytes = tlsf_size(max_pool_bytes);
    if (bytes < lost + control_bytes) {
        return nullptr;
    }
    Control *c = reinterpret_cast<Control *>(raw + lost);
    // Clears the bitmaps and all list heads, which must be empty before tlsf_add_pool inserts the
    // first block.
    memset(c, 0, control_bytes);
    c->fl_count = fl_count_for(max_pool_bytes);
    // The largest aligned size that still maps to the last row. With 4-byte pointers and 6 rows it
    // is 8192 - 8 = 8184.
    c->max_block = (size_t(1) << (c->fl_count + FL_SHIFT - 1)) - TLSF_ALIGN;
    c->first_pool = tlsf_add_pool(c, reinterpret_cast<char *>(c) + control_bytes, bytes - lost - control_bytes);
    return c->first_pool ? c : nullptr;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return control(tlsf)->first_pool;
}

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    Control *c = control(tlsf);
    uintptr_t raw = reinterpret_cast<uintptr_t>(mem);
    size_t lost = align_up(raw) - raw;
    if (bytes < lost) {
        return nullptr;
    }
    size_t usable = align_down(bytes - lost);
    // The lower limit is tested first, so the subtraction in the second test cannot wrap.
    if (usable < 2 * HEADER + MIN_PAYLOAD || usable - 2 * HEADER > c->max_block) {
        return nullptr;
    }
    Block *first = reinterpret_cast<Block *>(raw + lost);
    first->prev_phys = nullptr;
    first->size_flags = (usable - 2 * HEADER) | FREE;
    Block *sentinel = next_phys(first);
    sentinel->prev_phys = first;
    // Without FREE the sentinel stops merging at the end of the pool. Only its header lies inside
    // the pool, so its link fields must not be touched.
    sentinel->size_flags = PREV_FREE;
    insert_free(c, first);
    return first;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    Control *c = control(tlsf);
    size_t size = adjust_request(c, bytes);
    Block *b = size ? find_fit(c, size) : nullptr;
    if (!b) {
        return nullptr;
    }
    // The block leaves its list while its size is still the one it was filed under; only then may
    // trim change it.
    remove_free(c, b);
    mark_used(b);
    trim(c, b, size);
    return payload(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (!ptr) {
        return;
    }
    Control *c = control(tlsf);
    Block *b = from_payload(ptr);
#if QV_DEBUG
    if (is_free(b)) {
        __builtin_trap();  // double free
    }
#endif
    b->size_flags |= FREE;
    // prev_phys leads straight to the header of the free block in front. That block absorbs b and
    // keeps its own flags; its PREV_FREE is clear because two free blocks never touch.
    if (prev_is_free(b)) {
        Block *prev = b->prev_phys;
        remove_free(c, prev);
        set_size(prev, block_size(prev) + HEADER + block_size(b));
        b = prev;
    }
    Block *next = next_phys(b);
    if (is_free(next)) {
        remove_free(c, next);
        set_size(b, block_size(b) + HEADER + block_size(next));
        next = next_phys(b);
    }
    // Whether or not anything was merged, the block that now follows must point back at the final
    // start of the free block.
    next->prev_phys = b;
    next->size_flags |= PREV_FREE;
    insert_free(c, b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes) {
    if (!ptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    Control *c = control(tlsf);
    size_t size = adjust_request(c, bytes);
    if (!size) {
        return nullptr;
    }
    Block *b = from_payload(ptr);
    size_t current = block_size(b);
    // A request of 0 ends here too: it was raised to the minimum payload, so the block shrinks but
    // stays allocated.
    if (size <= current) {
        trim(c, b, size);
        return ptr;
    }
    Block *next = next_phys(b);
    // Takes in the whole free neighbour, then lets trim hand back the excess. Growth goes only
    // forwards, so the payload does not move.
    if (is_free(next) && current + HEADER + block_size(next) >= size) {
        remove_free(c, next);
        set_size(b, current + HEADER + block_size(next));
        next_phys(b)->prev_phys = b;
        next_phys(b)->size_flags &= ~PREV_FREE;
        trim(c, b, size);
        return ptr;
    }
    void *moved = tlsf_malloc(tlsf, bytes);
    if (moved) {
        // The new block holds at least size bytes, which is more than current, so copying the
        // whole old payload fits.
        memcpy(moved, ptr, current);
        tlsf_free(tlsf, ptr);
    }
    return moved;
}

size_t tlsf_block_size(void *ptr) {
    return ptr ? block_size(from_payload(ptr)) : 0;
}

size_t tlsf_fit_size(tlsf_t tlsf, size_t block_bytes) {
    Control *c = control(tlsf);
    // Sizes above max_block are clamped, as no larger block can be on a list. The result is the
    // lower bound of the block's list: with 4-byte pointers a block of 1000 gives 992, which
    // mapping_search sends to that same list, while 1000 itself would be sent to the next.
    size_t size = align_down(block_bytes < c->max_block ? block_bytes : c->max_block);
    if (size < MIN_PAYLOAD) {
        return 0;
    }
    unsigned fl, sl;
    mapping_insert(size, &fl, &sl);
    return list_lower_bound(fl, sl);
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    // The block's header is read again after the walker returns in order to find the next one, so
    // the walker must leave it intact.
    for (Block *b = static_cast<Block *>(pool); block_size(b) != 0; b = next_phys(b)) {
        walker(payload(b), block_size(b), !is_free(b), user);
    }
}

int tlsf_check(tlsf_t tlsf) {
    Control *c = control(tlsf);
    int errors = 0;
    for (unsigned fl = 0; fl < FL_LIMIT; fl++) {
        bool row_in_use = fl < c->fl_count && c->sl_bitmap[fl] != 0;
        errors += row_in_use != ((c->fl_bitmap >> fl) & 1);
        // Rows from fl_count on have no list heads in memory, so only their bitmap word can be
        // checked.
        if (fl >= c->fl_count) {
            errors += c->sl_bitmap[fl] != 0;
            continue;
        }
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            Block *head = list_head(c, fl, sl);
            errors += (head != nullptr) != ((c->sl_bitmap[fl] >> sl) & 1);
            Block *prev = nullptr;
            for (Block *b = head; b; prev = b, b = b->next_free) {
                unsigned bfl, bsl;
                mapping_insert(block_size(b), &bfl, &bsl);
                errors += !is_free(b);
                errors += b->prev_free != prev;
                errors += bfl != fl || bsl != sl;
                // The neighbour after a free block must be in use and must have PREV_FREE set.
                errors += is_free(next_phys(b)) || !prev_is_free(next_phys(b));
            }
        }
    }
    return errors;
}

int tlsf_check_pool(pool_t pool) {
    int errors = 0;
    Block *prev = nullptr;
    Block *b = static_cast<Block *>(pool);
    // The link and flag checks also run on the sentinel, before the loop ends there; only the
    // minimum size check leaves it out.
    for (;; prev = b, b = next_phys(b)) {
        errors += (reinterpret_cast<uintptr_t>(b) & (TLSF_ALIGN - 1)) != 0;
        errors += b->prev_phys != prev;
        errors += prev_is_free(b) != (prev && is_free(prev));
        errors += prev && is_free(prev) && is_free(b);
        if (block_size(b) == 0) {
            break;
        }
        errors += block_size(b) < MIN_PAYLOAD;
    }
    errors += is_free(b);  // the sentinel is always in use
    return errors;
}
