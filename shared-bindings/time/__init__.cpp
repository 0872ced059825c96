/*
 * Gives programs elapsed time, sleeping and calendar conversion on a board that has tick counters
 * but no source of the current date. The calendar part works on seconds since 1970: localtime
 * turns a count into a struct_time and mktime turns one back, and both refuse anything before the
 * year 2000. Asking for the present time, through time() or localtime() without a value, raises an
 * error. The struct_time type is a hand-laid constant whose instances are plain nine-item tuples,
 * built in one place for both its constructor and localtime. Sleeping goes through a delay
 * function that lies outside the private namespace.
 */
#include "shared-bindings/time/__init__.h"

#include <cmath>

#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

// The first second this board's calendar gives: 2000-01-01 00:00:00.
constexpr uint32_t FIRST_SECOND = 946684800;
// The list of names, the tuple size and the length checks all hang on this count, so it cannot
// change without them.
constexpr size_t STRUCT_TIME_FIELDS = 9;

// Declared ahead because the constant type below needs this function's address, while the function
// needs the type to allocate its result.
qv_obj_t struct_time_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args);

// A constant named-tuple type: the layout of qv_obj_namedtuple_type_t with
// its nine names.
struct struct_time_type_t {
    // Must stay the first member: struct_time_type() casts the whole record to a plain type
    // pointer, and the slots must follow directly.
    qv_obj_empty_type_t base;
    const void *slots[8];
    size_t n_fields;
    qstr fields[STRUCT_TIME_FIELDS];
};

// The slot numbers count from 1. The fourth is 3, so unary_op is slots[2], qv_obj_tuple_unary_op;
// parent is 8, so it is slots[7], the tuple type. Adding or removing a slot means renumbering
// those that follow it.
const struct_time_type_t struct_time_type_obj = {
    {{&qv_type_type}, QV_TYPE_FLAG_EQ_ANY_TYPE, QV_QSTR_struct_time,
     // make_new, print, call, unary_op, binary_op, attr, subscr, iter,
     // buffer, protocol, parent, locals_dict: positions in slots, 0 = none
     1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0},
    {(const void *)struct_time_make_new, (const void *)namedtuple_print, (const void *)qv_obj_tuple_unary_op,
     (const void *)qv_obj_tuple_binary_op, (const void *)namedtuple_attr, (const void *)qv_obj_tuple_subscr,
     (const void *)qv_obj_tuple_getiter, (const void *)&qv_type_tuple},
    STRUCT_TIME_FIELDS,
    {QV_QSTR_tm_year, QV_QSTR_tm_mon, QV_QSTR_tm_mday, QV_QSTR_tm_hour, QV_QSTR_tm_min, QV_QSTR_tm_sec,
     QV_QSTR_tm_wday, QV_QSTR_tm_yday, QV_QSTR_tm_isdst},
};

const qv_obj_type_t *struct_time_type() {
    return reinterpret_cast<const qv_obj_type_t *>(&struct_time_type_obj);
}

// The length is always nine, but only n items are written, so n has to be STRUCT_TIME_FIELDS:
// fewer would leave items unset and more would run past the allocation. Both callers pass exactly
// nine.
qv_obj_t new_struct_time(size_t n, const qv_obj_t *items) {
    qv_obj_tuple_t *tuple = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, STRUCT_TIME_FIELDS, struct_time_type());
    tuple->len = STRUCT_TIME_FIELDS;
    for (size_t i = 0; i < n; i++) {
        tuple->items[i] = items[i];
    }
    return QV_OBJ_FROM_PTR(tuple);
}

qv_obj_t struct_time_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    // Exactly one positional argument and no keywords: the nine values come as one sequence.
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    // Any sequence: range, a generator, another struct_time.
    qv_obj_t seq = qv_obj_is_type(args[0], &qv_type_tuple) || qv_obj_is_type(args[0], &qv_type_list)
                       ? args[0]
                       : qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_tuple), args[0]);
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(seq, &len, &items);
    // Checked before anything is allocated, which is what lets new_struct_time copy without a
    // check of its own.
    qv_arg_validate_length(qv_int_t(len), STRUCT_TIME_FIELDS, QV_QSTR_value);
    return new_struct_time(len, items);
}

qv_obj_t time_monotonic(void) {
    // Converted to float before dividing, so the fraction survives: 1500 ms gives 1.5. A float's
    // steps widen as the count grows, while monotonic_ns stays an integer.
    return qv_obj_new_float(qv_float_t(supervisor_ticks_ms64()) / 1000.0f);
}
QV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

qv_obj_t time_sleep(qv_obj_t seconds_o) {
    // Adding 0.5 before the later truncation rounds to the nearest millisecond: 0.0007 s becomes
    // 1.2 and then 1 ms. The limits below are applied while the value is still a float, because
    // converting one that is out of range to an integer is undefined.
    qv_float_t ms = qv_obj_get_float(seconds_o) * 1000.0f + 0.5f;
    // Longer than about 24 days is as good as for ever; NaN counts as 0.
    qv_int_t whole = ms >= 2147483647.0f ? 2147483647 : ms < -1.0f ? -1 : qv_int_t(ms == ms ? ms : 0.0f);
    // For -2 s the clamp above gives -1, which raises here, before the cast to uint32_t could make
    // it a very long delay.
    qv_arg_validate_int_min(whole, 0, QV_QSTR_seconds);
    common_hal_time_delay_ms(uint32_t(whole));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// Marked noreturn, so time_time needs no return statement and time_localtime can go on knowing
// that it has an argument.
[[noreturn]] void raise_no_time_source() {
    qv_raise_RuntimeError(QV_ERROR_TEXT("No time source available"));
}

qv_obj_t time_time(void) {
    raise_no_time_source();
}
QV_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

qv_obj_t time_localtime(size_t n_args, const qv_obj_t *args) {
    if (n_args == 0 || args[0] == qv_const_none) {
        raise_no_time_source();
    }
    qv_obj_t secs = args[0];
    if (qv_obj_is_float(secs)) {
        // Drops the fraction toward zero and gives an int, so floats and ints share the checks
        // below.
        secs = qv_obj_new_int_from_float(std::trunc(qv_obj_get_float(secs)));
    }
    if (!qv_obj_is_int(secs)) {
        qv_raise_TypeError_int_conversion(secs);
    }
    uint8_t bytes[4];
    uint32_t seconds = 0;
    // The sign is tested first because the four bytes are read as an unsigned number. 4294967295
    // still fits and 4294967296 does not.
    bool fits = qv_obj_int_sign(secs) >= 0 && qv_obj_int_to_bytes_impl(secs, false, false, 4, bytes);
    if (fits) {
        // Puts the number together from the lowest byte up, whatever the board's own byte order.
        // Each byte is widened first, so a high top byte is not shifted into the sign bit of an
        // int.
        seconds = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    // Beyond the unsigned 32-bit count the calendar would wrap round.
    if (!fits || seconds < FIRST_SECOND) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    // Follows the order of the type's field names. The last item, tm_isdst, is -1, which in Python
    // means that daylight saving is not known.
    qv_obj_t items[STRUCT_TIME_FIELDS] = {
        QV_OBJ_NEW_SMALL_INT(tm.tm_year), QV_OBJ_NEW_SMALL_INT(tm.tm_mon),  QV_OBJ_NEW_SMALL_INT(tm.tm_mday),
        QV_OBJ_NEW_SMALL_INT(tm.tm_hour), QV_OBJ_NEW_SMALL_INT(tm.tm_min),  QV_OBJ_NEW_SMALL_INT(tm.tm_sec),
        QV_OBJ_NEW_SMALL_INT(tm.tm_wday), QV_OBJ_NEW_SMALL_INT(tm.tm_yday), QV_OBJ_NEW_SMALL_INT(-1),
    };
    return new_struct_time(STRUCT_TIME_FIELDS, items);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

qv_obj_t time_mktime(qv_obj_t t) {
    // The tuple test matches the exact type only, so struct_time needs a test of its own. For
    // anything else, a list included, the validation raises a TypeError that names the argument.
    if (!qv_obj_is_type(t, &qv_type_tuple) && qv_obj_get_type(t) != struct_time_type()) {
        qv_arg_validate_type(t, &qv_type_tuple, QV_QSTR_value);
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                int(STRUCT_TIME_FIELDS), int(len));
    }
    // Tested before the conversion, so mktime starts at the same year as localtime does.
    qv_int_t year = qv_obj_get_int(items[0]);
    if (year < 2000) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("%q out of range"), QV_QSTR_tm_year);
    }
    // Only the first six fields count. The weekday, the day of the year and the daylight saving
    // flag must be present but are not read.
    uint32_t seconds = timeutils_mktime_1970(int32_t(year), int32_t(qv_obj_get_int(items[1])),
                                             int32_t(qv_obj_get_int(items[2])), int32_t(qv_obj_get_int(items[3])),
                                             int32_t(qv_obj_get_int(items[4])), int32_t(qv_obj_get_int(items[5])));
    // The unsigned constructor keeps counts above 2147483647, reached in 2038, from coming out
    // negative.
    return qv_obj_new_int_from_uint(seconds);
}
QV_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

// t ticks of 1/1024 s and s sub-ticks of 1/32768 s, in nanoseconds.
qv_obj_t time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // A tick is 976562.5 ns, so the half is added as ticks / 2: 3 ticks give 2929686 + 1 =
    // 2929687. A sub-tick is about 30517.6 ns, rounded up to 30518. There are 32 to a tick, and 31
    // of them make 946058 ns, less than a full tick, so the sum does not step back when the tick
    // advances.
    uint64_t ns = ticks * 976562 + ticks / 2 + uint64_t(subticks) * 30518;
    // Needs the 64-bit constructor: the count passes 32 bits after about 4.3 seconds.
    return qv_obj_new_int_from_ull(ns);
}
QV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

const qv_rom_map_elem_t time_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_time)},
    {QV_ROM_QSTR(QV_QSTR_monotonic), QV_ROM_PTR(&time_monotonic_obj)},
    {QV_ROM_QSTR(QV_QSTR_sleep), QV_ROM_PTR(&time_sleep_obj)},
    {QV_ROM_QSTR(QV_QSTR_struct_time), QV_ROM_PTR(&struct_time_type_obj)},
    {QV_ROM_QSTR(QV_QSTR_localtime), QV_ROM_PTR(&time_localtime_obj)},
    {QV_ROM_QSTR(QV_QSTR_mktime), QV_ROM_PTR(&time_mktime_obj)},
    {QV_ROM_QSTR(QV_QSTR_time), QV_ROM_PTR(&time_time_obj)},
    {QV_ROM_QSTR(QV_QSTR_monotonic_ns), QV_ROM_PTR(&time_monotonic_ns_obj)},
};
QV_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

} // namespace

QV_DEFINE_CONST_MODULE(time_module, time_module_globals);

// Outside the anonymous namespace, so it has external linkage. The delay is in milliseconds, and
// time_sleep passes at most 2147483647.
void common_hal_time_delay_ms(uint32_t delay) {
    qv_hal_delay_ms(delay);
}
