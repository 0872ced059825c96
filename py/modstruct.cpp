// The struct module: values packed into bytes by format strings.
//
// A format is an optional byte order ("@" native sizes and alignment, the
// default; "<" little endian; ">" or "!" big endian) and items: an optional
// decimal count and a type code. "Ns" is one bytes value of N bytes, "x" a
// pad byte without a value, any other code with a count N is N values.
#include <string.h>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Packs values into bytes and unpacks them again, driven by a format string that is parsed afresh
// on each walk. calc_size_items walks the format first to get the byte size and value count; the
// pack and unpack loops then walk it again and index arguments, tuple slots and bytes without
// checks of their own. Callers must therefore compare the value count or the buffer length with
// that first result before they start a loop. The walks have to agree on how each code moves the
// position, so a change to one belongs in the others too.
struct format_t {
    const char *p;
    const char *end;
    char order;
};

// Only the first character can set the order, and an empty format keeps '@'. The cursor points
// into the str's own text, not into a copy.
static format_t format_start(qv_obj_t fmt_in) {
    size_t len;
    const char *fmt = qv_obj_str_get_data(qv_arg_validate_type(fmt_in, &qv_type_str, QV_QSTR_format), &len);
    format_t f = {fmt, fmt + len, '@'};
    if (f.p < f.end) {
        switch (*f.p) {
            case '@':
            case '<':
            case '>':
                f.order = *f.p++;
                break;
            case '!':
                // Stored as '>', so later code meets just three orders.
                f.order = '>';
                ++f.p;
                break;
            default:
                break;
        }
    }
    return f;
}

// Every size and count comes from the format, which comes from outside: each
// sum and product is checked, and a packed size must fit a small integer.
[[noreturn]] static void raise_too_long() {
    qv_raise_msg(&qv_type_OverflowError, QV_ERROR_TEXT("struct size too long"));
}

// The bound is the small-integer maximum, not the size_t one, which lets struct_calcsize box the
// result directly.
static size_t add_checked(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum) || sum > (size_t)QV_SMALL_INT_MAX) {
        raise_too_long();
    }
    return sum;
}

// The next item: its count and code; false at the end.
static bool format_next(format_t *f, size_t *count, char *code) {
    // Spaces are skipped only before an item; one between a count and its code is read as the
    // code.
    while (f->p < f->end && *f->p == ' ') {
        ++f->p;
    }
    if (f->p >= f->end) {
        return false;
    }
    size_t n = 0;
    // Tells "0s" (count 0) from "s" (count 1), as n is 0 in both.
    bool have_count = false;
    while (f->p < f->end && *f->p >= '0' && *f->p <= '9') {
        // For "12", n goes 0, 1, then 1 * 10 + 2 = 12.
        if (__builtin_mul_overflow(n, (size_t)10, &n) || __builtin_add_overflow(n, (size_t)(*f->p++ - '0'), &n)) {
            raise_too_long();
        }
        have_count = true;
    }
    // A count with no code after it, such as "12", ends up here.
    if (f->p >= f->end) {
        qv_raise_ValueError(QV_ERROR_TEXT("bad typecode"));
    }
    *code = *f->p++;
    *count = have_count ? n : 1;
    return true;
}

// The size of the packed data and the number of values it holds.
static size_t calc_size_items(qv_obj_t fmt_in, size_t *n_values) {
    format_t f = format_start(fmt_in);
    size_t size = 0;
    size_t values = 0;
    size_t count;
    char code;
    while (format_next(&f, &count, &code)) {
        // Bytes need no alignment, and the item is one value whatever its count: "0s" adds no
        // bytes but still takes one argument.
        if (code == 's') {
            size = add_checked(size, count);
            ++values;
            continue;
        }
        size_t align;
        size_t item = qv_binary_get_size(f.order, code, &align);
        // A zero count adds no alignment padding either, which matches the pack and unpack loops,
        // whose bodies then never run.
        if (count == 0) {
            continue;
        }
        // Each item's size is a multiple of its alignment, so once the first
        // is aligned the rest follow it without gaps.
        size = add_checked(size, align - 1) / align * align;
        size_t items;
        // The product could wrap to a small number that add_checked would accept, so it is checked
        // on its own.
        if (__builtin_mul_overflow(item, count, &items)) {
            raise_too_long();
        }
        size = add_checked(size, items);
        if (code != 'x') {
            values = add_checked(values, count);
        }
    }
    *n_values = values;
    return size;
}

static qv_obj_t struct_calcsize(qv_obj_t fmt_in) {
    size_t n_values;
    return QV_OBJ_NEW_SMALL_INT(calc_size_items(fmt_in, &n_values));
}
static QV_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// Expects base to have room for calc_size_items bytes, already zeroed, and args to hold exactly
// the counted number of values.
static void pack_into_buffer(qv_obj_t fmt_in, byte *base, size_t n_args, const qv_obj_t *args) {
    format_t f = format_start(fmt_in);
    byte *p = base;
    size_t count;
    char code;
    size_t arg = 0;
    while (format_next(&f, &count, &code)) {
        if (code == 's') {
            qv_buffer_info_t bufinfo;
            qv_get_buffer_raise(args[arg++], &bufinfo, QV_BUFFER_READ);
            // Under "5s", b"ab" copies 2 bytes and leaves 3 zeros, while a 7-byte value is cut to
            // 5.
            memcpy(p, bufinfo.buf, bufinfo.len < count ? bufinfo.len : count);
            p += count; // the rest stays zero
            continue;
        }
        if (code == 'x') {
            memset(p, 0, count); // counted by calc_size_items: it fits the buffer
            p += count;
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            // The start is passed along with p because alignment is counted from the start of the
            // packed data, as in calc_size_items, not from the memory address.
            qv_binary_set_val(f.order, code, args[arg++], base, &p);
        }
    }
    (void)n_args;
}

// Runs before any output is written, so a wrong number of values leaves the target untouched.
static void check_value_count(qv_obj_t fmt_in, size_t n_given, size_t *size) {
    size_t n_values;
    *size = calc_size_items(fmt_in, &n_values);
    if (n_values != n_given) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q: expected %d, got %d"), (qstr)QV_QSTR_values, (int)n_values,
                                 (int)n_given);
    }
}

static qv_obj_t struct_pack(size_t n_args, const qv_obj_t *args) {
    size_t size;
    check_value_count(args[0], n_args - 1, &size);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    // Short "s" values rely on this, since the packing loop does not write their remaining bytes.
    memset(vstr.buf, 0, size);
    pack_into_buffer(args[0], (byte *)vstr.buf, n_args - 1, args + 1);
    return qv_obj_new_bytes_from_vstr(&vstr);
}
// The minimum of 1 argument keeps n_args - 1 from wrapping below zero.
static QV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// A buffer offset: negative counts from the end; the data must fit.
static size_t resolve_offset(qv_int_t offset, size_t buf_len, size_t needed) {
    if (offset < 0) {
        offset += (qv_int_t)buf_len;
    }
    // With 10 bytes, offset -4 becomes 6 and leaves room for 4, while -12 becomes -2 and raises.
    // The test against buf_len must come before the subtraction, which would otherwise wrap. An
    // offset equal to buf_len passes only when nothing is needed.
    if (offset < 0 || (size_t)offset > buf_len || buf_len - (size_t)offset < needed) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("buffer too small"));
    }
    return (size_t)offset;
}

static qv_obj_t struct_pack_into(size_t n_args, const qv_obj_t *args) {
    size_t size;
    check_value_count(args[0], n_args - 3, &size);
    qv_buffer_info_t bufinfo;
    qv_get_buffer_raise(args[1], &bufinfo, QV_BUFFER_WRITE);
    size_t offset = resolve_offset(qv_obj_get_int(args[2]), bufinfo.len, size);
    byte *base = (byte *)bufinfo.buf + offset;
    // Clears just the packed range; bytes of the buffer outside it keep their contents.
    memset(base, 0, size);
    pack_into_buffer(args[0], base, n_args - 3, args + 3);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// Does not know the length of data: the caller must have made sure that the format's full size is
// readable there.
static qv_obj_t unpack_buffer(qv_obj_t fmt_in, const byte *data) {
    size_t n_values;
    calc_size_items(fmt_in, &n_values);
    // Sized by the same count that the loop below produces, so each slot is filled by the time the
    // tuple is returned.
    qv_obj_t tuple = qv_obj_new_tuple(n_values, nullptr);
    qv_obj_t *items;
    size_t len;
    qv_obj_tuple_get(tuple, &len, &items);
    format_t f = format_start(fmt_in);
    byte *base = (byte *)data;
    byte *p = base;
    size_t count;
    char code;
    size_t out = 0;
    while (format_next(&f, &count, &code)) {
        if (code == 's') {
            items[out++] = qv_obj_new_bytes(p, count);
            p += count;
            continue;
        }
        if (code == 'x') {
            p += count;
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            items[out++] = qv_binary_get_val(f.order, code, base, &p);
        }
    }
    return tuple;
}

static qv_obj_t struct_unpack(qv_obj_t fmt_in, qv_obj_t data_in) {
    size_t n_values;
    size_t size = calc_size_items(fmt_in, &n_values);
    qv_buffer_info_t bufinfo;
    qv_get_buffer_raise(data_in, &bufinfo, QV_BUFFER_READ);
    // The length must match exactly here, whereas unpack_from accepts surplus bytes.
    if (bufinfo.len != size) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("buffer size does not match the format"));
    }
    return unpack_buffer(fmt_in, (const byte *)bufinfo.buf);
}
static QV_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

static qv_obj_t struct_unpack_from(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    // These index vals, so their order must follow allowed_args.
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_format, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_offset, QV_ARG_INT, {.u_int = 0}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    size_t n_values;
    size_t size = calc_size_items(vals[ARG_format].u_obj, &n_values);
    qv_buffer_info_t bufinfo;
    qv_get_buffer_raise(vals[ARG_buffer].u_obj, &bufinfo, QV_BUFFER_READ);
    size_t offset = resolve_offset(vals[ARG_offset].u_int, bufinfo.len, size);
    return unpack_buffer(vals[ARG_format].u_obj, (const byte *)bufinfo.buf + offset);
}
// No positional minimum, because format and buffer may come as keywords; their REQUIRED flags
// demand them instead.
static QV_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const qv_rom_map_elem_t struct_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_struct)},
    {QV_ROM_QSTR(QV_QSTR_calcsize), QV_ROM_PTR(&struct_calcsize_obj)},
    {QV_ROM_QSTR(QV_QSTR_pack), QV_ROM_PTR(&struct_pack_obj)},
    {QV_ROM_QSTR(QV_QSTR_pack_into), QV_ROM_PTR(&struct_pack_into_obj)},
    {QV_ROM_QSTR(QV_QSTR_unpack), QV_ROM_PTR(&struct_unpack_obj)},
    {QV_ROM_QSTR(QV_QSTR_unpack_from), QV_ROM_PTR(&struct_unpack_from_obj)},
};
static QV_DEFINE_CONST_DICT(struct_globals, struct_globals_table);
QV_DEFINE_CONST_MODULE(qv_module_struct, struct_globals);
