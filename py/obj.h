// The object word and the type protocol.
//
// Every Python value is one 32-bit word, qv_obj_t. The low bits select its
// form; qv_obj_get_type tests them in this order:
//
//   iiii iiii iiii iiii iiii iiii iiii iii1   small integer, value = word >> 1
//                                             (arithmetic), -2^30 .. 2^30 - 1
//   pppp pppp pppp pppp pppp pppp pppp pp00   pointer to a record whose first
//                                             word is its type (4-aligned)
//   0000 0000 0qqq qqqq qqqq qqqq qqqq 0110   interned string, qstr = word >> 4
//   0000 0000 0000 0000 0000 0000 00ss 1110   immediate: None 0x0E, False 0x1E,
//                                             True 0x3E
//   xxxx xxxx xxxx xxxx xxxx xxxx xxxx xx10   otherwise: a single-precision
//                                             float (see qv_obj_new_float)
//
// Two pointer words never point to a record: QV_OBJ_NULL (0: no object, not
// found, not supported, end of iteration) and QV_OBJ_SENTINEL (4: a load
// request in subscr, a store/delete request in attr, "continue the lookup" in
// an attr result, a deleted slot in hash tables).
//
// Floats keep 21 of their 23 mantissa bits: the nearest such value is stored
// (ties to even on the two dropped bits; a carry into the exponent is the
// right rounding, up to infinity) and read back with the two bits zero, so a
// float whose mantissa fits (every integer up to 2^22, for one) reads back
// exactly. The word is offset by 0x7F800000, so
// every qstr and immediate word decodes as a positive NaN with bit 2 set. All
// NaNs are stored as the one word 0x00400002, which the offset rule never
// produces for another value, so the three word forms with bit 1 set never
// collide. Because all NaNs share one word, float equality must not be decided
// by identity: float carries QV_TYPE_FLAG_EQ_IRREFLEXIVE.
//
// A type is a constant qv_obj_type_t: flags, name, twelve slot-index bytes and
// a packed array holding only the slots the type has (index n means slots[n-1],
// 0 means absent). Define one with QV_DEFINE_CONST_OBJ_TYPE, read slots with
// QV_OBJ_TYPE_HAS_SLOT / QV_OBJ_TYPE_GET_SLOT.
#pragma once

#include "py/misc.h"
#include "py/ops.h"
#include "py/qstr.h"

// ---- the word ----------------------------------------------------------------------------

typedef uintptr_t qv_obj_t;
typedef float qv_float_t;

#define QV_OBJ_NULL ((qv_obj_t)0)
#define QV_OBJ_SENTINEL ((qv_obj_t)4)

// Converts a pointer word to any record pointer: qv_obj_list_t *l = QV_OBJ_TO_PTR(o);
struct qv_obj_ptr_any_t {
    qv_obj_t word;
    template <typename T>
    operator T *() const {
        return reinterpret_cast<T *>(word);
    }
};
#define QV_OBJ_TO_PTR(o) (qv_obj_ptr_any_t{(o)})
#define QV_OBJ_FROM_PTR(p) ((qv_obj_t)(p))

inline bool qv_obj_is_small_int(qv_obj_t o) {
    return (o & 1) != 0;
}
inline bool qv_obj_is_obj(qv_obj_t o) {
    return (o & 3) == 0;
}
inline bool qv_obj_is_qstr(qv_obj_t o) {
    return (o & 0xFF80000F) == 0x00000006;
}
inline bool qv_obj_is_immediate_obj(qv_obj_t o) {
    return (o & 0xFF80000F) == 0x0000000E;
}
inline bool qv_obj_is_float(qv_obj_t o) {
    return (o & 3) == 2 && (o & 0xFF800007) != 0x00000006;
}

#define QV_SMALL_INT_MIN ((qv_int_t)(-0x40000000))
#define QV_SMALL_INT_MAX ((qv_int_t)0x3FFFFFFF)
// True when a machine integer fits the small-integer form.
inline bool qv_small_int_fits(qv_int_t v) {
    return v >= QV_SMALL_INT_MIN && v <= QV_SMALL_INT_MAX;
}
#define QV_OBJ_NEW_SMALL_INT(v) ((qv_obj_t)((((qv_uint_t)(v)) << 1) | 1))
#define QV_OBJ_NEW_QSTR(q) ((qv_obj_t)((((qv_uint_t)(q)) << 4) | 6))
#if QV_DEBUG
// Debug builds check the tag of every word they take a value from.
inline qv_int_t qv_obj_small_int_value_checked(qv_obj_t o) {
    QV_ASSERT(qv_obj_is_small_int(o));
    return ((qv_int_t)o) >> 1;
}
inline qstr qv_obj_qstr_value_checked(qv_obj_t o) {
    QV_ASSERT(qv_obj_is_qstr(o));
    return (qstr)(o >> 4);
}
#define QV_OBJ_SMALL_INT_VALUE(o) (qv_obj_small_int_value_checked(o))
#define QV_OBJ_QSTR_VALUE(o) (qv_obj_qstr_value_checked(o))
#else
#define QV_OBJ_SMALL_INT_VALUE(o) (((qv_int_t)(o)) >> 1)
#define QV_OBJ_QSTR_VALUE(o) ((qstr)((o) >> 4))
#endif

#define QV_OBJ_IMMEDIATE_OBJ_VALUE(o) ((qv_uint_t)((o) >> 4))
#define QV_OBJ_NEW_IMMEDIATE_OBJ(v) ((qv_obj_t)((((qv_uint_t)(v)) << 4) | 0xE))

// The three immediate constants.
#define qv_const_none QV_OBJ_NEW_IMMEDIATE_OBJ(0)
#define qv_const_false QV_OBJ_NEW_IMMEDIATE_OBJ(1)
#define qv_const_true QV_OBJ_NEW_IMMEDIATE_OBJ(3)

inline qv_obj_t qv_obj_new_bool(bool b) {
    return b ? qv_const_true : qv_const_false;
}

// The word of every NaN.
#define QV_OBJ_FLOAT_NAN ((qv_obj_t)0x00400002)

constexpr qv_obj_t qv_obj_new_float(qv_float_t f) {
    uint32_t u = __builtin_bit_cast(uint32_t, f);
    if ((u & 0x7F800000) == 0x7F800000 && (u & 0x007FFFFF) != 0) {
        return QV_OBJ_FLOAT_NAN;
    }
    // Adding 1 plus the lowest kept bit carries into the kept bits exactly
    // when the dropped ones are above half, or half with that bit set.
    u = (u + 1 + ((u >> 2) & 1)) & ~(uint32_t)3;
    return (qv_obj_t)((u | 2) - 0x7F800000u);
}
inline qv_float_t qv_obj_float_get(qv_obj_t o) {
    uint32_t u = ((uint32_t)o + 0x7F800000u) & ~(uint32_t)3;
    return __builtin_bit_cast(qv_float_t, u);
}

// ---- records every object shares ----------------------------------------------------------

struct qv_obj_type_t;
struct qv_print_t; // a print sink, py/print.h
struct qv_map_t;

struct qv_obj_base_t {
    const qv_obj_type_t *type;
};

// A buffer a caller supplies (usually in its own frame) so that getiter can
// build a small iterator without allocating.
struct qv_obj_iter_buf_t {
    qv_obj_base_t base;
    qv_obj_t buf[3];
};

// What an object's buffer slot fills in.
struct qv_buffer_info_t {
    void *buf;
    size_t len;  // bytes
    int typecode; // element code, as the array module's
};
// Access kinds for the buffer slot and qv_get_buffer.
#define QV_BUFFER_READ (1)
#define QV_BUFFER_WRITE (2)
#define QV_BUFFER_RW (QV_BUFFER_READ | QV_BUFFER_WRITE)
#define QV_BUFFER_RAISE_IF_UNSUPPORTED (4) // qv_get_buffer only

// ---- enumerations with fixed numbers ------------------------------------------------------

enum qv_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,  // exception message text
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80, // added to a kind by exception printing
};

#define QV_OP_ENUM_ROW(kind, name, method) QV_##kind##_OP_##name,
#define QV_UNARY_OP_ENUM_ROW(name, method) QV_OP_ENUM_ROW(UNARY, name, method)
#define QV_BINARY_OP_ENUM_ROW(name, method) QV_OP_ENUM_ROW(BINARY, name, method)
enum qv_unary_op_t { QV_UNARY_OPS(QV_UNARY_OP_ENUM_ROW) QV_UNARY_OP_NUM_OPS };
static_assert(QV_UNARY_OP_SIZEOF == 11);
enum qv_binary_op_t { QV_BINARY_OPS(QV_BINARY_OP_ENUM_ROW) QV_BINARY_OP_NUM_OPS };
#undef QV_UNARY_OP_ENUM_ROW
#undef QV_BINARY_OP_ENUM_ROW
#undef QV_OP_ENUM_ROW
#define QV_BINARY_OP_INPLACE_DISTANCE (QV_BINARY_OP_OR - QV_BINARY_OP_INPLACE_OR)
#define QV_BINARY_OP_REVERSE_DISTANCE (QV_BINARY_OP_REVERSE_OR - QV_BINARY_OP_OR)
static_assert(QV_BINARY_OP_EXCEPTION_MATCH == 8 && QV_BINARY_OP_INPLACE_POWER == 21);
static_assert(QV_BINARY_OP_POWER == 34 && QV_BINARY_OP_DIVMOD == 35 && QV_BINARY_OP_CONTAINS == 36);
static_assert(QV_BINARY_OP_REVERSE_POWER == 49 && QV_BINARY_OP_NOT_IN == 50 && QV_BINARY_OP_IS_NOT == 51);
static_assert(QV_BINARY_OP_INPLACE_DISTANCE == 13 && QV_BINARY_OP_REVERSE_DISTANCE == 15);

// ---- type flags ------------------------------------------------------------------------

#define QV_TYPE_FLAG_NONE (0x0000)
#define QV_TYPE_FLAG_HAS_SUBCLASS (0x0001)       // a Python class named as a base
#define QV_TYPE_FLAG_SPECIAL_ACCESSORS (0x0002)  // locals hold properties/descriptors
#define QV_TYPE_FLAG_EQ_IRREFLEXIVE (0x0004)     // x == x is not assumed
#define QV_TYPE_FLAG_EQ_ANY_TYPE (0x0008)        // binary_op answers == for other types
#define QV_TYPE_FLAG_EQ_OWN_NE (0x0010)          // binary_op answers != itself
#define QV_TYPE_FLAG_BIND_SELF (0x0020)          // becomes a bound method in a class
#define QV_TYPE_FLAG_NATIVE_FUN (0x0040)         // built-in function record (with BIND_SELF)
#define QV_TYPE_FLAG_ITER_IS_NEXT (0x0080)       // iter slot is iternext; own iterator
#define QV_TYPE_FLAG_ITER_IS_CUSTOM (0x0100)     // iter slot is a qv_getiter_iternext_custom_t
#define QV_TYPE_FLAG_ITER_IS_STREAM (0x0180)     // a stream; iterating yields lines
#define QV_TYPE_FLAG_ITER_IS_GETITER (0x0000)    // (neither bit) iter slot is getiter
#define QV_TYPE_FLAG_ITER_MASK (0x0180)
#define QV_TYPE_FLAG_USER_CLASS (0x0200)         // a class created at run time
#define QV_TYPE_FLAG_STACK_SLICE_OK (0x0400)     // subscr never keeps a slice it is given
#define QV_TYPE_FLAG_JSON_PRINTABLE (0x0800)     // may be printed with PRINT_JSON

// ---- slot signatures -------------------------------------------------------------------

// make_new and call: args holds n_args positional values, then n_kw pairs of
// (key qstr word, value).
typedef qv_obj_t (*qv_make_new_fun_t)(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args);
typedef void (*qv_print_fun_t)(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind);
typedef qv_obj_t (*qv_call_fun_t)(qv_obj_t fun, size_t n_args, size_t n_kw, const qv_obj_t *args);
// unary_op / binary_op: QV_OBJ_NULL means "not supported".
typedef qv_obj_t (*qv_unary_op_fun_t)(qv_unary_op_t op, qv_obj_t o);
typedef qv_obj_t (*qv_binary_op_fun_t)(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs);
// attr: load is called with dest = {NULL, NULL} and sets dest[0] to the value,
// or dest[0] to a function and dest[1] to the object for a method to bind, or
// dest[1] to SENTINEL to continue the lookup in locals_dict; absent leaves
// dest[0] NULL. Store is {SENTINEL, value}, delete {SENTINEL, NULL}; success
// sets dest[0] to NULL.
typedef void (*qv_attr_fun_t)(qv_obj_t self_in, qstr attr, qv_obj_t *dest);
// subscr: value SENTINEL = load, NULL = delete, else store.
typedef qv_obj_t (*qv_subscr_fun_t)(qv_obj_t self_in, qv_obj_t index, qv_obj_t value);
typedef qv_obj_t (*qv_getiter_fun_t)(qv_obj_t self_in, qv_obj_iter_buf_t *iter_buf);
typedef qv_obj_t (*qv_iternext_fun_t)(qv_obj_t self_in); // QV_OBJ_NULL at the end
typedef qv_int_t (*qv_buffer_fun_t)(qv_obj_t obj, qv_buffer_info_t *bufinfo, qv_uint_t flags);

// The iter slot of a type with QV_TYPE_FLAG_ITER_IS_CUSTOM points to one of these.
struct qv_getiter_iternext_custom_t {
    qv_getiter_fun_t getiter;
    qv_iternext_fun_t iternext;
};

// ---- the type record ---------------------------------------------------------------------

struct qv_obj_dict_t;

#define QV_TYPE_SLOT_NAMES(X) \
    X(make_new)               \
    X(print)                  \
    X(call)                   \
    X(unary_op)               \
    X(binary_op)              \
    X(attr)                   \
    X(subscr)                 \
    X(iter)                   \
    X(buffer)                 \
    X(protocol)               \
    X(parent)                 \
    X(locals_dict)

// Slot ids, used by QV_DEFINE_CONST_OBJ_TYPE to compute the index bytes.
enum qv_type_slot_id_t : uint8_t {
#define QV_TYPE_SLOT_ID(name) QV_SLOT_##name,
    QV_TYPE_SLOT_NAMES(QV_TYPE_SLOT_ID)
#undef QV_TYPE_SLOT_ID
    QV_TYPE_NUM_SLOTS,
};
static_assert(QV_TYPE_NUM_SLOTS == 12);

// The value type of each slot, for QV_OBJ_TYPE_GET_SLOT. The iter slot's
// meaning depends on the ITER flags; read it with qv_type_get_iter_slot_* below.
#define QV_SLOT_TYPE_make_new qv_make_new_fun_t
#define QV_SLOT_TYPE_print qv_print_fun_t
#define QV_SLOT_TYPE_call qv_call_fun_t
#define QV_SLOT_TYPE_unary_op qv_unary_op_fun_t
#define QV_SLOT_TYPE_binary_op qv_binary_op_fun_t
#define QV_SLOT_TYPE_attr qv_attr_fun_t
#define QV_SLOT_TYPE_subscr qv_subscr_fun_t
#define QV_SLOT_TYPE_iter const void *
#define QV_SLOT_TYPE_buffer qv_buffer_fun_t
#define QV_SLOT_TYPE_protocol const void *
#define QV_SLOT_TYPE_parent const void *
#define QV_SLOT_TYPE_locals_dict qv_obj_dict_t *

#define QV_TYPE_SLOT_INDEX_FIELD(name) uint8_t slot_index_##name;

struct qv_obj_type_t {
    qv_obj_base_t base; // its type is qv_type_type
    uint16_t flags;
    uint16_t name; // qstr of the type's name (0 for the nameless internal types)
    QV_TYPE_SLOT_NAMES(QV_TYPE_SLOT_INDEX_FIELD)
    const void *slots[]; // as many entries as the largest index
};

// The same record without slots, and with room for every slot (run-time classes).
struct qv_obj_empty_type_t {
    qv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    QV_TYPE_SLOT_NAMES(QV_TYPE_SLOT_INDEX_FIELD)
};
struct qv_obj_full_type_t {
    qv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    QV_TYPE_SLOT_NAMES(QV_TYPE_SLOT_INDEX_FIELD)
    const void *slots[QV_TYPE_NUM_SLOTS];
};
#undef QV_TYPE_SLOT_INDEX_FIELD
static_assert(sizeof(qv_obj_empty_type_t) == 20 && sizeof(qv_obj_type_t) == 20);
static_assert(sizeof(qv_obj_full_type_t) == 20 + 12 * sizeof(void *));

#define QV_OBJ_TYPE_HAS_SLOT(t, slot) ((t)->slot_index_##slot != 0)
#define QV_OBJ_TYPE_GET_SLOT(t, slot) ((QV_SLOT_TYPE_##slot)(t)->slots[(t)->slot_index_##slot - 1])
#define QV_OBJ_TYPE_GET_SLOT_OR_NULL(t, slot) \
    (QV_OBJ_TYPE_HAS_SLOT(t, slot) ? QV_OBJ_TYPE_GET_SLOT(t, slot) : (QV_SLOT_TYPE_##slot) nullptr)
// For types built at run time: store a slot value at position pos (0-based).
#define QV_OBJ_TYPE_SET_SLOT(t, slot, value, pos) \
    ((t)->slot_index_##slot = (uint8_t)((pos) + 1), (t)->slots[(pos)] = (const void *)(value))

// Index byte of slot `want` among the slot ids given, in order: position + 1,
// or 0 when absent. A slot named twice does not compile (the call below is not
// a constant expression).
void qv_type_error_slot_given_twice();
template <typename... Ids>
consteval uint8_t qv_type_slot_index(qv_type_slot_id_t want, Ids... ids) {
    const qv_type_slot_id_t list[] = {QV_TYPE_NUM_SLOTS, ids...};
    uint8_t found = 0;
    for (size_t i = 1; i < sizeof...(Ids) + 1; ++i) {
        if (list[i] == want) {
            if (found != 0) {
                qv_type_error_slot_given_twice();
            }
            found = (uint8_t)i;
        }
    }
    return found;
}

// Pair splitting for QV_DEFINE_CONST_OBJ_TYPE: (slot, value, slot, value, ...)
// becomes the slot ids and the slot values, up to all twelve slots.
#define QV_TYPE_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                       _21, _22, _23, _24, N, ...)                                                                   \
    N
#define QV_TYPE_NARGS(...) \
    QV_TYPE_NARGS_(__VA_ARGS__, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QV_TYPE_CAT_(a, b) a##b
#define QV_TYPE_CAT(a, b) QV_TYPE_CAT_(a, b)

#define QV_TYPE_IDS_2(s, v) QV_SLOT_##s
#define QV_TYPE_IDS_4(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_2(__VA_ARGS__)
#define QV_TYPE_IDS_6(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_4(__VA_ARGS__)
#define QV_TYPE_IDS_8(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_6(__VA_ARGS__)
#define QV_TYPE_IDS_10(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_8(__VA_ARGS__)
#define QV_TYPE_IDS_12(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_10(__VA_ARGS__)
#define QV_TYPE_IDS_14(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_12(__VA_ARGS__)
#define QV_TYPE_IDS_16(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_14(__VA_ARGS__)
#define QV_TYPE_IDS_18(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_16(__VA_ARGS__)
#define QV_TYPE_IDS_20(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_18(__VA_ARGS__)
#define QV_TYPE_IDS_22(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_20(__VA_ARGS__)
#define QV_TYPE_IDS_24(s, v, ...) QV_SLOT_##s, QV_TYPE_IDS_22(__VA_ARGS__)
#define QV_TYPE_IDS(...) QV_TYPE_CAT(QV_TYPE_IDS_, QV_TYPE_NARGS(__VA_ARGS__))(__VA_ARGS__)

#define QV_TYPE_VALUES_2(s, v) (const void *)(v)
#define QV_TYPE_VALUES_4(s, v, ...) (const void *)(v), QV_TYPE_VALUES_2(__VA_ARGS__)
#define QV_TYPE_VALUES_6(s, v, ...) (const void *)(v), QV_TYPE_VALUES_4(__VA_ARGS__)
#define QV_TYPE_VALUES_8(s, v, ...) (const void *)(v), QV_TYPE_VALUES_6(__VA_ARGS__)
#define QV_TYPE_VALUES_10(s, v, ...) (const void *)(v), QV_TYPE_VALUES_8(__VA_ARGS__)
#define QV_TYPE_VALUES_12(s, v, ...) (const void *)(v), QV_TYPE_VALUES_10(__VA_ARGS__)
#define QV_TYPE_VALUES_14(s, v, ...) (const void *)(v), QV_TYPE_VALUES_12(__VA_ARGS__)
#define QV_TYPE_VALUES_16(s, v, ...) (const void *)(v), QV_TYPE_VALUES_14(__VA_ARGS__)
#define QV_TYPE_VALUES_18(s, v, ...) (const void *)(v), QV_TYPE_VALUES_16(__VA_ARGS__)
#define QV_TYPE_VALUES_20(s, v, ...) (const void *)(v), QV_TYPE_VALUES_18(__VA_ARGS__)
#define QV_TYPE_VALUES_22(s, v, ...) (const void *)(v), QV_TYPE_VALUES_20(__VA_ARGS__)
#define QV_TYPE_VALUES_24(s, v, ...) (const void *)(v), QV_TYPE_VALUES_22(__VA_ARGS__)
#define QV_TYPE_VALUES(...) QV_TYPE_CAT(QV_TYPE_VALUES_, QV_TYPE_NARGS(__VA_ARGS__))(__VA_ARGS__)

#define QV_TYPE_INDEX(slot, ...) qv_type_slot_index(QV_SLOT_##slot __VA_OPT__(, QV_TYPE_IDS(__VA_ARGS__)))

// Defines a constant type with only the slots it has, given as pairs:
//
//   QV_DEFINE_CONST_OBJ_TYPE(qv_type_list, QV_QSTR_list, QV_TYPE_FLAG_JSON_PRINTABLE,
//       make_new, list_make_new, print, list_print, locals_dict, &list_locals_dict);
//
// Like every namespace-scope const object, the type has internal linkage
// unless a header declares it extern first.
#define QV_DEFINE_CONST_OBJ_TYPE(type_id, type_name, type_flags, ...)                                               \
    const qv_obj_type_t type_id = {                                                                                 \
        {&qv_type_type},                                                                                            \
        (uint16_t)(type_flags),                                                                                     \
        (uint16_t)(type_name),                                                                                      \
        QV_TYPE_INDEX(make_new, __VA_ARGS__),                                                                       \
        QV_TYPE_INDEX(print, __VA_ARGS__),                                                                          \
        QV_TYPE_INDEX(call, __VA_ARGS__),                                                                           \
        QV_TYPE_INDEX(unary_op, __VA_ARGS__),                                                                       \
        QV_TYPE_INDEX(binary_op, __VA_ARGS__),                                                                      \
        QV_TYPE_INDEX(attr, __VA_ARGS__),                                                                           \
        QV_TYPE_INDEX(subscr, __VA_ARGS__),                                                                         \
        QV_TYPE_INDEX(iter, __VA_ARGS__),                                                                           \
        QV_TYPE_INDEX(buffer, __VA_ARGS__),                                                                         \
        QV_TYPE_INDEX(protocol, __VA_ARGS__),                                                                       \
        QV_TYPE_INDEX(parent, __VA_ARGS__),                                                                         \
        QV_TYPE_INDEX(locals_dict, __VA_ARGS__),                                                                    \
        {__VA_OPT__(QV_TYPE_VALUES(__VA_ARGS__))},                                                                  \
    }

// Readers for the iter slot, by the flag that says what it holds.
inline qv_getiter_fun_t qv_type_get_getiter_slot(const qv_obj_type_t *t) {
    return (qv_getiter_fun_t)QV_OBJ_TYPE_GET_SLOT_OR_NULL(t, iter);
}
inline qv_iternext_fun_t qv_type_get_iternext_slot(const qv_obj_type_t *t) {
    return (qv_iternext_fun_t)QV_OBJ_TYPE_GET_SLOT_OR_NULL(t, iter);
}
inline const qv_getiter_iternext_custom_t *qv_type_get_custom_iter_slot(const qv_obj_type_t *t) {
    return (const qv_getiter_iternext_custom_t *)QV_OBJ_TYPE_GET_SLOT_OR_NULL(t, iter);
}

// ---- shared record layouts -------------------------------------------------------------------

// Map and dict (py/map.cpp, py/objdict.cpp).
struct qv_map_elem_t {
    qv_obj_t key;
    qv_obj_t value;
};
struct qv_map_t {
    size_t all_keys_are_qstrs : 1; // keys may be compared by word identity
    size_t is_fixed : 1;           // constant table: plain lookups only
    size_t is_ordered : 1;         // insertion-ordered array, searched linearly
    size_t used : 29;
    size_t alloc;
    qv_map_elem_t *table; // null when alloc is 0
};
struct qv_obj_dict_t {
    qv_obj_base_t base;
    qv_map_t map;
};
static_assert(sizeof(qv_map_t) == 3 * sizeof(void *) && sizeof(qv_obj_dict_t) == 4 * sizeof(void *));

// A constant table element; the same layout as qv_map_elem_t.
typedef qv_map_elem_t qv_rom_map_elem_t;
#define QV_ROM_QSTR(q) QV_OBJ_NEW_QSTR(q)
#define QV_ROM_PTR(p) ((qv_obj_t)(p))
#define QV_ROM_INT(i) QV_OBJ_NEW_SMALL_INT(i)
#define QV_ROM_NONE qv_const_none
#define QV_ROM_FALSE qv_const_false
#define QV_ROM_TRUE qv_const_true

// A constant, ordered, qstr-keyed dictionary over a constant table:
//   static const qv_rom_map_elem_t list_locals_table[] = {
//       {QV_ROM_QSTR(QV_QSTR_append), QV_ROM_PTR(&list_append_obj)}, ...};
//   static QV_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);
#define QV_DEFINE_CONST_DICT(dict_name, table_name)                                                  \
    const qv_obj_dict_t dict_name = {                                                                \
        {&qv_type_dict},                                                                             \
        {1, 1, 1, QV_ARRAY_SIZE(table_name), QV_ARRAY_SIZE(table_name), (qv_map_elem_t *)(table_name)}, \
    }

// Set table (py/map.cpp): QV_OBJ_NULL = never used, QV_OBJ_SENTINEL = deleted.
struct qv_set_t {
    size_t alloc;
    size_t used;
    qv_obj_t *table;
};

// Built-in function records (constant; the call slots are in py/objfun.cpp).
// The signature word: bit 0 = keywords accepted, bits 1-16 = maximum number of
// positional arguments, bits 17-31 = minimum.
#define QV_OBJ_FUN_ARGS_MAX (0xFFFF)
#define QV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

typedef qv_obj_t (*qv_fun_0_t)();
typedef qv_obj_t (*qv_fun_1_t)(qv_obj_t);
typedef qv_obj_t (*qv_fun_2_t)(qv_obj_t, qv_obj_t);
typedef qv_obj_t (*qv_fun_3_t)(qv_obj_t, qv_obj_t, qv_obj_t);
typedef qv_obj_t (*qv_fun_var_t)(size_t n_args, const qv_obj_t *args);
// kw_args is a fixed map over the caller's (name, value) pairs.
typedef qv_obj_t (*qv_fun_kw_t)(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args);

struct qv_obj_fun_builtin_fixed_t {
    qv_obj_base_t base;
    union {
        qv_fun_0_t _0;
        qv_fun_1_t _1;
        qv_fun_2_t _2;
        qv_fun_3_t _3;
    } fun;
};
struct qv_obj_fun_builtin_var_t {
    qv_obj_base_t base;
    uint32_t sig;
    union {
        qv_fun_var_t var;
        qv_fun_kw_t kw;
    } fun;
};

#define QV_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const qv_obj_fun_builtin_fixed_t obj_name = {{&qv_type_fun_builtin_0}, {._0 = fun_name}}
#define QV_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const qv_obj_fun_builtin_fixed_t obj_name = {{&qv_type_fun_builtin_1}, {._1 = fun_name}}
#define QV_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const qv_obj_fun_builtin_fixed_t obj_name = {{&qv_type_fun_builtin_2}, {._2 = fun_name}}
#define QV_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const qv_obj_fun_builtin_fixed_t obj_name = {{&qv_type_fun_builtin_3}, {._3 = fun_name}}
#define QV_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                                           \
    const qv_obj_fun_builtin_var_t obj_name = {                                                               \
        {&qv_type_fun_builtin_var}, QV_OBJ_FUN_MAKE_SIG(n_args_min, QV_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const qv_obj_fun_builtin_var_t obj_name = {                                         \
        {&qv_type_fun_builtin_var}, QV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define QV_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                                           \
    const qv_obj_fun_builtin_var_t obj_name = {                                                              \
        {&qv_type_fun_builtin_var}, QV_OBJ_FUN_MAKE_SIG(n_args_min, QV_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// Strings and bytes (py/objstr.cpp). A heap string owns data followed by a
// NUL. The hash word holds the 8-bit string hash in its low byte (0 means
// "not known yet") and flags above it (py/objstr.h).
struct qv_obj_str_t {
    qv_obj_base_t base;
    size_t hash;
    size_t len; // bytes
    const byte *data;
};
// A constant str object: QV_DEFINE_STR_OBJ(greeting_obj, "hello");
#define QV_DEFINE_STR_OBJ(obj_name, str) \
    const qv_obj_str_t obj_name = {{&qv_type_str}, 0, sizeof(str) - 1, (const byte *)(str)}

// Sequences (py/objtuple.cpp, py/objlist.cpp).
struct qv_obj_tuple_t {
    qv_obj_base_t base;
    size_t len;
    qv_obj_t items[]; // immutable once built
};
// The getiter of tuple (py/objtuple.cpp). Types whose iter slot is this
// function share the tuple record (named tuples, attribute tuples,
// struct_time); qv_obj_get_array recognises them by it.
qv_obj_t qv_obj_tuple_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf);
struct qv_obj_list_t {
    qv_obj_base_t base;
    size_t alloc;
    size_t len;
    qv_obj_t *items; // slots len .. alloc - 1 always hold QV_OBJ_NULL
};

// Modules (py/objmodule.cpp). A built-in module's globals are a constant dict
// whose first entry is __name__.
struct qv_obj_module_t {
    qv_obj_base_t base;
    qv_obj_dict_t *globals;
};
#define QV_DEFINE_CONST_MODULE(module_name, globals_dict) \
    const qv_obj_module_t module_name = {{&qv_type_module}, (qv_obj_dict_t *)&(globals_dict)}

// The nameless singletons Ellipsis and NotImplemented.
struct qv_obj_singleton_t {
    qv_obj_base_t base;
    qstr name;
};

// staticmethod / classmethod wrappers (py/objtype.cpp).
struct qv_obj_static_class_method_t {
    qv_obj_base_t base;
    qv_obj_t fun;
};
#define QV_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_obj) \
    const qv_obj_static_class_method_t obj_name = {{&qv_type_staticmethod}, QV_ROM_PTR(fun_obj)}
#define QV_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    const qv_obj_static_class_method_t obj_name = {{&qv_type_classmethod}, QV_ROM_PTR(fun_obj)}

// Properties (py/objproperty.cpp): getter, setter, deleter, each None when absent.
struct qv_obj_property_t {
    qv_obj_base_t base;
    qv_obj_t proxy[3];
};
#define QV_PROPERTY_GETTER(obj_name, getter_obj) \
    const qv_obj_property_t obj_name = {{&qv_type_property}, {QV_ROM_PTR(getter_obj), QV_ROM_NONE, QV_ROM_NONE}}
#define QV_PROPERTY_GETSET(obj_name, getter_obj, setter_obj)                                                 \
    const qv_obj_property_t obj_name = {                                                                     \
        {&qv_type_property}, {QV_ROM_PTR(getter_obj), QV_ROM_PTR(setter_obj), QV_ROM_NONE}}

// Instances of classes created at run time (py/objtype.cpp): object.__new__
// allocates one; callable() asks whether the class defines __call__.
struct qv_obj_instance_t;
qv_obj_instance_t *qv_obj_new_instance(const qv_obj_type_t *cls, const qv_obj_type_t **native_base);
bool qv_obj_instance_is_callable(qv_obj_t self_in);
// object is classinfo or derives from it (object must be a type, else false).
bool qv_obj_is_subclass_fast(qv_obj_t object, qv_obj_t classinfo);

// The head of every container iterator (py/objpolyiter.cpp); the rest of the
// record belongs to the container.
struct qv_obj_polymorph_iter_t {
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
};

// ---- built-in types ------------------------------------------------------------------------

extern const qv_obj_type_t qv_type_type;
extern const qv_obj_type_t qv_type_object;
extern const qv_obj_type_t qv_type_NoneType;
extern const qv_obj_type_t qv_type_bool;
extern const qv_obj_type_t qv_type_int;
extern const qv_obj_type_t qv_type_str;
extern const qv_obj_type_t qv_type_bytes;
extern const qv_obj_type_t qv_type_bytearray;
extern const qv_obj_type_t qv_type_memoryview;
extern const qv_obj_type_t qv_type_array;
extern const qv_obj_type_t qv_type_float;
extern const qv_obj_type_t qv_type_complex;
extern const qv_obj_type_t qv_type_tuple;
extern const qv_obj_type_t qv_type_list;
extern const qv_obj_type_t qv_type_dict;
extern const qv_obj_type_t qv_type_ordereddict;
extern const qv_obj_type_t qv_type_set;
extern const qv_obj_type_t qv_type_frozenset;
extern const qv_obj_type_t qv_type_range;
extern const qv_obj_type_t qv_type_slice;
extern const qv_obj_type_t qv_type_module;
extern const qv_obj_type_t qv_type_fun_builtin_0;
extern const qv_obj_type_t qv_type_fun_builtin_1;
extern const qv_obj_type_t qv_type_fun_builtin_2;
extern const qv_obj_type_t qv_type_fun_builtin_3;
extern const qv_obj_type_t qv_type_fun_builtin_var;
extern const qv_obj_type_t qv_type_staticmethod;
extern const qv_obj_type_t qv_type_classmethod;
extern const qv_obj_type_t qv_type_property;
extern const qv_obj_type_t qv_type_polymorph_iter;
extern const qv_obj_type_t qv_type_singleton;

// The singletons.
extern const qv_obj_singleton_t qv_const_ellipsis_obj;
extern const qv_obj_singleton_t qv_const_notimplemented_obj;
#define qv_const_ellipsis (QV_OBJ_FROM_PTR(&qv_const_ellipsis_obj))
#define qv_const_notimplemented (QV_OBJ_FROM_PTR(&qv_const_notimplemented_obj))

// ---- type tests ----------------------------------------------------------------------------

// The type of any word, tested in the order of the form table at the top.
inline const qv_obj_type_t *qv_obj_get_type(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        return &qv_type_int;
    }
    if (qv_obj_is_obj(o)) {
        return ((const qv_obj_base_t *)o)->type;
    }
    if (qv_obj_is_float(o)) {
        return &qv_type_float;
    }
    // A qstr (bit 3 clear) or an immediate (bit 3 set; bit 4 tells None from bool).
    static const qv_obj_type_t *const qstr_or_immediate[4] = {&qv_type_str, &qv_type_NoneType, &qv_type_str,
                                                              &qv_type_bool};
    return qstr_or_immediate[(o >> 3) & 3];
}

// An object "of type t": a pointer whose header's type is exactly t.
inline bool qv_obj_is_type(qv_obj_t o, const qv_obj_type_t *t) {
    return qv_obj_is_obj(o) && ((const qv_obj_base_t *)o)->type == t;
}
// A qstr word or a str object.
inline bool qv_obj_is_str(qv_obj_t o) {
    return qv_obj_is_qstr(o) || qv_obj_is_type(o, &qv_type_str);
}
// A small integer or an int object (bools excluded).
inline bool qv_obj_is_int(qv_obj_t o) {
    return qv_obj_is_small_int(o) || qv_obj_is_type(o, &qv_type_int);
}
inline bool qv_obj_is_bool(qv_obj_t o) {
    return o == qv_const_false || o == qv_const_true;
}

// ---- allocation of objects -------------------------------------------------------------------

// A zeroed, scanned block whose first word is set to type; raises MemoryError.
void *qv_obj_malloc_helper(size_t num_bytes, const qv_obj_type_t *type);
// The same, marked so that the collector calls __del__ before freeing it.
void *qv_obj_malloc_with_finaliser_helper(size_t num_bytes, const qv_obj_type_t *type);
#define qv_obj_malloc(struct_type, obj_type) ((struct_type *)qv_obj_malloc_helper(sizeof(struct_type), (obj_type)))
#define qv_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)qv_obj_malloc_with_finaliser_helper(sizeof(struct_type), (obj_type)))
// A record with num trailing elements of var_type (a flexible array member).
#define qv_obj_malloc_var(struct_type, var_type, num, obj_type) \
    ((struct_type *)qv_obj_malloc_helper(qv_var_size_checked(sizeof(struct_type), sizeof(var_type), (num)), (obj_type)))

// ---- generic operations (py/obj.cpp, py/proto.cpp) ------------------------------------------

const char *qv_obj_get_type_str(qv_obj_t o);
qstr qv_obj_get_type_qstr(qv_obj_t o);

void qv_obj_print_helper(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind);
void qv_obj_print(qv_obj_t o, qv_print_kind_t kind); // to sys.stdout
void qv_obj_print_exception(const qv_print_t *print, qv_obj_t exc);
void qv_obj_print_exception_with_limit(const qv_print_t *print, qv_obj_t exc, qv_int_t limit);

bool qv_obj_is_callable(qv_obj_t o);
bool qv_obj_is_true(qv_obj_t o);
// op is QV_BINARY_OP_EQUAL or QV_BINARY_OP_NOT_EQUAL; the result is True/False
// or whatever a type's equality returned.
qv_obj_t qv_obj_equal_not_equal(qv_binary_op_t op, qv_obj_t o1, qv_obj_t o2);
bool qv_obj_equal(qv_obj_t o1, qv_obj_t o2);
qv_obj_t qv_obj_id(qv_obj_t o);

bool qv_obj_get_int_maybe(qv_obj_t o, qv_int_t *value);
qv_int_t qv_obj_get_int(qv_obj_t o);
qv_int_t qv_obj_get_int_truncated(qv_obj_t o);
// o as an integer object (a small int or an int), or null: ints, bools and
// whatever converts to an integer (an int subclass's instance, __int__ or
// __index__), as the printing and conversion paths take them. Never a float.
qv_obj_t qv_obj_get_int_obj_maybe(qv_obj_t o);
bool qv_obj_get_float_maybe(qv_obj_t o, qv_float_t *value);
qv_float_t qv_obj_get_float(qv_obj_t o);
bool qv_obj_get_complex_maybe(qv_obj_t o, qv_float_t *real, qv_float_t *imag);
void qv_obj_get_complex(qv_obj_t o, qv_float_t *real, qv_float_t *imag);
void qv_obj_get_array(qv_obj_t o, size_t *len, qv_obj_t **items);
void qv_obj_get_array_fixed_n(qv_obj_t o, size_t len, qv_obj_t **items);
size_t qv_get_index(const qv_obj_type_t *type, size_t len, qv_obj_t index, bool is_slice);
// An index (any integer-like object) as a machine integer; one beyond the
// word is held at its edge, where it is out of range (or clamped, in a
// slice) all the same. TypeError naming type for anything else.
qv_int_t qv_get_index_value(const qv_obj_type_t *type, qv_obj_t index);
// The position of index value i in a sequence of len items (IndexError when
// out of range, or clamped in a slice). A mutable sequence converts its index
// first and reads its length after: an __index__ may change the sequence.
size_t qv_index_in_range(size_t len, qv_int_t i, bool is_slice);
qv_obj_t qv_obj_len_maybe(qv_obj_t o); // a small int, or QV_OBJ_NULL without a length
qv_obj_t qv_obj_len(qv_obj_t o);
qv_obj_t qv_obj_subscr(qv_obj_t base, qv_obj_t index, qv_obj_t value);
qv_obj_t qv_obj_generic_subscript_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf);
bool qv_get_buffer(qv_obj_t o, qv_buffer_info_t *bufinfo, qv_uint_t flags);
void qv_get_buffer_raise(qv_obj_t o, qv_buffer_info_t *bufinfo, qv_uint_t flags);
qv_obj_t qv_identity(qv_obj_t self);

// Protocols: a type's protocol slot points to a constant record whose first
// field is the qstr naming the protocol.
struct qv_proto_head_t {
    uint16_t name;
};
const void *qv_proto_get(qstr name, qv_obj_t o);
const void *qv_proto_get_or_throw(qstr name, qv_obj_t o);
