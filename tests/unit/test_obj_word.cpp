// The object word: every form round-trips, the boundaries hold, and the
// forms with bit 1 set (floats, qstrs, immediates) never collide. Also the
// compile-time parts of the type record and the function signature words.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <random>

#include "py/obj.h"

static uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}
static float float_of(uint32_t u) {
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}
static bool is_nan_bits(uint32_t u) {
    return (u & 0x7F800000) == 0x7F800000 && (u & 0x007FFFFF) != 0;
}

// Exactly one form claims a word (pointer words aside, which are tested by
// alignment only).
static int forms_claiming(qv_obj_t w) {
    return qv_obj_is_small_int(w) + qv_obj_is_obj(w) + qv_obj_is_qstr(w) + qv_obj_is_immediate_obj(w) +
           qv_obj_is_float(w);
}

TEST(ObjWord, SmallIntegers) {
    const qv_int_t values[] = {0, 1, -1, 2, -2, 12345, -12345, 1073741823, -1073741824, 0x2AAAAAAA, -0x2AAAAAAA};
    for (qv_int_t v : values) {
        ASSERT_TRUE(qv_small_int_fits(v)) << v;
        qv_obj_t w = QV_OBJ_NEW_SMALL_INT(v);
        EXPECT_TRUE(qv_obj_is_small_int(w)) << v;
        EXPECT_EQ(forms_claiming(w), 1) << v;
        EXPECT_EQ(QV_OBJ_SMALL_INT_VALUE(w), v);
    }
    // Just outside the range: these need an int object.
    for (int64_t v : {1073741824LL, -1073741825LL, 2147483647LL, -2147483648LL}) {
        EXPECT_FALSE(qv_small_int_fits((qv_int_t)v)) << v;
    }
    EXPECT_EQ(QV_SMALL_INT_MAX, 1073741823);
    EXPECT_EQ(QV_SMALL_INT_MIN, -1073741824);
}

TEST(ObjWord, QstrsAndImmediates) {
    // Every qstr number the word can hold (19 bits).
    for (qstr q = 0; q < (1u << 19); ++q) {
        qv_obj_t w = QV_OBJ_NEW_QSTR(q);
        ASSERT_TRUE(qv_obj_is_qstr(w)) << q;
        ASSERT_FALSE(qv_obj_is_float(w)) << q;
        ASSERT_EQ(forms_claiming(w), 1) << q;
        ASSERT_EQ(QV_OBJ_QSTR_VALUE(w), q);
    }
    const struct {
        qv_obj_t word;
        qv_obj_t expected;
    } immediates[] = {{qv_const_none, 0x0E}, {qv_const_false, 0x1E}, {qv_const_true, 0x3E}};
    for (const auto &c : immediates) {
        EXPECT_EQ(c.word, c.expected);
        EXPECT_TRUE(qv_obj_is_immediate_obj(c.word));
        EXPECT_EQ(forms_claiming(c.word), 1);
    }
    EXPECT_EQ(qv_obj_new_bool(true), qv_const_true);
    EXPECT_EQ(qv_obj_new_bool(false), qv_const_false);
    // The reserved pointer words are pointer-form words.
    EXPECT_TRUE(qv_obj_is_obj(QV_OBJ_NULL));
    EXPECT_TRUE(qv_obj_is_obj(QV_OBJ_SENTINEL));
}

TEST(ObjWord, NaNIsOneWord) {
    const uint32_t nans[] = {0x7FC00000, 0xFFC00000, 0x7F800001, 0xFF800001, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FA5A5A5};
    for (uint32_t u : nans) {
        qv_obj_t w = qv_obj_new_float(float_of(u));
        EXPECT_EQ(w, 0x00400002u) << std::hex << u;
        EXPECT_TRUE(qv_obj_is_float(w));
        EXPECT_TRUE(std::isnan(qv_obj_float_get(w)));
    }
    EXPECT_EQ(qv_obj_new_float(std::nanf("")), QV_OBJ_FLOAT_NAN);
}

// The value read back: the nearest value whose two lowest mantissa bits are
// zero, ties to even (a carry runs on into the exponent).
static uint32_t expected_read_back(uint32_t u) {
    uint32_t dropped = u & 3;
    u &= ~3u;
    return dropped > 2 || (dropped == 2 && (u & 4) != 0) ? u + 4 : u;
}

TEST(ObjWord, FloatsKeepTheNearestValueOfTheirWord) {
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 3.4028235e38f, -3.4028235e38f, 1.17549435e-38f,
                              1e-45f, -1e-45f, 0x1.fffffep-127f, INFINITY, -INFINITY, 16777216.0f, 2.5f};
    for (float f : specials) {
        uint32_t u = bits_of(f);
        qv_obj_t w = qv_obj_new_float(f);
        EXPECT_TRUE(qv_obj_is_float(w)) << f;
        EXPECT_EQ(forms_claiming(w), 1) << f;
        EXPECT_EQ(bits_of(qv_obj_float_get(w)), expected_read_back(u)) << f;
    }
    std::mt19937 rng(12345);
    for (int i = 0; i < 2000000; ++i) {
        uint32_t u = rng();
        if (is_nan_bits(u)) {
            continue;
        }
        qv_obj_t w = qv_obj_new_float(float_of(u));
        ASSERT_TRUE(qv_obj_is_float(w)) << std::hex << u;
        ASSERT_EQ(forms_claiming(w), 1) << std::hex << u;
        ASSERT_EQ(bits_of(qv_obj_float_get(w)), expected_read_back(u)) << std::hex << u;
    }
}

TEST(ObjWord, NoFloatLandsOnAQstrOrImmediate) {
    // Only floats whose bits lie in 0x7F800000 .. 0x7FFFFFFF (positive
    // infinity and NaNs) are stored with the top nine bits clear, where the
    // qstr and immediate forms live; check every one of them.
    for (uint32_t u = 0x7F800000; u != 0x80000000; ++u) {
        qv_obj_t w = qv_obj_new_float(float_of(u));
        ASSERT_FALSE(qv_obj_is_qstr(w)) << std::hex << u;
        ASSERT_FALSE(qv_obj_is_immediate_obj(w)) << std::hex << u;
        ASSERT_TRUE(qv_obj_is_float(w)) << std::hex << u;
    }
}

TEST(ObjWord, PointersRoundTrip) {
    alignas(16) static qv_obj_base_t record = {};
    qv_obj_t w = QV_OBJ_FROM_PTR(&record);
    EXPECT_TRUE(qv_obj_is_obj(w));
    EXPECT_EQ(forms_claiming(w), 1);
    qv_obj_base_t *back = QV_OBJ_TO_PTR(w);
    EXPECT_EQ(back, &record);
}

// ---- type records and function signatures -------------------------------------------------

static_assert(qv_type_slot_index(QV_SLOT_print, QV_SLOT_make_new, QV_SLOT_print) == 2);
static_assert(qv_type_slot_index(QV_SLOT_make_new, QV_SLOT_make_new, QV_SLOT_print) == 1);
static_assert(qv_type_slot_index(QV_SLOT_call, QV_SLOT_make_new, QV_SLOT_print) == 0);
static_assert(qv_type_slot_index(QV_SLOT_locals_dict, QV_SLOT_locals_dict) == 1);
static_assert(qv_type_slot_index(QV_SLOT_iter) == 0);
// The signature word: minimum 1, maximum 3, no keywords; exactly two.
static_assert(QV_OBJ_FUN_MAKE_SIG(1, 3, false) == 0x20006);
static_assert(QV_OBJ_FUN_MAKE_SIG(2, 2, false) == 0x40004);
static_assert(QV_OBJ_FUN_MAKE_SIG(0, QV_OBJ_FUN_ARGS_MAX, true) == 0x1FFFF);

static qv_obj_t slot_unary(qv_unary_op_t, qv_obj_t o) {
    return o;
}
static qv_obj_t slot_binary(qv_binary_op_t, qv_obj_t, qv_obj_t rhs) {
    return rhs;
}

TEST(ObjType, SlotsAtAnyPosition) {
    qv_obj_full_type_t full = {};
    qv_obj_type_t *t = (qv_obj_type_t *)&full;
    QV_OBJ_TYPE_SET_SLOT(t, binary_op, slot_binary, 0);
    QV_OBJ_TYPE_SET_SLOT(t, unary_op, slot_unary, 5);
    EXPECT_TRUE(QV_OBJ_TYPE_HAS_SLOT(t, binary_op));
    EXPECT_TRUE(QV_OBJ_TYPE_HAS_SLOT(t, unary_op));
    EXPECT_FALSE(QV_OBJ_TYPE_HAS_SLOT(t, call));
    EXPECT_EQ(QV_OBJ_TYPE_GET_SLOT(t, binary_op), slot_binary);
    EXPECT_EQ(QV_OBJ_TYPE_GET_SLOT(t, unary_op), slot_unary);
    EXPECT_EQ(QV_OBJ_TYPE_GET_SLOT_OR_NULL(t, call), nullptr);
    EXPECT_EQ(t->slot_index_binary_op, 1);
    EXPECT_EQ(t->slot_index_unary_op, 6);
}
