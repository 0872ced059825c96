// Interned strings: the constant pools and the run-time pools.
//
// Run-time texts are appended to a shared chunk that the collector never
// scans; a chunk stays alive through the pool entry of its first string (which
// points at the chunk's start) and, while it is the current chunk, through
// qstr_last_chunk in the interpreter state.
#include <string.h>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/objexcept.h"
#include "py/qstr.h"

// ---- the constant pools ------------------------------------------------------------------

#define QDEF0(id, hash, len, str) hash,
#define QDEF1(id, hash, len, str)
static const qstr_hash_t static_pool_hashes[] = {
#include "genhdr/qstrdefs.generated.h"
};
#undef QDEF0
#undef QDEF1

#define QDEF0(id, hash, len, str) len,
#define QDEF1(id, hash, len, str)
static const qstr_len_t static_pool_lengths[] = {
#include "genhdr/qstrdefs.generated.h"
};
#undef QDEF0
#undef QDEF1

#define QDEF0(id, hash, len, str)
#define QDEF1(id, hash, len, str) hash,
static const qstr_hash_t sorted_pool_hashes[] = {
#include "genhdr/qstrdefs.generated.h"
};
#undef QDEF0
#undef QDEF1

#define QDEF0(id, hash, len, str)
#define QDEF1(id, hash, len, str) len,
static const qstr_len_t sorted_pool_lengths[] = {
#include "genhdr/qstrdefs.generated.h"
};
#undef QDEF0
#undef QDEF1

static_assert(QV_ARRAY_SIZE(static_pool_hashes) == QV_STATIC_QSTR_COUNT, "the static pool has a fixed size");
static_assert(QV_QSTR___class__ == 10 && QV_QSTR___name__ == 23 && QV_QSTR___next__ == 25 &&
                  QV_QSTR___xor__ == QV_STATIC_QSTR_COUNT - 1,
              "static pool numbers are fixed");

#define SORTED_POOL_LEN (QV_QSTRnumber_of - QV_STATIC_QSTR_COUNT)

// A constant pool: the pool header directly followed by its text pointers.
template <size_t N>
struct const_pool_t {
    qstr_pool_t head;
    const char *texts[N];
};

// The capacity recorded for the constant pools: it only sets the size of the
// first run-time pool (twice this).
#define CONST_POOL_ALLOC (10)

static const const_pool_t<QV_STATIC_QSTR_COUNT> static_pool = {
    {nullptr, 0, 0, CONST_POOL_ALLOC, QV_STATIC_QSTR_COUNT, (qstr_hash_t *)static_pool_hashes,
     (qstr_len_t *)static_pool_lengths},
    {
#define QDEF0(id, hash, len, str) str,
#define QDEF1(id, hash, len, str)
#include "genhdr/qstrdefs.generated.h"
#undef QDEF0
#undef QDEF1
    },
};

static const const_pool_t<SORTED_POOL_LEN> sorted_pool = {
    {&static_pool.head, QV_STATIC_QSTR_COUNT, 1, CONST_POOL_ALLOC, SORTED_POOL_LEN, (qstr_hash_t *)sorted_pool_hashes,
     (qstr_len_t *)sorted_pool_lengths},
    {
#define QDEF0(id, hash, len, str)
#define QDEF1(id, hash, len, str) str,
#include "genhdr/qstrdefs.generated.h"
#undef QDEF0
#undef QDEF1
    },
};
static_assert(offsetof(const_pool_t<1>, texts) == sizeof(qstr_pool_t), "texts follow the header directly");

// ---- quick answers for lookups -----------------------------------------------------------

// A filter of the interned texts: one bit (of 8192) for each mix of hash,
// length, first and last byte that some interned string has. A lookup whose
// bit is clear fails at once, the common case for the text of a new string
// (the hash and length alone leave too many texts of a common length on one
// bit). Bits are set for the constant pools when a run starts and for every
// string interned later; no string leaves the pools within a run, so a clear
// bit always means absent.
#define FILTER_BITS (13)
static uint32_t text_filter[(1 << FILTER_BITS) / 32];

static inline uint32_t filter_bit(qstr_hash_t hash, const char *str, size_t len) {
    uint32_t key = hash | (uint32_t)(len & 0xFF) << 8;
    if (len != 0) {
        key |= (uint32_t)(byte)str[0] << 16 | (uint32_t)(byte)str[len - 1] << 24;
    }
    return (key * 2654435761u) >> (32 - FILTER_BITS);
}

// The qstr of each one-byte ASCII text once seen (0: not yet), for the
// characters that indexing and iteration give; cleared with the pools.
static uint16_t ascii_char_qstr[128];

static inline void filter_add(qstr_hash_t hash, const char *str, size_t len) {
    uint32_t bit = filter_bit(hash, str, len);
    text_filter[bit / 32] |= (uint32_t)1 << (bit % 32);
}

static void filter_add_pool(const qstr_pool_t *pool) {
    for (size_t i = 0; i < pool->len; ++i) {
        filter_add(pool->hashes[i], qstr_pool_texts(pool)[i], pool->lengths[i]);
    }
}

// ---- life cycle ---------------------------------------------------------------------------

void qstr_init() {
    memset(text_filter, 0, sizeof(text_filter));
    memset(ascii_char_qstr, 0, sizeof(ascii_char_qstr));
    filter_add_pool(&static_pool.head);
    filter_add_pool(&sorted_pool.head);
    // The constant pools are never written: a pool counts as full once len
    // reaches alloc, and theirs is always beyond it.
    QV_STATE_VM(last_pool) = const_cast<qstr_pool_t *>(&sorted_pool.head);
    QV_STATE_VM(qstr_last_chunk) = nullptr;
    QV_STATE_VM(qstr_last_alloc) = 0;
    QV_STATE_VM(qstr_last_used) = 0;
}

void qstr_reset() {
    qstr_init();
}

// ---- hashing and lookup -------------------------------------------------------------------

qstr_hash_t qstr_compute_hash(const byte *data, size_t len) {
    // Only the low 8 bits of the 32-bit hash are kept, and they depend only
    // on the low 8 bits of each step, so 8-bit arithmetic gives the same value.
    uint8_t hash = (uint8_t)5381;
    for (const byte *end = data + len; data < end; ++data) {
        hash = (uint8_t)((hash * 33) ^ *data);
    }
    return hash == 0 ? 1 : hash;
}

static inline const qstr_pool_t *find_qstr(qstr q, size_t *index) {
    // Names of the firmware go straight to their constant pool; run-time
    // names walk the few run-time pools (capacities double), newest first.
    if (q < QV_QSTRnumber_of) {
        if (q < QV_STATIC_QSTR_COUNT) {
            *index = q;
            return &static_pool.head;
        }
        *index = q - QV_STATIC_QSTR_COUNT;
        return &sorted_pool.head;
    }
    const qstr_pool_t *pool = QV_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *index = q - pool->total_prev_len;
    QV_ASSERT(*index < pool->len);
    return pool;
}

// Byte order of str (len bytes) against an entry: memcmp, then length.
static int compare_with_entry(const char *str, size_t len, const char *entry, size_t entry_len) {
    int cmp = memcmp(str, entry, len < entry_len ? len : entry_len);
    if (cmp != 0) {
        return cmp;
    }
    return len < entry_len ? -1 : (len > entry_len ? 1 : 0);
}

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return QV_QSTR_;
    }
    return qstr_find_strn_hashed(str, len, qstr_compute_hash((const byte *)str, len));
}

// Remembers the qstr of a one-byte ASCII text.
static inline void note_ascii_char(const char *str, size_t len, qstr q) {
    if (len == 1 && (byte)str[0] < 0x80 && q <= UINT16_MAX) {
        ascii_char_qstr[(byte)str[0]] = (uint16_t)q;
    }
}

qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash) {
    uint32_t bit = filter_bit(hash, str, len);
    if (!(text_filter[bit / 32] & ((uint32_t)1 << (bit % 32)))) {
        return QV_QSTRnull;
    }
    if (len == 1 && (byte)str[0] < 0x80 && ascii_char_qstr[(byte)str[0]] != 0) {
        return ascii_char_qstr[(byte)str[0]];
    }
    for (const qstr_pool_t *pool = QV_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        const char *const *texts = qstr_pool_texts(pool);
        size_t low = 0;
        size_t high = pool->len - 1;
        if (pool->is_sorted) {
            // Narrow to at most two entries; equal strings go to the high side.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (compare_with_entry(str, len, texts[mid], pool->lengths[mid]) > 0) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        // Candidates by hash byte first: memchr skips the rest many bytes at a time.
        const qstr_hash_t *hashes = pool->hashes;
        const qstr_hash_t *end = hashes + high + 1;
        for (const qstr_hash_t *h = hashes + low; h < end; ++h) {
            h = (const qstr_hash_t *)memchr(h, hash, (size_t)(end - h));
            if (h == nullptr) {
                break;
            }
            size_t i = (size_t)(h - hashes);
            if (pool->lengths[i] == len && memcmp(texts[i], str, len) == 0) {
                note_ascii_char(str, len, pool->total_prev_len + i);
                return pool->total_prev_len + i;
            }
        }
    }
    return QV_QSTRnull;
}

// ---- interning ----------------------------------------------------------------------------

// Room for n more bytes of text in the current chunk, or in a new one.
static byte *reserve_text(size_t n) {
    byte *chunk = QV_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && QV_STATE_VM(qstr_last_used) + n > QV_STATE_VM(qstr_last_alloc)) {
        if (m_realloc_maybe(chunk, QV_STATE_VM(qstr_last_alloc) + n, false) != nullptr) {
            QV_STATE_VM(qstr_last_alloc) += n;
        } else {
            // Give back the unused tail and start a fresh chunk.
            m_realloc_maybe(chunk, QV_STATE_VM(qstr_last_used), false);
            chunk = nullptr;
            QV_STATE_VM(qstr_last_chunk) = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = n > QV_MIN_QSTR_CHUNK ? n : QV_MIN_QSTR_CHUNK;
        chunk = (byte *)m_malloc_maybe_without_collect(alloc);
        if (chunk == nullptr) {
            alloc = n;
            chunk = (byte *)m_malloc_maybe_without_collect(alloc);
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        QV_STATE_VM(qstr_last_chunk) = chunk;
        QV_STATE_VM(qstr_last_alloc) = alloc;
        QV_STATE_VM(qstr_last_used) = 0;
    }
    byte *text = chunk + QV_STATE_VM(qstr_last_used);
    QV_STATE_VM(qstr_last_used) += n;
    return text;
}

// A new run-time pool of twice the newest pool's capacity, made the newest.
static void add_pool() {
    qstr_pool_t *last = QV_STATE_VM(last_pool);
    size_t alloc = last->alloc * 2;
    size_t bytes = sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
    qstr_pool_t *pool = (qstr_pool_t *)m_malloc_maybe(bytes);
    if (pool == nullptr) {
        // The text just copied is in no pool, so its chunk must not be reused.
        QV_STATE_VM(qstr_last_chunk) = nullptr;
        m_malloc_fail(alloc);
    }
    pool->prev = last;
    pool->total_prev_len = last->total_prev_len + last->len;
    pool->is_sorted = 0;
    pool->alloc = alloc;
    pool->len = 0;
    pool->hashes = (qstr_hash_t *)(qstr_pool_texts(pool) + alloc);
    pool->lengths = (qstr_len_t *)(pool->hashes + alloc);
    QV_STATE_VM(last_pool) = pool;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != QV_QSTRnull) {
        return q;
    }
    if (len > QV_MAX_QSTR_LEN) {
        qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("name too long"));
    }
    byte *text = reserve_text(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    qstr_hash_t hash = qstr_compute_hash(text, len);

    if (QV_STATE_VM(last_pool)->len >= QV_STATE_VM(last_pool)->alloc) {
        add_pool();
    }
    qstr_pool_t *pool = QV_STATE_VM(last_pool);
    size_t index = pool->len++;
    pool->hashes[index] = hash;
    pool->lengths[index] = (qstr_len_t)len;
    qstr_pool_texts(pool)[index] = (const char *)text;
    filter_add(hash, (const char *)text, len);
    note_ascii_char(str, len, pool->total_prev_len + index);
    return pool->total_prev_len + index;
}

qstr qstr_from_ascii_char(byte c) {
    QV_ASSERT(c < 0x80);
    qstr q = ascii_char_qstr[c];
    return q != 0 ? q : qstr_from_strn((const char *)&c, 1);
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

// ---- accessors ----------------------------------------------------------------------------

qstr_hash_t qstr_hash(qstr q) {
    size_t index;
    const qstr_pool_t *pool = find_qstr(q, &index);
    return pool->hashes[index];
}

size_t qstr_len(qstr q) {
    size_t index;
    const qstr_pool_t *pool = find_qstr(q, &index);
    return pool->lengths[index];
}

const char *qstr_str(qstr q) {
    size_t index;
    const qstr_pool_t *pool = find_qstr(q, &index);
    return qstr_pool_texts(pool)[index];
}

const byte *qstr_data(qstr q, size_t *len) {
    size_t index;
    const qstr_pool_t *pool = find_qstr(q, &index);
    *len = pool->lengths[index];
    return (const byte *)qstr_pool_texts(pool)[index];
}
