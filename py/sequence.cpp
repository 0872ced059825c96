// Helpers shared by the sequence types (see py/sequence.h).
#include <string.h>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// Resolves slices into ranges a plain loop can walk, repeats raw item bytes, and compares,
// searches and counts runs of objects. Slicing takes two calls in order:
// qv_seq_get_fast_slice_indexes fills a qv_bound_slice_t, then qv_seq_extract_slice walks it
// without checking bounds again. Both comparisons go through seq_cmp_prepare, which leaves only
// ==, > and >= to handle, and end in seq_cmp_tail when the common items are equal. No state is
// kept between calls.
bool qv_seq_get_fast_slice_indexes(size_t len, qv_obj_t slice, qv_bound_slice_t *indexes) {
    qv_obj_slice_indices(slice, len, indexes);
    if (indexes->step < 0) {
        // Walk down while >= stop.
        indexes->stop += 1;
        // For [1:3:-1] on five items, start is 1 and stop has just become 4; stop is then set to
        // 2, so the walk while i >= stop never begins.
        if (indexes->start < indexes->stop) {
            indexes->stop = indexes->start + 1; // empty
        }
    } else if (indexes->start > indexes->stop) {
        indexes->stop = indexes->start; // empty, insertion point at start
    }
    return indexes->step == 1;
}

qv_obj_t qv_seq_extract_slice(const qv_obj_t *items, const qv_bound_slice_t *indexes) {
    qv_obj_t result = qv_obj_new_list(0, nullptr);
    const qv_int_t step = indexes->step;
    if (step > 0) {
        for (qv_int_t i = indexes->start; i < indexes->stop; i += step) {
            qv_obj_list_append(result, items[i]);
        }
    } else {
        // [4:1:-1] arrives as start 4, stop 2 and takes items 4, 3 and 2. A stop that had not been
        // raised by one would add item 1.
        for (qv_int_t i = indexes->start; i >= indexes->stop; i += step) {
            qv_obj_list_append(result, items[i]);
        }
    }
    return result;
}

size_t qv_seq_multiply_len(size_t item_size, size_t len) {
    int32_t product;
    // The operands are tested as well as the product: 0xFFFFFFFF by 0xFFFFFFFF reads as -1 * -1 =
    // 1, which does not overflow. 65536 by 32768 is 2^31, one too many, and raises.
    if (__builtin_mul_overflow((int32_t)item_size, (int32_t)len, &product) || (int32_t)item_size < 0 ||
        (int32_t)len < 0) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("sequence too long"));
    }
    return (size_t)product;
}

// The byte counts are not checked for overflow here, so the caller must have sized dest for the
// full product beforehand. dest must not overlap items, since memcpy is used.
void qv_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    const size_t bytes = item_size * len;
    if (bytes == 0) {
        return;
    }
    if (times == 0) {
        return;
    }
    // One copy, then the filled part doubles, so [x] * n costs a few large
    // copies instead of n small ones.
    byte *out = (byte *)dest;
    memcpy(out, items, bytes);
    const size_t total = bytes * times;
    // With 3 bytes and 5 times, total is 15 and filled goes 3, 6, 12, 15; the last copy is cut to
    // the 3 bytes left.
    for (size_t filled = bytes; filled < total;) {
        size_t n = filled < total - filled ? filled : total - filled;
        memcpy(out + filled, out, n);
        filled += n;
    }
}

// Steps 1 and 2 of both comparisons: false when == is decided by the
// lengths alone; < and <= become > and >= by swapping the operands.
template <typename T>
static bool seq_cmp_prepare(qv_binary_op_t *op, const T **a, size_t *len1, const T **b, size_t *len2) {
    // Only == can be settled by length; the ordering operations still need the first difference.
    if (*op == QV_BINARY_OP_EQUAL && *len1 != *len2) {
        return false;
    }
    if (*op == QV_BINARY_OP_LESS || *op == QV_BINARY_OP_LESS_EQUAL) {
        const T *items = *a;
        *a = *b;
        *b = items;
        size_t len = *len1;
        *len1 = *len2;
        *len2 = len;
        *op = *op == QV_BINARY_OP_LESS ? QV_BINARY_OP_MORE : QV_BINARY_OP_MORE_EQUAL;
    }
    return true;
}

// Step 4: every common item was equal.
static bool seq_cmp_tail(qv_binary_op_t op, size_t len1, size_t len2) {
    // The longer sequence is the greater one. Unequal lengths cannot come with == here, as
    // seq_cmp_prepare has already answered that case.
    if (len1 != len2) {
        return len1 > len2;
    }
    return op != QV_BINARY_OP_MORE;
}

bool qv_seq_cmp_bytes(qv_binary_op_t op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    if (!seq_cmp_prepare(&op, &data1, &len1, &data2, &len2)) {
        return false;
    }
    size_t common = len1 < len2 ? len1 : len2;
    // memcmp is skipped for an empty prefix because its pointers must be valid even for zero
    // bytes.
    int order = common == 0 ? 0 : memcmp(data1, data2, common);
    if (order != 0) {
        return op != QV_BINARY_OP_EQUAL && order > 0;
    }
    return seq_cmp_tail(op, len1, len2);
}

bool qv_seq_cmp_objs(qv_binary_op_t op, const qv_obj_t *items1, size_t len1, const qv_obj_t *items2, size_t len2) {
    // Items that are sequences compare through here again, as deep as the
    // data nests.
    qv_cstack_check();
    if (!seq_cmp_prepare(&op, &items1, &len1, &items2, &len2)) {
        return false;
    }
    size_t common = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < common; ++i) {
        if (qv_obj_equal(items1[i], items2[i])) {
            continue;
        }
        if (op == QV_BINARY_OP_EQUAL) {
            return false;
        }
        return qv_binary_op(op, items1[i], items2[i]) == qv_const_true;
    }
    return seq_cmp_tail(op, len1, len2);
}


qv_obj_t qv_seq_index_obj(const qv_obj_t *items, size_t len, size_t n_args, const qv_obj_t *args) {
    size_t start = 0;
    size_t stop = len;
    if (n_args >= 3) {
        // The slice rule: negative counts from the end, then clamped to [0, len].
        start = qv_get_index(&qv_type_tuple, len, args[2], true);
        if (n_args >= 4) {
            stop = qv_get_index(&qv_type_tuple, len, args[3], true);
        }
    }
    // A start at or past stop skips the loop and ends in the ValueError below. The index returned
    // is relative to the whole sequence, not to start.
    for (size_t i = start; i < stop; ++i) {
        if (qv_obj_equal(items[i], args[1])) {
            return QV_OBJ_NEW_SMALL_INT(i);
        }
    }
    qv_raise_ValueError(QV_ERROR_TEXT("object not in sequence"));
}

qv_obj_t qv_seq_count_obj(const qv_obj_t *items, size_t len, qv_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; ++i) {
        if (qv_obj_equal(items[i], value)) {
            count += 1;
        }
    }
    return QV_OBJ_NEW_SMALL_INT(count);
}
