// Interned strings: the hash, the constant pools as generated, lookups by
// bisection, run-time interning with its pools and text chunks across
// collections, and the errors for long names and an exhausted heap.
//
// Errors are observed through stand-ins for the exception subsystem's raise
// helpers (raise_doubles.h), so the pools are tested on their own.
#include <gtest/gtest.h>
#include <sim/board.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/qstr.h"
#include "supervisor/port_heap.h"
#include "tests/unit/finaliser_doubles.h"
#include "tests/unit/raise_doubles.h"

// ---- fixture ---------------------------------------------------------------------------------

class QstrTest : public ::testing::Test {
  protected:
    static constexpr size_t kHeap = 16 * 1024;

    static void SetUpTestSuite() {
        ASSERT_EQ(sim_sram_map(0), 0);
        port_heap_init();
    }
    void SetUp() override {
        region = (byte *)port_malloc(kHeap, false);
        gc_init(region, region + kHeap);
        qstr_init();
    }
    void TearDown() override {
        qstr_reset();
        gc_deinit();
        port_free(region);
    }
    static size_t heap_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }
    byte *region = nullptr;
};

#define SET_STACK_TOP() (QV_STATE_THREAD(stack_top) = (char *)__builtin_frame_address(0))

static std::string text_of(qstr q) {
    size_t len;
    const byte *data = qstr_data(q, &len);
    EXPECT_EQ(strlen(qstr_str(q)), len) << "stored text is NUL-terminated at its length";
    return std::string((const char *)data, len);
}

// ---- the hash and the constant pools ---------------------------------------------------------

TEST(QstrHash, KnownValues) {
    const struct {
        const char *text;
        qstr_hash_t hash;
    } cases[] = {{"", 5}, {"__dir__", 0x7A}, {"\n", 0xAF}, {"__name__", 0xE2}};
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash((const byte *)c.text, strlen(c.text)), c.hash) << c.text;
    }
    // A hash is never 0: some one-byte string reaches 0 in the low 8 bits.
    for (int b = 0; b < 256; ++b) {
        byte one = (byte)b;
        EXPECT_NE(qstr_compute_hash(&one, 1), 0) << b;
    }
}

TEST_F(QstrTest, StaticPoolNumbersAndTexts) {
    const struct {
        qstr q;
        const char *text;
    } cases[] = {
        {QV_QSTR_, ""},
        {QV_QSTR___dir__, "__dir__"},
        {QV_QSTR__newline_, "\n"},
        {QV_QSTR__lt_module_gt_, "<module>"},
        {QV_QSTR___class__, "__class__"},
        {QV_QSTR___name__, "__name__"},
        {QV_QSTR___next__, "__next__"},
        {QV_QSTR_utf_hyphen_8, "utf-8"},
        {QV_QSTR__lt_lambda_gt_, "<lambda>"},
        {QV_QSTR___xor__, "__xor__"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(c.q), c.text) << c.q;
    }
    EXPECT_EQ(QV_QSTR___class__, 10u);
    EXPECT_EQ(QV_QSTR___name__, 23u);
    EXPECT_EQ(QV_QSTR___next__, 25u);
    EXPECT_EQ(QV_QSTR___xor__, 216u);
}

TEST_F(QstrTest, EveryConstantIsFoundAtItsOwnNumber) {
    std::string prev;
    for (qstr q = 1; q < QV_QSTRnumber_of; ++q) {
        std::string text = text_of(q);
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash((const byte *)text.data(), text.size())) << text;
        EXPECT_EQ(qstr_len(q), text.size());
        EXPECT_EQ(qstr_find_strn(text.data(), text.size()), q) << text;
        if (q >= QV_STATIC_QSTR_COUNT) {
            // The sorted pool is strictly ascending and repeats no static name.
            if (q > QV_STATIC_QSTR_COUNT) {
                EXPECT_LT(prev, text);
            }
            EXPECT_EQ(qstr_find_strn(text.data(), text.size()), q);
        }
        prev = text;
    }
}

TEST_F(QstrTest, NearMissesAreNotFound) {
    // Strings one byte longer or shorter than a constant, or differing in
    // their last byte, share long prefixes with their neighbours in the
    // sorted pool: the bisection must not stop on a prefix match.
    std::map<std::string, qstr> constants;
    for (qstr q = 1; q < QV_QSTRnumber_of; ++q) {
        constants[text_of(q)] = q;
    }
    for (const auto &[text, q] : constants) {
        std::vector<std::string> probes = {text + "x", text + "\x7f", text.substr(0, text.size() ? text.size() - 1 : 0)};
        if (!text.empty()) {
            std::string changed = text;
            changed.back() ^= 1;
            probes.push_back(changed);
        }
        for (const std::string &probe : probes) {
            auto it = constants.find(probe);
            qstr expected = it == constants.end() ? qstr(QV_QSTRnull) : it->second;
            EXPECT_EQ(qstr_find_strn(probe.data(), probe.size()), expected) << "probe of " << text;
        }
    }
}

TEST_F(QstrTest, ConstantsInternWithoutAllocating) {
    size_t used = heap_used();
    EXPECT_EQ(qstr_find_strn("", 0), QV_QSTR_);
    EXPECT_EQ(qstr_from_strn("", 0), QV_QSTR_);
    EXPECT_EQ(qstr_from_str("__name__"), 23u);
    EXPECT_EQ(qstr_from_strn("__name__xyz", 8), 23u);
    EXPECT_EQ(heap_used(), used);
}

// ---- run-time pools ----------------------------------------------------------------------------

TEST_F(QstrTest, InterningIsStableAndDense) {
    SET_STACK_TOP();
    qstr a = qstr_from_str("first_runtime_name");
    qstr b = qstr_from_str("second_runtime_name");
    EXPECT_EQ(a, QV_QSTRnumber_of);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(qstr_from_str("first_runtime_name"), a);
    EXPECT_EQ(qstr_find_strn("second_runtime_name", 19), b);
    EXPECT_EQ(text_of(a), "first_runtime_name");
    // A new run forgets them and numbers start again.
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("first_runtime_name", 18), QV_QSTRnull);
    EXPECT_EQ(qstr_from_str("another_name"), QV_QSTRnumber_of);
}

// One-character texts and texts whose (hash, length) no name has are
// answered without a search; both answers must follow interning and resets.
TEST_F(QstrTest, QuickAnswersFollowInterningAndResets) {
    SET_STACK_TOP();
    std::vector<qstr> constant(128);
    for (int c = 0; c < 128; ++c) {
        char text = (char)c;
        constant[c] = qstr_find_strn(&text, 1);
    }
    for (int round = 0; round < 2; ++round) {
        // Each round interns the characters in another order, so numbers differ.
        for (int i = 0; i < 128; ++i) {
            int c = round == 0 ? i : 127 - i;
            char text = (char)c;
            qstr q = qstr_from_strn(&text, 1);
            EXPECT_EQ(qstr_find_strn(&text, 1), q);
            EXPECT_EQ(qstr_len(q), 1u);
            EXPECT_EQ(qstr_str(q)[0], text);
            if (constant[c] != QV_QSTRnull) {
                EXPECT_EQ(q, constant[c]);
            }
        }
        std::string name = "filtered_" + std::to_string(round);
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), QV_QSTRnull);
        qstr q = qstr_from_strn(name.data(), name.size());
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), q);
        qstr_reset();
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), QV_QSTRnull);
        for (int c = 0; c < 128; ++c) {
            char text = (char)c;
            EXPECT_EQ(qstr_find_strn(&text, 1), constant[c]) << c;
        }
    }
}

TEST_F(QstrTest, PoolsDoubleInCapacity) {
    SET_STACK_TOP();
    for (int i = 0; i < 21; ++i) {
        qstr_from_str(("pool_test_" + std::to_string(i)).c_str());
    }
    const qstr_pool_t *pool = QV_STATE_VM(last_pool);
    ASSERT_EQ(pool->alloc, 40u);
    EXPECT_EQ(pool->len, 1u);
    EXPECT_EQ(pool->total_prev_len, QV_QSTRnumber_of + 20u);
    ASSERT_EQ(pool->prev->alloc, 20u);
    EXPECT_EQ(pool->prev->len, 20u);
    EXPECT_TRUE(pool->prev->prev->is_sorted);
}

TEST_F(QstrTest, ManyNamesSurviveCollections) {
    SET_STACK_TOP();
    std::mt19937 rng(7);
    std::map<std::string, qstr> interned;
    for (int i = 0; i < 1500; ++i) {
        size_t len = 1 + rng() % 40;
        if (rng() % 50 == 0) {
            len = 100 + rng() % 156; // now and then one larger than a chunk
        }
        std::string name;
        for (size_t j = 0; j < len; ++j) {
            name += (char)('a' + rng() % 3); // a small alphabet repeats names
        }
        qstr found = qstr_find_strn(name.data(), name.size());
        if (found != 0 && found < QV_QSTRnumber_of) {
            continue; // one of the firmware's own names ("b", "bb"): not made here
        }
        qstr q = qstr_from_strn(name.data(), name.size());
        auto [it, inserted] = interned.emplace(name, q);
        EXPECT_EQ(it->second, q) << name;
        if (rng() % 16 == 0) {
            gc_collect();
        }
    }
    gc_collect();
    qstr expected = QV_QSTRnumber_of;
    std::map<qstr, std::string> by_number;
    for (const auto &[name, q] : interned) {
        EXPECT_EQ(text_of(q), name);
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), q);
        // Short names such as "b" may be constants of the static pool.
        if (q >= QV_QSTRnumber_of) {
            by_number[q] = name;
        }
    }
    for (const auto &[q, name] : by_number) {
        EXPECT_EQ(q, expected++) << "numbers are dense";
    }
}

TEST_F(QstrTest, LengthLimit) {
    SET_STACK_TOP();
    std::string longest(255, 'n');
    qstr q = 0;
    EXPECT_EQ(RAISED_BY(q = qstr_from_strn(longest.data(), longest.size())), nullptr);
    EXPECT_EQ(text_of(q), longest);
    std::string too_long(256, 'n');
    EXPECT_EQ(RAISED_BY(qstr_from_strn(too_long.data(), too_long.size())), &qv_type_RuntimeError);
}

static QV_NOINLINE void fill_heap(void **roots, size_t n) {
    // Rooted blocks until nothing more fits (the outer heap is taken too).
    for (size_t i = 0; i < n; ++i) {
        roots[i] = gc_alloc(16, 0);
    }
}

TEST_F(QstrTest, ExhaustedHeapRaisesAndStaysConsistent) {
    SET_STACK_TOP();
    qstr before = qstr_from_str("interned_before_exhaustion");
    std::vector<void *> outer;
    for (size_t size = 64 * 1024; size >= 64; size /= 2) {
        while (void *p = port_malloc(size, false)) {
            outer.push_back(p);
        }
    }
    void **roots = (void **)gc_alloc(kHeap / 2, 0);
    QV_STATE_THREAD(dict_locals) = (qv_obj_dict_t *)roots;
    fill_heap(roots, kHeap / 2 / sizeof(void *));
    std::string name(200, 'z');
    EXPECT_EQ(RAISED_BY(qstr_from_strn(name.data(), name.size())), &qv_type_MemoryError);
    // Room again: interning works and what was interned before is intact.
    QV_STATE_THREAD(dict_locals) = nullptr;
    for (void *p : outer) {
        port_free(p);
    }
    gc_collect();
    qstr after = 0;
    EXPECT_EQ(RAISED_BY(after = qstr_from_strn(name.data(), name.size())), nullptr);
    EXPECT_EQ(text_of(after), name);
    EXPECT_EQ(text_of(before), "interned_before_exhaustion");
    EXPECT_EQ(qstr_from_str("interned_before_exhaustion"), before);
}
