// array.array, bytearray and memoryview (see py/objarray.h).
#include <string.h>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"

// An array grows by this many elements when append finds no spare one.
#define ARRAY_GROW_ELEMENTS (8)

// Which case applies decides how the field free is read: in an array or bytearray it counts spare
// elements after len, in a memoryview it is the offset, in elements, of the view's start from
// items. Code that takes free for spare room must therefore rule out views first.
static bool is_memoryview(qv_obj_t o) {
    return qv_obj_get_type(o) == &qv_type_memoryview;
}

// A view keeps its writable flag in the same byte as its element code, so the flag has to be
// masked off before the code is used for a size lookup, a load or a store.
static char element_code(const qv_obj_array_t *o) {
    return (char)(o->typecode & ~QV_OBJ_ARRAY_TYPECODE_FLAG_RW);
}

// Size in bytes of one element under the '@' (native) layout. Lengths and offsets in these objects
// count elements, so they are multiplied by this before any memcpy or memmove.
static size_t element_size(const qv_obj_array_t *o) {
    return qv_binary_get_size('@', element_code(o), nullptr);
}

// The first element of the array or view.
static byte *first_element(const qv_obj_array_t *o) {
    byte *items = (byte *)o->items;
    // The offset counts elements, so it is scaled to bytes: a view with free 3 over two-byte
    // elements starts 6 bytes into items. For the other types free is spare room and must not be
    // added.
    return o->base.type == &qv_type_memoryview ? items + o->free * element_size(o) : items;
}

// Finds the native array behind self_in, which may itself be one of the three types or an instance
// of a class derived from one. The types are tried in turn and the first match ends the search, so
// one set of methods can serve all three.
static qv_obj_array_t *array_native(qv_obj_t self_in) {
    static const qv_obj_type_t *const array_types[] = {&qv_type_array, &qv_type_bytearray, &qv_type_memoryview};
    qv_obj_t native = QV_OBJ_NULL;
    for (const qv_obj_type_t *t : array_types) {
        native = qv_obj_cast_to_native_base(self_in, t);
        if (native != QV_OBJ_NULL) {
            break;
        }
    }
    // Runs before the pointer is used, so that an instance whose native part has not been set up
    // is not read as an array.
    qv_obj_assert_native_inited(native);
    return (qv_obj_array_t *)QV_OBJ_TO_PTR(native);
}

// Allocates an array of exactly n elements with no spare room. The elements are not written here,
// so the caller has to fill them or, as array_from_initializer does, reset len to 0 and count them
// as free.
static qv_obj_array_t *array_new(const qv_obj_type_t *type, char typecode, size_t n) {
    size_t size = qv_binary_get_size('@', typecode, nullptr);
    qv_obj_array_t *o = qv_obj_malloc(qv_obj_array_t, type);
    o->typecode = (byte)typecode;
    o->free = 0;
    o->len = n;
    // At least one byte, so that items is never null (copies of zero bytes).
    o->items = m_malloc_without_collect(n == 0 ? 1 : qv_mul_size_checked(size, n));
    return o;
}

// Copies n bytes from items into new storage; a null items asks for n zero bytes instead.
qv_obj_t qv_obj_new_bytearray(size_t n, const void *items) {
    qv_obj_array_t *o = array_new(&qv_type_bytearray, QV_BINARY_BYTEARRAY_CODE, n);
    if (items != nullptr) {
        memcpy(o->items, items, n);
    } else {
        memset(o->items, 0, n);
    }
    return QV_OBJ_FROM_PTR(o);
}

// Wraps the caller's memory without copying it, so that memory has to stay valid as long as the
// bytearray uses it. With free at 0, the first append goes through array_reserve.
qv_obj_t qv_obj_new_bytearray_by_ref(size_t n, void *items) {
    qv_obj_array_t *o = qv_obj_malloc(qv_obj_array_t, &qv_type_bytearray);
    o->typecode = QV_BINARY_BYTEARRAY_CODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return QV_OBJ_FROM_PTR(o);
}

// Makes a view over borrowed storage, starting at offset 0 and read-only unless typecode already
// carries the writable flag. Callers that need an offset or the flag set them on the result.
qv_obj_t qv_obj_new_memoryview(char typecode, size_t n, void *items) {
    qv_obj_array_t *o = qv_obj_malloc(qv_obj_array_t, &qv_type_memoryview);
    o->typecode = (byte)typecode;
    o->free = 0;
    o->len = n;
    o->items = items;
    return QV_OBJ_FROM_PTR(o);
}

// Makes room for at least extra more elements. Storage that must move is
// copied; the old block stays for any view still pointing at it.
static void array_reserve(qv_obj_array_t *o, size_t extra) {
    if (o->free >= extra) {
        return;
    }
    size_t size = element_size(o);
    size_t new_alloc = o->len + extra;
    // The difference is the spare count that will be stored in free. The same limit applies to a
    // memoryview's offset, which is kept in that field too.
    if (new_alloc - o->len > 0xFFFFFF) {
        qv_raise_msg(&qv_type_OverflowError, QV_ERROR_TEXT("array too large"));
    }
    size_t new_bytes = qv_mul_size_checked(size, new_alloc);
    // A null result means the block could not be resized where it is. The old block is still
    // intact then, which the copy below depends on.
    void *grown = m_realloc_maybe(o->items, new_bytes, false);
    if (grown == nullptr) {
        grown = m_malloc_without_collect(new_bytes);
        memcpy(grown, o->items, o->len * size);
    }
    // Clears everything past the live elements, whichever way the block was obtained.
    memset((byte *)grown + o->len * size, 0, (new_alloc - o->len) * size);
    o->items = grown;
    o->free = new_alloc - o->len;
}

// ---- construction ---------------------------------------------------------------------

static void array_extend_from(qv_obj_array_t *o, qv_obj_t iterable);

// Builds an array from bytes, a bytearray or another iterable. The first two are taken as the raw
// memory of the elements, so 8 bytes give 4 two-byte elements and 7 bytes raise ValueError.
// Anything else goes through array_extend_from.
static qv_obj_t array_from_initializer(const qv_obj_type_t *type, char typecode, qv_obj_t init) {
    size_t size = qv_binary_get_size('@', typecode, nullptr);
    qv_buffer_info_t bufinfo;
    bool raw = (qv_obj_is_type(init, &qv_type_bytes) || qv_obj_is_type(init, &qv_type_bytearray)) &&
               qv_get_buffer(init, &bufinfo, QV_BUFFER_READ);
    if (raw) {
        if (bufinfo.len % size != 0) {
            qv_raise_ValueError(QV_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        qv_obj_array_t *o = array_new(type, typecode, bufinfo.len / size);
        memcpy(o->items, bufinfo.buf, bufinfo.len);
        return QV_OBJ_FROM_PTR(o);
    }
    // An object without a length, such as a generator, gives a hint of 0, and the array then grows
    // in steps as items arrive.
    qv_obj_t len_in = qv_obj_len_maybe(init);
    size_t hint = len_in == QV_OBJ_NULL ? 0 : (size_t)QV_OBJ_SMALL_INT_VALUE(len_in);
    qv_obj_array_t *o = array_new(type, typecode, hint);
    // Turns the allocated elements into spare room so that extending fills them without another
    // allocation. For a list of 3 items, free goes from 3 to 0 while len goes from 0 to 3.
    o->free = hint;
    o->len = 0;
    array_extend_from(o, init);
    return QV_OBJ_FROM_PTR(o);
}

static qv_obj_t array_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 2, false));
    size_t len;
    const char *code = qv_obj_str_get_data(qv_arg_validate_type(args[0], &qv_type_str, QV_QSTR_typecode), &len);
    // These codes are refused before the element size is looked up or any storage is allocated.
    if (len != 1 || code[0] == 'x' || code[0] == 'e') {
        qv_raise_ValueError(QV_ERROR_TEXT("bad typecode"));
    }
    if (n_args == 1) {
        return QV_OBJ_FROM_PTR(array_new(type, code[0], 0));
    }
    return array_from_initializer(type, code[0], args[1]);
}

// The order of the tests matters: an int is a count of zero bytes, a str needs an encoding
// argument, an object with a buffer is copied byte for byte, and whatever is left is iterated with
// each item stored as one element.
static qv_obj_t bytearray_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return QV_OBJ_FROM_PTR(array_new(type, QV_BINARY_BYTEARRAY_CODE, 0));
    }
    if (qv_obj_is_int(args[0])) {
        // The further arguments are accepted by the signature check only for the sake of the
        // string form, so a count has to stand alone.
        if (n_args > 1) {
            qv_raise_TypeError(QV_ERROR_TEXT("wrong number of arguments"));
        }
        qv_int_t n = qv_obj_get_int(args[0]);
        // Has to be tested while n is signed; cast to size_t, a negative count would become a huge
        // length.
        if (n < 0) {
            qv_raise_ValueError(QV_ERROR_TEXT("negative count"));
        }
        qv_obj_array_t *o = array_new(type, QV_BINARY_BYTEARRAY_CODE, (size_t)n);
        memset(o->items, 0, (size_t)n);
        return QV_OBJ_FROM_PTR(o);
    }
    if (qv_obj_is_str(args[0])) {
        // Only the presence of the encoding is checked. The string's stored bytes are copied as
        // they are, whatever encoding is named.
        if (n_args < 2) {
            qv_raise_TypeError(QV_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = qv_obj_str_get_data(args[0], &len);
        qv_obj_array_t *o = array_new(type, QV_BINARY_BYTEARRAY_CODE, len);
        memcpy(o->items, data, len);
        return QV_OBJ_FROM_PTR(o);
    }
    qv_buffer_info_t bufinfo;
    // The length is in bytes, so an array of 3 two-byte elements becomes a bytearray of 6.
    if (qv_get_buffer(args[0], &bufinfo, QV_BUFFER_READ)) {
        qv_obj_array_t *o = array_new(type, QV_BINARY_BYTEARRAY_CODE, bufinfo.len);
        memcpy(o->items, bufinfo.buf, bufinfo.len);
        return QV_OBJ_FROM_PTR(o);
    }
    return array_from_initializer(type, QV_BINARY_BYTEARRAY_CODE, args[0]);
}

// The view shares the storage of its argument instead of copying it. Its length is the buffer's
// byte length divided by the element size.
static qv_obj_t memoryview_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    qv_buffer_info_t bufinfo;
    qv_get_buffer_raise(args[0], &bufinfo, QV_BUFFER_READ);
    char code = (char)bufinfo.typecode;
    size_t size = qv_binary_get_size('@', code, nullptr);
    qv_obj_array_t *o = (qv_obj_array_t *)QV_OBJ_TO_PTR(qv_obj_new_memoryview(code, bufinfo.len / size, bufinfo.buf));
    if (is_memoryview(args[0])) {
        // A view of a view shares the storage and keeps the offset.
        qv_obj_array_t *other = array_native(args[0]);
        // The buffer pointer already includes the other view's offset. Both items and free are
        // replaced together, since keeping the adjusted pointer with a non-zero free would apply
        // the offset twice. Copying typecode carries the writable flag over.
        o->items = other->items;
        o->free = other->free;
        o->typecode = other->typecode;
        return QV_OBJ_FROM_PTR(o);
    }
    qv_buffer_info_t writable;
    // Asking for a writable buffer is the test for whether the view may write; the buffer
    // information it returns is not used.
    if (qv_get_buffer(args[0], &writable, QV_BUFFER_WRITE)) {
        o->typecode |= QV_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return QV_OBJ_FROM_PTR(o);
}

// ---- printing, operators ------------------------------------------------------------

static void array_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_obj_array_t *o = array_native(self_in);
    char code = element_code(o);
    if (code == QV_BINARY_BYTEARRAY_CODE) {
        qv_print_str(print, "bytearray(b");
        qv_str_print_quoted(print, (const byte *)o->items, o->len, true);
        qv_print_str(print, ")");
        return;
    }
    qv_printf(print, "array('%c'", code);
    if (o->len > 0) {
        qv_print_str(print, ", [");
        for (size_t i = 0; i < o->len; ++i) {
            if (i > 0) {
                qv_print_str(print, ", ");
            }
            qv_obj_print_helper(print, qv_binary_get_val_array(code, o->items, i), PRINT_REPR);
        }
        qv_print_str(print, "]");
    }
    qv_print_str(print, ")");
}

// Both results come from len, the live elements, so spare room never shows. A null result reports
// an unsupported operator.
static qv_obj_t array_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    qv_obj_array_t *o = array_native(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(o->len != 0);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(o->len);
        default:
            return QV_OBJ_NULL;
    }
}

// The element code for comparisons: case-folded, bytearray as "b".
static char folded_code(char code) {
    if (code == QV_BINARY_BYTEARRAY_CODE) {
        return 'b';
    }
    return code >= 'A' && code <= 'Z' ? (char)(code + ('a' - 'A')) : code;
}

// Upper-case codes stand for the unsigned element types, and bytearray elements count as unsigned
// too.
static bool is_unsigned_code(char code) {
    return code == QV_BINARY_BYTEARRAY_CODE || (code >= 'A' && code <= 'Z');
}

static qv_obj_t array_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    qv_obj_array_t *lhs = array_native(lhs_in);
    switch (op) {
        case QV_BINARY_OP_ADD: {
            if (is_memoryview(lhs_in)) {
                return QV_OBJ_NULL;
            }
            qv_buffer_info_t rhs;
            if (!qv_get_buffer(rhs_in, &rhs, QV_BUFFER_READ)) {
                return QV_OBJ_NULL;
            }
            // The right operand is taken as raw bytes that must fill whole elements: 3 two-byte
            // elements plus 4 bytes give 3 + 4 / 2 = 5 elements.
            size_t size = element_size(lhs);
            if (rhs.len % size != 0) {
                qv_raise_ValueError(QV_ERROR_TEXT("bytes length not a multiple of item size"));
            }
            qv_obj_array_t *result = array_new(lhs->base.type, element_code(lhs), lhs->len + rhs.len / size);
            memcpy(result->items, lhs->items, lhs->len * size);
            memcpy((byte *)result->items + lhs->len * size, rhs.buf, rhs.len);
            return QV_OBJ_FROM_PTR(result);
        }
        case QV_BINARY_OP_INPLACE_ADD:
            if (is_memoryview(lhs_in)) {
                return QV_OBJ_NULL;
            }
            array_extend_from(lhs, rhs_in);
            // Returns the operand itself, not the native array, so that an instance of a derived
            // class keeps its identity.
            return lhs_in;
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY: {
            if (is_memoryview(lhs_in) || !qv_obj_is_small_int(rhs_in)) {
                return QV_OBJ_NULL;
            }
            qv_int_t times = QV_OBJ_SMALL_INT_VALUE(rhs_in);
            // A negative factor gives an empty result, as for other Python sequences.
            if (times < 0) {
                times = 0;
            }
            size_t size = element_size(lhs);
            size_t n = qv_seq_multiply_len(lhs->len, (size_t)times);
            qv_obj_array_t *result = array_new(lhs->base.type, element_code(lhs), n);
            // The whole content is passed as a single item of size * len bytes and repeated, so
            // the element type plays no part in the copying.
            qv_seq_multiply(lhs->items, size * lhs->len, 1, (size_t)times, result->items);
            if (op == QV_BINARY_OP_INPLACE_MULTIPLY) {
                // The array takes over the result's storage, which has exactly n elements and
                // hence no spare room. Views made earlier go on pointing at the old block.
                lhs->items = result->items;
                lhs->len = n;
                lhs->free = 0;
                return lhs_in;
            }
            return QV_OBJ_FROM_PTR(result);
        }
        case QV_BINARY_OP_CONTAINS: {
            if (element_code(lhs) != QV_BINARY_BYTEARRAY_CODE || is_memoryview(lhs_in)) {
                return qv_const_false;
            }
            if (qv_obj_is_int(rhs_in) || qv_obj_is_float(rhs_in)) {
                qv_raise_NotImplementedError(QV_ERROR_TEXT("only bytes-like operands are supported"));
            }
            qv_buffer_info_t needle;
            if (!qv_get_buffer(rhs_in, &needle, QV_BUFFER_READ)) {
                return qv_const_false;
            }
            // An empty sequence is contained in every bytearray, even an empty one.
            if (needle.len == 0) {
                return qv_const_true;
            }
            const byte *hay = (const byte *)lhs->items;
            // The bound is written as a sum because subtracting would wrap for a needle longer
            // than the array. With needle length 5 and array length 3, 0 + 5 <= 3 fails at once.
            for (size_t i = 0; i + needle.len <= lhs->len; ++i) {
                if (memcmp(hay + i, needle.buf, needle.len) == 0) {
                    return qv_const_true;
                }
            }
            return qv_const_false;
        }
        case QV_BINARY_OP_EQUAL:
        case QV_BINARY_OP_LESS:
        case QV_BINARY_OP_LESS_EQUAL:
        case QV_BINARY_OP_MORE:
        case QV_BINARY_OP_MORE_EQUAL: {
            qv_buffer_info_t rhs;
            if (!qv_get_buffer(rhs_in, &rhs, QV_BUFFER_READ)) {
                return qv_const_false;
            }
            char lcode = element_code(lhs);
            char rcode = (char)(rhs.typecode & ~QV_OBJ_ARRAY_TYPECODE_FLAG_RW);
            // Comparison works on raw bytes, so cases where bytes and values disagree are refused.
            // Floats are out because 0.0 and -0.0 are equal but stored differently. Ordering needs
            // unsigned codes on both sides, since a signed -1 is stored as 0xFF and would sort
            // above 1.
            if (folded_code(lcode) != folded_code(rcode) || folded_code(lcode) == 'f' || folded_code(lcode) == 'd' ||
                (op != QV_BINARY_OP_EQUAL && !(is_unsigned_code(lcode) && is_unsigned_code(rcode)))) {
                qv_raise_NotImplementedError(QV_ERROR_TEXT("comparison of these array types"));
            }
            size_t size = element_size(lhs);
            // Starts from first_element so that a view is compared from its offset, with both
            // lengths given in bytes.
            return qv_obj_new_bool(qv_seq_cmp_bytes(op, first_element(lhs), lhs->len * size,
                                                    (const byte *)rhs.buf, rhs.len));
        }
        default:
            return QV_OBJ_NULL;
    }
}

// ---- append, extend ---------------------------------------------------------------------

static void array_append_value(qv_obj_array_t *o, qv_obj_t item) {
    if (o->free == 0) {
        array_reserve(o, ARRAY_GROW_ELEMENTS);
    }
    qv_binary_set_val_array(element_code(o), o->items, o->len, item);
    ++o->len;
    --o->free;
}

// Appends either a buffer's memory in one copy or an iterable's items one at a time. A str is kept
// out of the buffer path and is iterated. If iteration raises part way, the items already appended
// stay.
static void array_extend_from(qv_obj_array_t *o, qv_obj_t iterable) {
    qv_buffer_info_t bufinfo;
    if (!qv_obj_is_str(iterable) && qv_get_buffer(iterable, &bufinfo, QV_BUFFER_READ)) {
        size_t size = element_size(o);
        size_t n = bufinfo.len / size;
        // The source may be this array itself: copy it before growing.
        byte *src = (byte *)bufinfo.buf;
        if (src == o->items) {
            // The extra byte keeps the request above zero when there is nothing to copy.
            src = (byte *)m_malloc_without_collect(n * size + 1);
            memcpy(src, bufinfo.buf, n * size);
        }
        array_reserve(o, n);
        memcpy((byte *)o->items + o->len * size, src, n * size);
        o->len += n;
        o->free -= n;
        return;
    }
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(iterable, &iter_buf);
    qv_obj_t item;
    // Each append reads free, len and items afresh, so the iterator may run code that changes the
    // array between two items.
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        array_append_value(o, item);
    }
}

static qv_obj_t array_append(qv_obj_t self_in, qv_obj_t item) {
    array_append_value(array_native(self_in), item);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_obj_array_append_obj, array_append);

static qv_obj_t array_extend(qv_obj_t self_in, qv_obj_t iterable) {
    array_extend_from(array_native(self_in), iterable);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_obj_array_extend_obj, array_extend);

// ---- subscripts ---------------------------------------------------------------------

static qv_obj_t slice_assign(qv_obj_t self_in, qv_obj_array_t *o, const qv_bound_slice_t *slice, qv_obj_t value) {
    size_t size = element_size(o);
    const byte *src;
    size_t src_len; // elements
    qv_buffer_info_t bufinfo;
    if (value == QV_OBJ_NULL) {
        src = nullptr;
        src_len = 0;
    } else if (qv_obj_get_type(value) == &qv_type_array || qv_obj_get_type(value) == &qv_type_bytearray ||
               qv_obj_get_type(value) == &qv_type_memoryview) {
        qv_obj_array_t *other = array_native(value);
        // Only the element sizes are compared, as the elements are moved as raw bytes without
        // conversion.
        if (element_size(other) != size) {
            qv_raise_ValueError(QV_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        src = first_element(other);
        src_len = other->len;
    } else if (qv_obj_is_type(value, &qv_type_bytes) && size == 1) {
        qv_get_buffer_raise(value, &bufinfo, QV_BUFFER_READ);
        src = (const byte *)bufinfo.buf;
        src_len = bufinfo.len;
    } else {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t old_len = (size_t)(slice->stop - slice->start);
    byte *dest = first_element(o);
    if (is_memoryview(self_in)) {
        // A view's length is fixed: nothing can be deleted from it.
        if (!(o->typecode & QV_OBJ_ARRAY_TYPECODE_FLAG_RW) || value == QV_OBJ_NULL) {
            return QV_OBJ_NULL;
        }
        if (src_len != old_len) {
            qv_raise_ValueError(QV_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        if (src_len != 0) {
            // memmove is needed because the source may be a view of the same storage, as when one
            // part of a view is assigned to another. dest already includes the view's offset.
            memmove(dest + slice->start * size, src, src_len * size);
        }
        return qv_const_none;
    }
    // The source may overlap the array: take a copy first.
    byte *copy = nullptr;
    if (src_len > 0) {
        copy = (byte *)m_malloc_without_collect(src_len * size);
        memcpy(copy, src, src_len * size);
    }
    // Growth comes before any element is moved. Replacing elements 2 to 4 of 10 by 5 new ones
    // needs 5 - 3 = 2 more, and since the block may have moved, dest is fetched again.
    if (src_len > old_len) {
        array_reserve(o, src_len - old_len);
        dest = (byte *)o->items;
    }
    // len still has its old value here. In the example of 10 elements with 2 to 4 replaced by 5,
    // the tail is 10 - 5 = 5 elements and moves from index 5 to 7. It has to move before the new
    // elements are written, or they would overwrite its start.
    size_t tail = o->len - (size_t)slice->stop;
    if (tail != 0) { // an empty array may have no storage at all
        memmove(dest + (slice->start + src_len) * size, dest + slice->stop * size, tail * size);
    }
    if (src_len > 0) {
        memcpy(dest + slice->start * size, copy, src_len * size);
        m_free(copy);
    }
    size_t new_len = o->len - old_len + src_len;
    // After shrinking, the vacated elements at the end are cleared: deleting elements 2 to 4 of 10
    // leaves 7 and zeroes indexes 7 to 9.
    if (src_len < old_len) {
        memset(dest + new_len * size, 0, (old_len - src_len) * size);
    }
    // Keeps free + len, the capacity, constant, so it must come before len is updated. The sum is
    // taken first so that the unsigned arithmetic doesn't dip below zero when the array grows.
    o->free = o->free + o->len - new_len;
    o->len = new_len;
    return qv_const_none;
}

// Serves loads, stores and deletes: value is the sentinel for a load, null for a delete and
// otherwise the object to store. Slices may be deleted from arrays, single elements may not.
static qv_obj_t array_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    qv_obj_array_t *o = array_native(self_in);
    char code = element_code(o);
    if (qv_obj_is_type(index, &qv_type_slice)) {
        qv_bound_slice_t slice;
        index = qv_obj_slice_as_ints(index); // before the length is read
        if (!qv_seq_get_fast_slice_indexes(o->len, index, &slice)) {
            qv_raise_NotImplementedError(QV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // A slice that ends before it starts becomes empty at its start, so assigning to [5:2]
        // inserts at index 5 and the unsigned lengths worked out later can't wrap.
        if (slice.stop < slice.start) {
            slice.stop = slice.start;
        }
        if (value != QV_OBJ_SENTINEL) {
            return slice_assign(self_in, o, &slice, value);
        }
        size_t n = (size_t)(slice.stop - slice.start);
        if (is_memoryview(self_in)) {
            // Slicing a view copies nothing; it only moves the offset. A view at offset 4 sliced
            // with [2:5] gives a view of 3 elements at offset 6 over the same items.
            size_t offset = o->free + (size_t)slice.start;
            if (offset > 0xFFFFFF) {
                qv_raise_msg(&qv_type_OverflowError, QV_ERROR_TEXT("memoryview offset too large"));
            }
            qv_obj_array_t *view = (qv_obj_array_t *)QV_OBJ_TO_PTR(qv_obj_new_memoryview(code, n, o->items));
            // code has had the flag removed, so the full typecode is copied to keep a writable
            // view's slice writable.
            view->typecode = o->typecode;
            view->free = offset;
            return QV_OBJ_FROM_PTR(view);
        }
        size_t size = element_size(o);
        // o is the native object, so a slice of a derived-class instance backed by a plain array
        // or bytearray takes that plain type.
        qv_obj_array_t *result = array_new(o->base.type == &qv_type_bytearray || o->base.type == &qv_type_array
                                               ? o->base.type
                                               : qv_obj_get_type(self_in),
                                           code, n);
        memcpy(result->items, (byte *)o->items + slice.start * size, n * size);
        return QV_OBJ_FROM_PTR(result);
    }
    if (value == QV_OBJ_NULL) {
        return QV_OBJ_NULL; // deleting an element is not supported
    }
    qv_int_t position = qv_get_index_value(qv_obj_get_type(self_in), index); // may change the array
    // The length is read after the index conversion, and the check uses the view's own length
    // before the offset is added. In a view of 3 elements at offset 4, index 2 reads element 6 of
    // items.
    size_t i = qv_index_in_range(o->len, position, false);
    size_t offset = is_memoryview(self_in) ? o->free : 0;
    if (value == QV_OBJ_SENTINEL) {
        return qv_binary_get_val_array(code, o->items, offset + i);
    }
    if (is_memoryview(self_in) && !(o->typecode & QV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return QV_OBJ_NULL;
    }
    qv_binary_set_val_array(code, o->items, offset + i, value);
    return qv_const_none;
}

// Returns 0 on success and 1 when write access is asked of a read-only view. The buffer points
// straight into the storage, so a holder that lets the array grow may be left with the old block.
// len is in bytes, and the typecode is given without the writable flag.
static qv_int_t array_get_buffer(qv_obj_t self_in, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    qv_obj_array_t *o = array_native(self_in);
    if ((flags & QV_BUFFER_WRITE) && is_memoryview(self_in) && !(o->typecode & QV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    bufinfo->buf = first_element(o);
    bufinfo->len = o->len * element_size(o);
    bufinfo->typecode = element_code(o);
    return 0;
}

// ---- iteration ------------------------------------------------------------------------

// Four words, so that it fits the caller's iteration buffer.
struct array_it_t {
    // The base comes first so that the struct can be handled as an object. The array is referenced
    // rather than copied, and offset stays 0 unless it is a view.
    qv_obj_base_t base;
    qv_obj_array_t *array;
    size_t offset;
    size_t cur;
};

static qv_obj_t array_it_iternext(qv_obj_t self_in) {
    array_it_t *self = QV_OBJ_TO_PTR(self_in);
    // Length and storage are read anew at each step, so elements appended during a loop are
    // visited too and a shrinking array ends it early.
    if (self->cur >= self->array->len) {
        return QV_OBJ_NULL;
    }
    return qv_binary_get_val_array(element_code(self->array), self->array->items, self->offset + self->cur++);
}

static QV_DEFINE_CONST_OBJ_TYPE(array_it_type, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter,
                                array_it_iternext);

static qv_obj_t array_getiter(qv_obj_t self_in, qv_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(array_it_t) <= sizeof(qv_obj_iter_buf_t));
    qv_obj_array_t *o = array_native(self_in);
    // The iterator is built inside the caller's buffer without a heap allocation, so it lives only
    // as long as that buffer. The assertion above stops the build if the struct outgrows it.
    array_it_t *it = (array_it_t *)iter_buf;
    it->base.type = &array_it_type;
    it->array = o;
    it->offset = is_memoryview(self_in) ? o->free : 0;
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}

// ---- memoryview.cast -------------------------------------------------------------------

static qv_obj_t memoryview_cast(qv_obj_t self_in, qv_obj_t code_in) {
    qv_obj_array_t *o = array_native(self_in);
    size_t len;
    const char *code = qv_obj_str_get_data(qv_arg_validate_type(code_in, &qv_type_str, QV_QSTR_format), &len);
    if (len != 1) {
        qv_raise_ValueError(QV_ERROR_TEXT("bad typecode"));
    }
    size_t old_size = element_size(o);
    size_t new_size = qv_binary_get_size('@', code[0], nullptr);
    size_t bytes = o->len * old_size;
    size_t offset_bytes = o->free * old_size;
    // The offset has to divide evenly as well, since it is stored in units of the new element. A
    // view starting 1 byte in can't be cast to a two-byte type even if its length fits.
    if (bytes % new_size != 0 || offset_bytes % new_size != 0) {
        qv_raise_TypeError(QV_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    qv_obj_array_t *view = (qv_obj_array_t *)QV_OBJ_TO_PTR(qv_obj_new_memoryview(code[0], bytes / new_size, o->items));
    // Casting keeps the access rights: a view that was read-only stays so.
    view->typecode |= o->typecode & QV_OBJ_ARRAY_TYPECODE_FLAG_RW;
    view->free = offset_bytes / new_size;
    return QV_OBJ_FROM_PTR(view);
}
static QV_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

// append and extend are left out on purpose of the layout: they would take a view's offset in free
// for spare room.
static const qv_rom_map_elem_t memoryview_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_cast), QV_ROM_PTR(&memoryview_cast_obj)},
    {QV_ROM_QSTR(QV_QSTR_hex), QV_ROM_PTR(&qv_obj_bytes_hex_as_str_obj)},
};
static QV_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_table);

// ---- the types ------------------------------------------------------------------------

QV_DEFINE_CONST_OBJ_TYPE(qv_type_array, QV_QSTR_array, QV_TYPE_FLAG_NONE, make_new, array_make_new, print,
                         array_print, unary_op, array_unary_op, binary_op, array_binary_op, subscr, array_subscr,
                         iter, array_getiter, buffer, array_get_buffer, locals_dict, &qv_obj_array_locals_dict);

// The three types share their operator, subscript, iterator and buffer functions, which is why
// those functions test for views themselves. A change to one of them affects all three types.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_bytearray, QV_QSTR_bytearray, QV_TYPE_FLAG_EQ_ANY_TYPE | QV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, bytearray_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, iter, array_getiter, buffer, array_get_buffer,
                         locals_dict, &qv_obj_bytearray_locals_dict);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_memoryview, QV_QSTR_memoryview, QV_TYPE_FLAG_EQ_ANY_TYPE | QV_TYPE_FLAG_STACK_SLICE_OK,
                         make_new, memoryview_make_new, unary_op, array_unary_op, binary_op, array_binary_op, subscr,
                         array_subscr, iter, array_getiter, buffer, array_get_buffer, locals_dict,
                         &memoryview_locals_dict);

// The array module.
static const qv_rom_map_elem_t array_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_array)},
    {QV_ROM_QSTR(QV_QSTR_array), QV_ROM_PTR(&qv_type_array)},
};
static QV_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);
// Only the array type is exported here, along with the module's name; bytearray and memoryview are
// not among its globals.
QV_DEFINE_CONST_MODULE(qv_module_array, array_module_globals);
