// The random module's Python face: arguments, ranges and their errors.
#include "py/runtime.h"

#include "shared-bindings/random/__init__.h"
#include "shared-module/random/__init__.h"

// The cast keeps the low 32 bits, so seeds that differ by a multiple of 2^32 start the same
// sequence.
static qv_obj_t random_seed(qv_obj_t seed) {
    shared_module_random_seed((uint32_t)qv_obj_get_int_truncated(seed));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

static qv_obj_t random_getrandbits(qv_obj_t k_in) {
    qv_int_t k = qv_obj_get_int(k_in);
    // A single 32-bit draw supplies the result, which is why 32 is the upper limit.
    if (k < 0 || k > 32) {
        qv_raise_msg(&qv_type_ValueError, nullptr);
    }
    // Answered before the draw, so asking for zero bits does not advance the generator.
    if (k == 0) {
        return QV_OBJ_NEW_SMALL_INT(0);
    }
    uint32_t bits = shared_module_random_getrandbits32();
    // Shifting a 32-bit value by 32 is undefined in C++, so k == 32 takes the draw whole.
    // Otherwise a mask keeps the low k bits: k = 3 gives (1 << 3) - 1 = 7, hence results 0 to 7.
    return qv_obj_new_int_from_uint(k == 32 ? bits : bits & ((1u << k) - 1));
}
static QV_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// start + step * r for a uniform r among the n values of the range (at most
// 2^32 of them: every 32-bit output is one).
static qv_obj_t draw(qv_int_t start, qv_int_t step, int64_t n) {
    // A count of 2^32 would become 0 in the uint32_t cast, so that case takes a raw 32-bit output
    // instead. Callers must have ruled out n <= 0 already.
    int64_t r = n > UINT32_MAX ? shared_module_random_getrandbits32() : shared_module_random_below((uint32_t)n);
    return qv_obj_new_int((qv_int_t)(start + step * r));
}

static qv_obj_t randrange(qv_int_t start, qv_int_t stop) {
    if (start >= stop) {
        qv_raise_ValueError(QV_ERROR_TEXT("empty range for randrange()"));
    }
    // The subtraction is widened to 64 bits first: from -2000000000 to 2000000000 the span is
    // 4000000000, more than a 32-bit signed int holds.
    return draw(start, 1, (int64_t)stop - start);
}

// One argument is the stop with start 0, two are start and stop. With three the step form below
// works out its own count.
static qv_obj_t random_randrange(size_t n_args, const qv_obj_t *args) {
    if (n_args < 3) {
        return n_args == 1 ? randrange(0, qv_obj_get_int(args[0]))
                           : randrange(qv_obj_get_int(args[0]), qv_obj_get_int(args[1]));
    }
    qv_int_t start = qv_obj_get_int(args[0]);
    qv_int_t stop = qv_obj_get_int(args[1]);
    qv_int_t step = qv_obj_get_int(args[2]);
    // Checked before the division below, which would otherwise divide by zero.
    if (step == 0) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q() step must not be %d"), QV_QSTR_randrange, (int)step);
    }
    // The count of values, rounded away from zero (division truncates).
    int64_t span = (int64_t)stop - start;
    // For 0, 10, 3 this is (10 + 2) / 3 = 4, the values 0, 3, 6 and 9. For 10, 0, -3 it is (-10 -
    // 3 + 1) / -3 = 4, the values 10, 7, 4 and 1.
    int64_t n = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    // Catches equal ends, where the count is 0, and a step pointing away from stop: 0, 5, -1 gives
    // 5 / -1 = -5.
    if (n <= 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("empty range for randrange()"));
    }
    return draw(start, step, n);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

// Both ends are included, hence the + 1 in the count: 1 and 6 give n = 6. Equal ends are allowed
// and give n = 1, so the result is that value.
static qv_obj_t random_randint(qv_obj_t a_in, qv_obj_t b_in) {
    qv_int_t a = qv_obj_get_int(a_in);
    qv_int_t b = qv_obj_get_int(b_in);
    if (b < a) {
        qv_raise_msg(&qv_type_ValueError, nullptr);
    }
    return draw(a, 1, (int64_t)b - a + 1);
}
static QV_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

// Works through the generic length and subscript operations rather than on a particular type, so
// the object needs both, with integer indexes from 0. The sentinel asks the subscript call to load
// an item, not store or delete one.
static qv_obj_t random_choice(qv_obj_t seq) {
    qv_int_t len = qv_obj_get_int(qv_obj_len(seq));
    // Rejected here so that the draw below is not asked for a number below 0.
    if (len == 0) {
        qv_raise_IndexError(QV_ERROR_TEXT("can't choose from an empty sequence"));
    }
    return qv_obj_subscr(seq, QV_OBJ_NEW_SMALL_INT(shared_module_random_below((uint32_t)len)), QV_OBJ_SENTINEL);
}
static QV_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static qv_obj_t random_random(void) {
    return qv_obj_new_float(shared_module_random_random());
}
static QV_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static qv_obj_t random_uniform(qv_obj_t a_in, qv_obj_t b_in) {
    qv_float_t a = qv_obj_get_float(a_in);
    qv_float_t b = qv_obj_get_float(b_in);
    // The ends need no order, since b - a may be negative: for 10 and 0 a draw of 0.25 gives 10 -
    // 2.5 = 7.5.
    return qv_obj_new_float(a + (b - a) * shared_module_random_random());
}
static QV_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const qv_rom_map_elem_t random_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_random)},
    {QV_ROM_QSTR(QV_QSTR_seed), QV_ROM_PTR(&random_seed_obj)},
    {QV_ROM_QSTR(QV_QSTR_getrandbits), QV_ROM_PTR(&random_getrandbits_obj)},
    {QV_ROM_QSTR(QV_QSTR_randrange), QV_ROM_PTR(&random_randrange_obj)},
    {QV_ROM_QSTR(QV_QSTR_randint), QV_ROM_PTR(&random_randint_obj)},
    {QV_ROM_QSTR(QV_QSTR_choice), QV_ROM_PTR(&random_choice_obj)},
    {QV_ROM_QSTR(QV_QSTR_random), QV_ROM_PTR(&random_random_obj)},
    {QV_ROM_QSTR(QV_QSTR_uniform), QV_ROM_PTR(&random_uniform_obj)},
};
static QV_DEFINE_CONST_DICT(random_globals, random_globals_table);
QV_DEFINE_CONST_MODULE(random_module, random_globals);
