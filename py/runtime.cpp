// The runtime operations: start-up, names, operators, calls, attributes,
// iteration, unpacking and the run-time side of import.
#include "py/runtime.h"

#include <string.h>

#include "py/objfun.h"
#include "py/objtype.h"

// ---- operation names -------------------------------------------------------

// The method name of every operation, for error messages and for the special
// methods of classes.
#define QV_OP_METHOD_ROW(name, method) method,
// Indexed by the operation number, so a row of the operation list must stand at the position of
// its own number. Entries are 16 bits wide because constant qstr numbers fit that width; the error
// messages below cast them back to qstr, since %q takes a full word.
const uint16_t qv_unary_op_method_name[QV_UNARY_OP_NUM_OPS] = {QV_UNARY_OPS(QV_OP_METHOD_ROW)};
const uint16_t qv_binary_op_method_name[QV_BINARY_OP_NUM_OPS] = {QV_BINARY_OPS(QV_OP_METHOD_ROW)};
#undef QV_OP_METHOD_ROW

// ---- start-up --------------------------------------------------------------

void qv_init() {
    // Order matters in this function: the scheduler is marked not ready first and ready last, and
    // the qstr pools are reset before the module dictionaries and lists are built.
    qv_sched_set_ready(false); // a Ctrl-C while the records below are made is held
    qstr_init();
    qv_map_watch_reset(); // a new heap: no class tables yet
    // State left by an earlier run is overwritten here, because an object from the old heap must
    // not be reached from the new one.
    QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
    QV_STATE_THREAD(stop_iteration_arg) = QV_OBJ_NULL;
    QV_STATE_THREAD(warnings_action) = WARNINGS_DEFAULT;
    // These two exception records sit in the VM state itself and are filled in here, so raising
    // one later does not first need an exception object from the heap.
    qv_obj_exception_initialize0(&QV_STATE_VM(qv_kbd_exception), &qv_type_KeyboardInterrupt);
    qv_obj_exception_initialize0(&QV_STATE_VM(qv_reload_exception), &qv_type_ReloadException);

    qv_obj_dict_init(&QV_STATE_VM(qv_loaded_modules_dict), 3);
    qv_obj_dict_init(&QV_STATE_VM(dict_main), 1);
    qv_obj_dict_store(QV_OBJ_FROM_PTR(&QV_STATE_VM(dict_main)), QV_OBJ_NEW_QSTR(QV_QSTR___name__),
                      QV_OBJ_NEW_QSTR(QV_QSTR___main__));
    // Top-level code has one namespace: locals and globals point to the same dictionary.
    // qv_load_name compares the two pointers and skips its locals lookup in this case.
    QV_STATE_THREAD(dict_locals) = &QV_STATE_VM(dict_main);
    QV_STATE_THREAD(dict_globals) = &QV_STATE_VM(dict_main);
    // Null means that no builtin has been replaced in this run; qv_load_global then takes the
    // builtin recorded in its cache entry without a second lookup.
    QV_STATE_VM(qv_module_builtins_override_dict) = nullptr;
    QV_STATE_VM(qv_optimise_value) = 0;
    for (size_t i = 0; i < QV_READLINE_HIST_SIZE; ++i) {
        QV_STATE_VM(readline_hist)[i] = nullptr;
    }

    qv_obj_t empty_path = QV_OBJ_NEW_QSTR(QV_QSTR_);
    QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH] = qv_obj_new_list(1, &empty_path);
    qv_obj_list_init(&QV_STATE_VM(qv_sys_argv_obj), 0);
    qv_sched_set_ready(true);
}

// Only stops the scheduler from delivering. The records made by qv_init are left as they are and
// are overwritten by the next qv_init.
void qv_deinit() {
    qv_sched_set_ready(false);
}

// ---- names -----------------------------------------------------------------

static qv_map_elem_t *dict_lookup(qv_obj_dict_t *dict, qstr q) {
    return qv_map_lookup_qstr(&dict->map, q);
}

// Looks in the locals, then the globals, then the builtins. The first step matters when the two
// dictionaries differ, as when qv_parse_compile_execute was given its own locals; otherwise the
// same dictionary would be searched twice.
qv_obj_t qv_load_name(qstr q) {
    if (QV_STATE_THREAD(dict_locals) != QV_STATE_THREAD(dict_globals)) {
        qv_map_elem_t *elem = dict_lookup(QV_STATE_THREAD(dict_locals), q);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return qv_load_global(q);
}

// A name of the builtins: assignments made at run time first, then the table.
static qv_map_elem_t *builtins_lookup(qstr q) {
    qv_obj_dict_t *override = QV_STATE_VM(qv_module_builtins_override_dict);
    if (override != nullptr) {
        qv_map_elem_t *elem = dict_lookup(override, q);
        if (elem != nullptr) {
            return elem;
        }
    }
    return const_cast<qv_map_elem_t *>(qv_map_lookup_const_qstr(&qv_module_builtins.globals->map, q));
}

// A small direct-mapped cache for global names: the name picks one entry, and a second name that
// falls on the same entry simply replaces it. An entry says either at which table slot of a
// namespace the name was found or that the namespace lacks it.
qv_global_name_entry_t qv_global_name_cache[1 << QV_GLOBAL_NAME_CACHE_BITS];

// A zeroed entry has a null map pointer, which matches no real namespace, so the next load of any
// name does a full lookup.
void qv_global_name_cache_clear() {
    memset(qv_global_name_cache, 0, sizeof(qv_global_name_cache));
}

// The element of q in a module namespace, or null with *entry_out the cache
// entry that records the absence.
static qv_map_elem_t *namespace_lookup(qv_obj_dict_t *dict, qstr q, qv_global_name_entry_t **entry_out) {
    qv_map_t *map = &dict->map;
    qv_global_name_entry_t *entry = qv_global_name_entry_of(q);
    *entry_out = entry;
    // Both the map and the name must match, because different modules and different names share
    // the entries.
    if (entry->map == map && entry->q == q) {
        if (entry->slot == QV_GLOBAL_NAME_ABSENT) {
            if (entry->version == qv_namespaces_version) {
                return nullptr;
            }
        } else if (entry->slot < map->alloc && map->table[entry->slot].key == QV_OBJ_NEW_QSTR(q)) {
            // The element is returned, not a stored value, so an assignment to an existing global
            // is seen at once without touching the cache. The bounds test before it guards against
            // a table that has become smaller since the slot was recorded.
            return &map->table[entry->slot];
        }
    }
    // Watched before the lookup: comparing against a key that is not a qstr
    // may run Python code, and a change it makes must bump the version this
    // entry is about to carry.
    qv_map_watch_namespace(map);
    // Read before the lookup as well. If the version is 7 here and the lookup causes a change that
    // moves it on, an absence recorded with 7 fails the comparison on the next load and is looked
    // up again.
    uint32_t version = qv_namespaces_version;
    qv_map_elem_t *elem = qv_map_lookup_qstr(map, q);
    // A hit stores the index in the table and leaves version and builtin unused. A miss stores the
    // version and also the constant builtin of that name, or null, so the next load of a name such
    // as `len` needs neither lookup.
    if (elem != nullptr) {
        *entry = {map, q, (size_t)(elem - map->table), 0, nullptr};
    } else {
        *entry = {map, q, QV_GLOBAL_NAME_ABSENT, version,
                  qv_map_lookup_const_qstr(&qv_module_builtins.globals->map, q)};
    }
    return elem;
}

qv_obj_t qv_load_global(qstr q) {
    qv_global_name_entry_t *entry;
    const qv_map_elem_t *elem = namespace_lookup(QV_STATE_THREAD(dict_globals), q, &entry);
    if (elem == nullptr) {
        // A null result from namespace_lookup means that entry now describes the absence of
        // exactly this name, so its builtin field is valid. That field covers the constant table
        // alone; once an override dictionary exists, the two-step lookup is needed.
        elem = QV_STATE_VM(qv_module_builtins_override_dict) == nullptr ? entry->builtin : builtins_lookup(q);
        if (elem == nullptr) {
            qv_raise_msg_varg(&qv_type_NameError, QV_ERROR_TEXT("name '%q' is not defined"), q);
        }
    }
    return elem->value;
}

// Finds the function that runs a class statement. A replacement stored in the builtins comes
// first; the globals are not consulted, and there is no NameError path because the built-in
// function is the fallback.
qv_obj_t qv_load_build_class() {
    qv_obj_dict_t *override = QV_STATE_VM(qv_module_builtins_override_dict);
    if (override != nullptr) {
        qv_map_elem_t *elem = dict_lookup(override, QV_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return QV_OBJ_FROM_PTR(&qv_builtin___build_class___obj);
}

// Binds in the current locals, which at module level are also the globals. qv_import_all relies on
// this to place the imported names in the importing namespace.
void qv_store_name(qstr q, qv_obj_t value) {
    qv_obj_dict_store(QV_OBJ_FROM_PTR(QV_STATE_THREAD(dict_locals)), QV_OBJ_NEW_QSTR(q), value);
}

void qv_store_global(qstr q, qv_obj_t value) {
    qv_obj_dict_store(QV_OBJ_FROM_PTR(QV_STATE_THREAD(dict_globals)), QV_OBJ_NEW_QSTR(q), value);
}

// `del x` of an unbound name is a NameError, as for a load.
static void delete_from(qv_obj_dict_t *dict, qstr q) {
    // Checked before the lookup, since the lookup below removes the entry as it finds it and a
    // constant table must not be written.
    qv_ensure_not_fixed(dict);
    qv_map_elem_t *elem = qv_map_lookup(&dict->map, QV_OBJ_NEW_QSTR(q), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        qv_raise_msg_varg(&qv_type_NameError, QV_ERROR_TEXT("name '%q' is not defined"), q);
    }
    // The removed element still lies in the table; clearing its value keeps a deleted variable
    // from holding its object alive.
    elem->value = QV_OBJ_NULL;
}

void qv_delete_name(qstr q) {
    delete_from(QV_STATE_THREAD(dict_locals), q);
}

void qv_delete_global(qstr q) {
    delete_from(QV_STATE_THREAD(dict_globals), q);
}

// ---- unary operations ------------------------------------------------------

[[noreturn]] static void raise_unsupported_unary(qv_unary_op_t op, qv_obj_t arg) {
    if (op == QV_UNARY_OP_HASH) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unhashable type: '%s'"), qv_obj_get_type_str(arg));
    }
    qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)qv_unary_op_method_name[op],
                            qv_obj_get_type_str(arg));
}

// Tries the cheap cases first: `not` for every type by truth value, then small integers, then
// hashes of strings, then the type's unary_op slot. A slot answers QV_OBJ_NULL for an operation it
// does not handle, and the last switch decides what that means.
qv_obj_t qv_unary_op(qv_unary_op_t op, qv_obj_t arg) {
    if (op == QV_UNARY_OP_NOT) {
        return qv_obj_new_bool(!qv_obj_is_true(arg));
    }
    if (qv_obj_is_small_int(arg)) {
        qv_int_t v = QV_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case QV_UNARY_OP_POSITIVE:
            case QV_UNARY_OP_HASH:
            case QV_UNARY_OP_INT_MAYBE:
                return arg;
            case QV_UNARY_OP_INVERT:
                // No range test is needed: ~v is -v - 1, which maps the small-integer range onto
                // itself, for example -2**30 to 2**30 - 1.
                return QV_OBJ_NEW_SMALL_INT(~v);
            case QV_UNARY_OP_BOOL:
                return qv_obj_new_bool(v != 0);
            case QV_UNARY_OP_ABS:
                if (v >= 0) {
                    return arg;
                }
                return qv_obj_new_int(-v); // -(-2**30) needs an int object
            case QV_UNARY_OP_NEGATIVE:
                // Goes through qv_obj_new_int for the same reason as ABS: the range has one more
                // negative value than positive ones.
                return qv_obj_new_int(-v);
            default:
                break;
        }
    }
    const qv_obj_type_t *type = qv_obj_get_type(arg);
    if (op == QV_UNARY_OP_HASH) {
        // An interned string and a str object with the same text must hash alike, or a dictionary
        // would miss one when given the other. Both routes therefore use the qstr hash function.
        if (qv_obj_is_qstr(arg)) {
            return QV_OBJ_NEW_SMALL_INT(qstr_hash(QV_OBJ_QSTR_VALUE(arg)));
        }
        // str and bytes share the string binary operation and the stored hash.
        if (QV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            QV_OBJ_TYPE_GET_SLOT(type, binary_op) == QV_OBJ_TYPE_GET_SLOT(&qv_type_str, binary_op)) {
            const qv_obj_str_t *s = QV_OBJ_TO_PTR(arg);
            // A computed hash is never 0, so 0 can stand for "not computed yet". The hash is then
            // worked out from the bytes, and it is not written back here.
            size_t h = qv_str_hash_of(s) != 0 ? qv_str_hash_of(s) : qstr_compute_hash(s->data, s->len);
            return QV_OBJ_NEW_SMALL_INT(h);
        }
        // Only a type with no unary_op slot gets the identity hash. A type that has the slot but
        // declines the operation falls through to the final switch and is reported as unhashable.
        if (!QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            // Identity hash: the word itself as a small integer.
            return QV_OBJ_NEW_SMALL_INT((qv_uint_t)arg);
        }
    }
    if (QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != QV_OBJ_NULL) {
            return result;
        }
    }
    // Nobody handled the operation. An object without its own truth test counts as true, and the
    // MAYBE conversions report "not convertible" with QV_OBJ_NULL, so their callers must test for
    // it; the rest raise TypeError.
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_const_true;
        case QV_UNARY_OP_INT_MAYBE:
        case QV_UNARY_OP_FLOAT_MAYBE:
        case QV_UNARY_OP_COMPLEX_MAYBE:
            return QV_OBJ_NULL;
        default:
            raise_unsupported_unary(op, arg);
    }
}

// ---- binary operations -----------------------------------------------------

// Floor division and modulo of small integers; both round toward minus
// infinity, so the remainder takes the sign of the divisor.
static inline qv_int_t small_int_floor_divide(qv_int_t num, qv_int_t denom) {
    if (num >= 0) {
        if (denom < 0) {
            num += -denom - 1;
        }
    } else {
        if (denom >= 0) {
            num += -denom + 1;
        }
    }
    return num / denom;
}

// The C++ remainder has the sign of the dividend; when it is not zero and its sign differs from
// the divisor's, one divisor is added. -7 % 2 starts as -1 and becomes 1; 7 % -2 starts as 1 and
// becomes -1. The divisor must not be 0.
static inline qv_int_t small_int_modulo(qv_int_t dividend, qv_int_t divisor) {
    qv_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

// A machine integer as a small integer when it fits, else an int object.
static inline qv_obj_t new_int(qv_int_t value) {
    return qv_small_int_fits(value) ? QV_OBJ_NEW_SMALL_INT(value) : qv_obj_new_int(value);
}

[[noreturn]] static void raise_unsupported_binary(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                            (qstr)qv_binary_op_method_name[op], qv_obj_get_type_qstr(lhs), qv_obj_get_type_qstr(rhs));
}

[[noreturn]] static void raise_not_exception_class() {
    qv_raise_TypeError(QV_ERROR_TEXT("catching classes that do not inherit from BaseException is not allowed"));
}

// Decides whether an except clause matches. The clause may name one exception class or a tuple of
// them. Tuple items are checked as they are reached, so a wrong item raises TypeError only if no
// earlier item matched; an empty tuple matches nothing, and a nested tuple is refused.
static bool exception_matches(qv_obj_t exc, qv_obj_t cls) {
    if (qv_obj_is_exception_type(cls)) {
        return qv_obj_exception_match(exc, (const qv_obj_type_t *)QV_OBJ_TO_PTR(cls));
    }
    if (qv_obj_is_type(cls, &qv_type_tuple)) {
        const qv_obj_tuple_t *tuple = QV_OBJ_TO_PTR(cls);
        for (size_t i = 0; i < tuple->len; ++i) {
            qv_obj_t item = tuple->items[i];
            if (!qv_obj_is_exception_type(item)) {
                raise_not_exception_class();
            }
            if (qv_obj_exception_match(exc, (const qv_obj_type_t *)QV_OBJ_TO_PTR(item))) {
                return true;
            }
        }
        return false;
    }
    raise_not_exception_class();
}

// This test and the two below rely on the operation numbers: each family must be contiguous, with
// OR first and POWER last, and in the same order in all three, so that a fixed distance leads from
// one family to the next.
static inline bool is_inplace_op(int op) {
    return op >= QV_BINARY_OP_INPLACE_OR && op <= QV_BINARY_OP_INPLACE_POWER;
}
static inline bool is_plain_op(int op) {
    return op >= QV_BINARY_OP_OR && op <= QV_BINARY_OP_POWER;
}
static inline bool is_reflected_op(int op) {
    return op >= QV_BINARY_OP_REVERSE_OR && op <= QV_BINARY_OP_REVERSE_POWER;
}

// The slots of the operand types, in-place falling back to plain, plain to
// reflected; then containment by iteration.
static qv_obj_t generic_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    int b = op;
    qv_obj_t x = lhs;
    qv_obj_t y = rhs;
    for (;;) {
        const qv_obj_type_t *type = qv_obj_get_type(x);
        if (QV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, binary_op)((qv_binary_op_t)b, x, y);
            if (result != QV_OBJ_NULL) {
                return result;
            }
        }
        if (is_inplace_op(b)) {
            b += QV_BINARY_OP_INPLACE_DISTANCE;
        } else if (is_plain_op(b)) {
            b += QV_BINARY_OP_REVERSE_DISTANCE;
            // The reflected form is asked of the right operand's type, so the operands change
            // places together with the operation.
            qv_obj_t t = x;
            x = y;
            y = t;
        } else {
            // Undoes the swap, so the error names the plain operation and lists the operand types
            // in the order they were written.
            if (is_reflected_op(b)) {
                b -= QV_BINARY_OP_REVERSE_DISTANCE;
                qv_obj_t t = x;
                x = y;
                y = t;
            }
            break;
        }
    }
    // For containment x is the container and y the item looked for. A container whose slot gave no
    // answer is walked item by item, stopping at the first equal one; an endless iterator without
    // a match therefore does not return.
    if (b == QV_BINARY_OP_CONTAINS) {
        qv_obj_iter_buf_t iter_buf;
        qv_obj_t iter = qv_getiter(x, &iter_buf);
        qv_obj_t item;
        while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
            if (qv_obj_equal(item, y)) {
                return qv_const_true;
            }
        }
        return qv_const_false;
    }
    raise_unsupported_binary((qv_binary_op_t)b, x, y);
}

// Two small integers are handled in the first switch without a type lookup. Where a result would
// not fit, that switch replaces lhs by an integer object and breaks, and the same operation then
// runs through generic_binary_op at the end.
qv_obj_t qv_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    if (qv_obj_is_small_int(lhs) && qv_obj_is_small_int(rhs)) {
        const qv_int_t a = QV_OBJ_SMALL_INT_VALUE(lhs);
        const qv_int_t b = QV_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case QV_BINARY_OP_LESS:
                return qv_obj_new_bool(a < b);
            case QV_BINARY_OP_MORE:
                return qv_obj_new_bool(a > b);
            case QV_BINARY_OP_LESS_EQUAL:
                return qv_obj_new_bool(a <= b);
            case QV_BINARY_OP_MORE_EQUAL:
                return qv_obj_new_bool(a >= b);
            case QV_BINARY_OP_EQUAL:
            case QV_BINARY_OP_IS:
                return qv_obj_new_bool(a == b);
            case QV_BINARY_OP_NOT_EQUAL:
            case QV_BINARY_OP_IS_NOT:
                return qv_obj_new_bool(a != b);
            case QV_BINARY_OP_OR:
            case QV_BINARY_OP_INPLACE_OR:
                // Bitwise operations on two small integers cannot leave the small range, since
                // both carry copies of their sign bit above it; the result is packed without a
                // test.
                return QV_OBJ_NEW_SMALL_INT(a | b);
            case QV_BINARY_OP_XOR:
            case QV_BINARY_OP_INPLACE_XOR:
                return QV_OBJ_NEW_SMALL_INT(a ^ b);
            case QV_BINARY_OP_AND:
            case QV_BINARY_OP_INPLACE_AND:
                return QV_OBJ_NEW_SMALL_INT(a & b);
            case QV_BINARY_OP_LSHIFT:
            case QV_BINARY_OP_INPLACE_LSHIFT:
                if (b < 0) {
                    qv_raise_ValueError(QV_ERROR_TEXT("negative shift count"));
                }
                // Shifted in 64 bits, so that the range test is exact (the
                // floor of MIN >> 31 would let -1 << 31 through); bits that do
                // not fit the small form go to the big integers.
                if (b < 32) {
                    // A multiplication by a power of two, which is also well defined for negative
                    // a. With b at most 31 the product stays far inside 64 bits. 3 << 4 gives 48
                    // here; 1 << 30 misses the small range and goes on as an integer object.
                    int64_t shifted = (int64_t)a * ((int64_t)1 << b);
                    if (shifted >= QV_SMALL_INT_MIN && shifted <= QV_SMALL_INT_MAX) {
                        return QV_OBJ_NEW_SMALL_INT((qv_int_t)shifted);
                    }
                }
                lhs = qv_obj_new_int_from_ll(a);
                break;
            case QV_BINARY_OP_RSHIFT:
            case QV_BINARY_OP_INPLACE_RSHIFT:
                if (b < 0) {
                    qv_raise_ValueError(QV_ERROR_TEXT("negative shift count"));
                }
                // A shift by the full word width or more is undefined in C++, so the count stops
                // at 31, which already leaves nothing but the sign: 5 >> 40 is 0 and -5 >> 40 is
                // -1, as floor rounding demands.
                return QV_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
            case QV_BINARY_OP_ADD:
            case QV_BINARY_OP_INPLACE_ADD:
                // The sum or difference of two small integers fits a 32-bit word even at the
                // extremes (-2**30 + -2**30 is -2**31), so overflow cannot occur before new_int
                // picks the form.
                return new_int(a + b);
            case QV_BINARY_OP_SUBTRACT:
            case QV_BINARY_OP_INPLACE_SUBTRACT:
                return new_int(a - b);
            case QV_BINARY_OP_MULTIPLY:
            case QV_BINARY_OP_INPLACE_MULTIPLY: {
                // There are three outcomes. 1000 * 1000 stays small; 32768 * 32768 = 2**30 fits 32
                // bits but not the small form, so new_int makes an object; 100000 * 100000 does
                // not fit 32 bits and is redone on integer objects.
                int64_t product = (int64_t)a * (int64_t)b;
                if (product != (int32_t)product) {
                    lhs = qv_obj_new_int_from_ll(a);
                    break;
                }
                return new_int((qv_int_t)product);
            }
            case QV_BINARY_OP_FLOOR_DIVIDE:
            case QV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
                if (b == 0) {
                    qv_raise_ZeroDivisionError();
                }
                // The quotient can leave the small range in one case, -2**30 // -1 = 2**30, hence
                // new_int. The remainder is smaller in size than the divisor, so modulo packs it
                // directly.
                return new_int(small_int_floor_divide(a, b));
            case QV_BINARY_OP_MODULO:
            case QV_BINARY_OP_INPLACE_MODULO:
                if (b == 0) {
                    qv_raise_ZeroDivisionError();
                }
                return QV_OBJ_NEW_SMALL_INT(small_int_modulo(a, b));
            case QV_BINARY_OP_DIVMOD: {
                if (b == 0) {
                    qv_raise_ZeroDivisionError();
                }
                qv_obj_t pair[2] = {new_int(small_int_floor_divide(a, b)),
                                    QV_OBJ_NEW_SMALL_INT(small_int_modulo(a, b))};
                return qv_obj_new_tuple(2, pair);
            }
            case QV_BINARY_OP_TRUE_DIVIDE:
            case QV_BINARY_OP_INPLACE_TRUE_DIVIDE:
                if (b == 0) {
                    qv_raise_ZeroDivisionError();
                }
                return qv_obj_new_float((qv_float_t)a / (qv_float_t)b);
            case QV_BINARY_OP_POWER:
            case QV_BINARY_OP_INPLACE_POWER: {
                // A negative exponent gives a fraction, so the power is computed in floating
                // point.
                if (b < 0) {
                    return qv_obj_float_binary_op(op, (qv_float_t)a, rhs);
                }
                // Square and multiply in 32 bits; the first product that does
                // not fit restarts the whole power on big integers.
                int64_t result = 1;
                int64_t base = a;
                qv_int_t e = b;
                bool overflow = false;
                // Each set bit of e multiplies the current square into the result. For 3 ** 5,
                // with bits 101, result becomes 3, base goes to 9 and then 81, and result ends as
                // 243. With b == 0 the loop does not run and the result is 1.
                while (e > 0) {
                    if (e & 1) {
                        result *= base;
                        if (result != (int32_t)result) {
                            overflow = true;
                            break;
                        }
                    }
                    e >>= 1;
                    // Leaves before a square that nobody needs. For 2 ** 16 the result is complete
                    // at 65536; squaring the base once more would give 2**32 and report an
                    // overflow that the result does not have.
                    if (e == 0) {
                        break;
                    }
                    base *= base;
                    if (base != (int32_t)base) {
                        overflow = true;
                        break;
                    }
                }
                if (overflow) {
                    // The partial product is dropped and only the base is converted; e was a copy,
                    // so rhs still holds the full exponent for the restart.
                    lhs = qv_obj_new_int_from_ll(a);
                    break;
                }
                return new_int((qv_int_t)result);
            }
            case QV_BINARY_OP_EXCEPTION_MATCH:
                raise_not_exception_class();
            case QV_BINARY_OP_IN:
            case QV_BINARY_OP_CONTAINS:
            case QV_BINARY_OP_NOT_IN:
                break; // the generic path asks int, which says "not supported"
            default:
                raise_unsupported_binary(op, lhs, rhs);
        }
    }

    // Equality, identity, exception matching and containment have rules of their own and must not
    // go through the in-place and reflected attempts. For `x in c` the operands are exchanged,
    // because the container answers the question.
    switch (op) {
        case QV_BINARY_OP_EQUAL:
        case QV_BINARY_OP_NOT_EQUAL:
            return qv_obj_equal_not_equal(op, lhs, rhs);
        case QV_BINARY_OP_IS:
            return qv_obj_new_bool(lhs == rhs);
        case QV_BINARY_OP_IS_NOT:
            return qv_obj_new_bool(lhs != rhs);
        case QV_BINARY_OP_EXCEPTION_MATCH:
            return qv_obj_new_bool(exception_matches(lhs, rhs));
        case QV_BINARY_OP_IN:
            return generic_binary_op(QV_BINARY_OP_CONTAINS, rhs, lhs);
        case QV_BINARY_OP_NOT_IN:
            return qv_obj_new_bool(!qv_obj_is_true(generic_binary_op(QV_BINARY_OP_CONTAINS, rhs, lhs)));
        default:
            break;
    }

    // A small integer on the left of a float or complex is widened here and handed straight to
    // that type's arithmetic. A null result means the operation does not exist for it and becomes
    // a TypeError naming the original operands.
    if (qv_obj_is_small_int(lhs)) {
        if (qv_obj_is_float(rhs)) {
            qv_obj_t result = qv_obj_float_binary_op(op, (qv_float_t)QV_OBJ_SMALL_INT_VALUE(lhs), rhs);
            if (result == QV_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return result;
        }
        if (qv_obj_is_type(rhs, &qv_type_complex)) {
            qv_obj_t result = qv_obj_complex_binary_op(op, (qv_float_t)QV_OBJ_SMALL_INT_VALUE(lhs), 0, rhs);
            if (result == QV_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return result;
        }
    }
    return generic_binary_op(op, lhs, rhs);
}

// ---- calls -----------------------------------------------------------------

qv_obj_t qv_call_function_0(qv_obj_t fun) {
    return qv_call_function_n_kw(fun, 0, 0, nullptr);
}

qv_obj_t qv_call_function_1(qv_obj_t fun, qv_obj_t arg) {
    return qv_call_function_n_kw(fun, 1, 0, &arg);
}

qv_obj_t qv_call_function_2(qv_obj_t fun, qv_obj_t arg1, qv_obj_t arg2) {
    qv_obj_t args[2] = {arg1, arg2};
    return qv_call_function_n_kw(fun, 2, 0, args);
}

// The common end of the call helpers here. args holds n_args positional values followed by n_kw
// pairs of name and value, so it spans n_args + 2 * n_kw words; with no arguments it may be null,
// as qv_call_function_0 passes it.
qv_obj_t qv_call_function_n_kw(qv_obj_t fun, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_type_t *type = qv_obj_get_type(fun);
    if (QV_LIKELY(QV_OBJ_TYPE_HAS_SLOT(type, call))) {
        return QV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    qv_raise_TypeError_varg(QV_ERROR_TEXT("'%q' object is not callable"), (qstr)type->name);
}

// Takes the pair that qv_load_method fills in, followed by the arguments: args[0] is the function,
// args[1] is self or null. With a self the call starts at args + 1, so self becomes the first
// argument without copying; without one the null word is skipped.
qv_obj_t qv_call_method_n_kw(size_t n_args, size_t n_kw, const qv_obj_t *args) {
    if (args[1] == QV_OBJ_NULL) {
        return qv_call_function_n_kw(args[0], n_args, n_kw, args + 2);
    }
    return qv_call_function_n_kw(args[0], n_args + 1, n_kw, args + 1);
}

// For a self that does not lie directly before its arguments: both are copied side by side into a
// temporary array on the Python stack. That stack is released in reverse order, so the array is
// freed after the call has given back whatever it took.
qv_obj_t qv_call_method_self_n_kw(qv_obj_t meth, qv_obj_t self, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    qv_obj_t *array = (qv_obj_t *)qv_pystack_alloc((1 + n_words) * sizeof(qv_obj_t));
    array[0] = self;
    if (n_words != 0) {
        memcpy(array + 1, args, n_words * sizeof(qv_obj_t));
    }
    qv_obj_t result = qv_call_function_n_kw(meth, n_args + 1, n_kw, array);
    qv_pystack_free(array);
    return result;
}

// A keyword name from a ** mapping: interned, and it must be a str.
static qv_obj_t keyword_name(qv_obj_t key) {
    if (qv_obj_is_qstr(key)) {
        return key;
    }
    if (qv_obj_is_type(key, &qv_type_str)) {
        const qv_obj_str_t *s = QV_OBJ_TO_PTR(key);
        return QV_OBJ_NEW_QSTR(qstr_from_strn((const char *)s->data, s->len));
    }
    qv_raise_TypeError(QV_ERROR_TEXT("keywords must be strings"));
}

// The expanded argument array of a call with * and **: it lives on the Python
// stack and doubles in place (free then allocate again at the same address)
// when an iterable turns out longer than estimated.
#define VAR_ARGS_ESTIMATE_MAX (256)

// Positional values come first, then name and value pairs; len counts words, so a keyword argument
// takes two. The array must stay the top allocation of the Python stack whenever it grows.
struct var_args_t {
    qv_obj_t *items;
    size_t alloc; // words
    size_t len;
};

// Makes room for n_words more, doubling or taking the exact need if that is larger: with alloc 4
// and len 4, one more word gives 8, while ten more give 14. Nothing is copied: the words stay
// where they are because the new block starts at the address just freed.
static void var_args_need(var_args_t *va, size_t n_words) {
    if (va->len + n_words <= va->alloc) {
        return;
    }
    size_t new_alloc = va->alloc * 2;
    if (new_alloc < va->len + n_words) {
        new_alloc = va->len + n_words;
    }
    qv_pystack_free(va->items);
    // Must follow the free directly. Any allocation in between would take the old address, and the
    // arguments collected so far would be lost.
    qv_obj_t *again = (qv_obj_t *)qv_pystack_alloc(qv_mul_size_checked(sizeof(qv_obj_t), new_alloc));
    QV_ASSERT(again == va->items);
    va->items = again;
    va->alloc = new_alloc;
}

static void var_args_push(var_args_t *va, qv_obj_t o) {
    var_args_need(va, 1);
    va->items[va->len++] = o;
}

// A keyword argument from a ** mapping (or one written beside it): the
// names already given from first_kw on must not hold it, as two mappings,
// or a mapping and a written keyword, may both name it. Names are qstrs.
static void var_args_push_keyword(var_args_t *va, size_t first_kw, qv_obj_t name, qv_obj_t value) {
    for (size_t k = first_kw; k < va->len; k += 2) {
        if (va->items[k] == name) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("function got multiple values for keyword argument '%q'"),
                                    QV_OBJ_QSTR_VALUE(name));
        }
    }
    var_args_push(va, name);
    var_args_push(va, value);
}

// Layout of args: the function, self if have_self, n_args positional values, n_kw pairs, and last
// the small integer with the star bits. The counts share one word: 0x0102 means two positional
// values and one pair. A pair with a null name holds a ** mapping as its value.
qv_obj_t qv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const qv_obj_t *args) {
    const size_t n_args = n_args_n_kw & 0xFF;
    const size_t n_kw = (n_args_n_kw >> 8) & 0xFF;
    const qv_obj_t fun = args[0];
    qv_obj_t self = QV_OBJ_NULL;
    const qv_obj_t *pos = args + 1;
    // The slot exists whenever have_self is set, yet its content may be null for a plain function;
    // it is then skipped and not passed on.
    if (have_self) {
        self = args[1];
        pos += 1;
    }
    const qv_obj_t *kw = pos + n_args;
    // Bit i marks positional argument i as starred; only the first 30 can be.
    const qv_uint_t star_bitmap = (qv_uint_t)QV_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]);
    auto is_starred = [star_bitmap](size_t i) { return i < 30 && ((star_bitmap >> i) & 1) != 0; };

    // Estimate the size so that the common cases allocate once. A length
    // from Python code may be wrong, so it only sizes the first allocation,
    // within a bound; the array grows when the items keep coming.
    size_t n_pos_est = (self != QV_OBJ_NULL ? 1 : 0) + n_args;
    // A starred argument counts for its items instead of itself, hence the subtraction. For f(1,
    // *t, **d) with three items in t and two in d, the estimate is 2 + 3 - 1 = 4 positional values
    // and 1 + 2 - 1 = 2 pairs, so 4 + 2 * 2 = 8 words.
    for (size_t i = 0; i < n_args; ++i) {
        if (is_starred(i)) {
            qv_obj_t len = qv_obj_len_maybe(pos[i]);
            if (len != QV_OBJ_NULL && qv_obj_is_small_int(len) && QV_OBJ_SMALL_INT_VALUE(len) > 0) {
                qv_int_t n = QV_OBJ_SMALL_INT_VALUE(len);
                n_pos_est += (size_t)(n < VAR_ARGS_ESTIMATE_MAX ? n : VAR_ARGS_ESTIMATE_MAX);
            }
            n_pos_est -= 1;
        }
    }
    size_t n_kw_est = n_kw;
    for (size_t i = 0; i < n_kw; ++i) {
        // Only an exact dict is measured; any other mapping counts as one pair and makes the array
        // grow while it is being read.
        if (kw[2 * i] == QV_OBJ_NULL && qv_obj_is_type(kw[2 * i + 1], &qv_type_dict)) {
            size_t n = qv_obj_dict_len(kw[2 * i + 1]);
            n_kw_est += (n < VAR_ARGS_ESTIMATE_MAX ? n : VAR_ARGS_ESTIMATE_MAX);
            n_kw_est -= 1;
        }
    }

    var_args_t va;
    va.alloc = n_pos_est + 2 * n_kw_est;
    if (va.alloc == 0) {
        va.alloc = 1;
    }
    va.items = (qv_obj_t *)qv_pystack_alloc(qv_mul_size_checked(sizeof(qv_obj_t), va.alloc));
    va.len = 0;

    if (self != QV_OBJ_NULL) {
        var_args_push(&va, self);
    }
    for (size_t i = 0; i < n_args; ++i) {
        qv_obj_t arg = pos[i];
        if (!is_starred(i)) {
            var_args_push(&va, arg);
        } else if (qv_obj_is_type(arg, &qv_type_tuple) || qv_obj_is_type(arg, &qv_type_list)) {
            size_t len;
            qv_obj_t *items;
            qv_obj_get_array(arg, &len, &items);
            // Room for the whole sequence is made before the copy, so the copy is a single memcpy.
            // Growing does not run Python code, so len and items still describe the sequence.
            var_args_need(&va, len);
            if (len != 0) {
                memcpy(va.items + va.len, items, len * sizeof(qv_obj_t));
            }
            va.len += len;
        } else {
            qv_obj_iter_buf_t iter_buf;
            qv_obj_t iter = qv_getiter(arg, &iter_buf);
            qv_obj_t item;
            // Each item may run Python code that uses the Python stack too; it has released its
            // share by the time the item comes back, so the array is on top again and may grow.
            while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
                var_args_push(&va, item);
            }
        }
    }
    // Marks the border between positional values and keyword pairs. From here on only pairs are
    // added, so the remaining length is even and half of it is the keyword count passed to the
    // call.
    const size_t n_pos_total = va.len;

    for (size_t i = 0; i < n_kw; ++i) {
        qv_obj_t name = kw[2 * i];
        qv_obj_t value = kw[2 * i + 1];
        if (name != QV_OBJ_NULL) {
            var_args_push_keyword(&va, n_pos_total, name, value);
        } else if (qv_obj_is_dict_or_ordereddict(value)) {
            qv_obj_dict_t *dict = QV_OBJ_TO_PTR(value);
            size_t cur = 0;
            qv_map_elem_t *elem;
            while ((elem = dict_iter_next(dict, &cur)) != nullptr) {
                qv_obj_t value = elem->value; // keyword_name may allocate; the entry is read first
                var_args_push_keyword(&va, n_pos_total, keyword_name(elem->key), value);
            }
        } else {
            // Any other mapping: keys() in order, each value by subscript.
            qv_obj_t keys_method[2];
            qv_load_method_maybe(value, QV_QSTR_keys, keys_method);
            if (keys_method[0] == QV_OBJ_NULL) {
                qv_raise_TypeError(QV_ERROR_TEXT("argument after ** must be a mapping"));
            }
            qv_obj_t keys = qv_call_method_n_kw(0, 0, keys_method);
            qv_obj_iter_buf_t iter_buf;
            qv_obj_t iter = qv_getiter(keys, &iter_buf);
            qv_obj_t key;
            while ((key = qv_iternext(iter)) != QV_OBJ_NULL) {
                // QV_OBJ_SENTINEL as the third argument asks for a load, in contrast to a value to
                // store.
                qv_obj_t item = qv_obj_subscr(value, key, QV_OBJ_SENTINEL);
                var_args_push_keyword(&va, n_pos_total, keyword_name(key), item);
            }
        }
    }

    qv_obj_t result = qv_call_function_n_kw(fun, n_pos_total, (va.len - n_pos_total) / 2, va.items);
    qv_pystack_free(va.items);
    return result;
}

// Calls fun where an exception must not travel further: it is printed to the platform output and
// QV_OBJ_NULL is returned. A caller can tell failure from a function that returned None, which is
// an ordinary object.
qv_obj_t qv_call_function_1_protected(qv_obj_t fun, qv_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_t result = qv_call_function_1(fun, arg);
        // The handler record lives in this frame, so it has to be taken off the chain before
        // returning; otherwise a later raise would jump into a frame that no longer exists.
        nlr_pop();
        return result;
    }
    // Printing may run Python code that raises again; that is swallowed too,
    // since a finaliser's caller cannot expect an exception.
    qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
    if (nlr_push(&nlr) == 0) {
        qv_obj_print_exception(&qv_plat_print, exc);
        nlr_pop();
    }
    return QV_OBJ_NULL;
}

// ---- attributes ------------------------------------------------------------

void qv_convert_member_lookup(qv_obj_t self, const qv_obj_type_t *type, qv_obj_t member, qv_obj_t *dest) {
    const qv_obj_type_t *member_type = qv_obj_get_type(member);
    if (member_type->flags & QV_TYPE_FLAG_BIND_SELF) {
        if (member_type->flags & QV_TYPE_FLAG_NATIVE_FUN) {
            if (type->flags & QV_TYPE_FLAG_USER_CLASS) {
                // A built-in function stored in a Python class is static.
                dest[0] = member;
                return;
            }
            if (self == QV_OBJ_NULL && type != &qv_type_object) {
                // list.append(x, 1) must check that x is a list.
                dest[0] = qv_obj_new_checked_fun(type, member);
                return;
            }
        }
        dest[0] = member;
        dest[1] = self;
    } else if (member_type == &qv_type_staticmethod) {
        dest[0] = ((const qv_obj_static_class_method_t *)QV_OBJ_TO_PTR(member))->fun;
    } else if (member_type == &qv_type_classmethod) {
        // A class method receives a class: the type searched when there is no self, self when that
        // is itself a class, and otherwise the type of the instance. For an instance of a subclass
        // this is the subclass, not the class that holds the method.
        dest[0] = ((const qv_obj_static_class_method_t *)QV_OBJ_TO_PTR(member))->fun;
        if (self == QV_OBJ_NULL) {
            dest[1] = QV_OBJ_FROM_PTR(type);
        } else if (qv_obj_get_type(self) == &qv_type_type) {
            dest[1] = self;
        } else {
            dest[1] = QV_OBJ_FROM_PTR(qv_obj_get_type(self));
        }
    } else if (member_type == &qv_type_property && self != QV_OBJ_NULL) {
        qv_obj_t getter = ((const qv_obj_property_t *)QV_OBJ_TO_PTR(member))->proxy[0];
        if (getter == qv_const_none) {
            qv_raise_AttributeError(QV_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = qv_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// Looks an attribute up without raising for a missing one: dest[0] stays null then. Getters and
// attribute functions can still raise. On success dest[1] is null for a plain value, or the self
// to pass first, which is the form qv_call_method_n_kw expects.
void qv_load_method_maybe(qv_obj_t obj, qstr attr, qv_obj_t *dest) {
    dest[0] = QV_OBJ_NULL;
    dest[1] = QV_OBJ_NULL;
    const qv_obj_type_t *type = qv_obj_get_type(obj);
    if (attr == QV_QSTR___class__) {
        dest[0] = QV_OBJ_FROM_PTR(type);
        return;
    }
    // Native iterators have no `__next__` in their tables; the method is the builtin next() with
    // the iterator as its one argument.
    if (attr == QV_QSTR___next__ && (type->flags & QV_TYPE_FLAG_ITER_MASK) != 0) {
        dest[0] = QV_OBJ_FROM_PTR(&qv_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (QV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        QV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // An attribute function that leaves QV_OBJ_SENTINEL in dest[1] asks for the search to go
        // on in the type's table. Anything else is final, including a null dest[0] for "not
        // found".
        if (dest[1] != QV_OBJ_SENTINEL) {
            return;
        }
        dest[1] = QV_OBJ_NULL;
    }
    if (QV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        qv_obj_dict_t *locals = QV_OBJ_TYPE_GET_SLOT(type, locals_dict);
        // A built-in type's table is constant; a class's (reached when its
        // attribute function passes the lookup on) is not.
        const qv_map_elem_t *elem = locals->map.is_fixed && !(type->flags & QV_TYPE_FLAG_USER_CLASS)
                                        ? qv_map_lookup_const_qstr(&locals->map, attr)
                                        : qv_map_lookup_qstr(&locals->map, attr);
        if (elem != nullptr) {
            qv_obj_t member = elem->value;
            if (qv_obj_is_obj(member) && (((const qv_obj_base_t *)QV_OBJ_TO_PTR(member))->type->flags &
                                          QV_TYPE_FLAG_BIND_SELF) && !(type->flags & QV_TYPE_FLAG_USER_CLASS)) {
                // A method of a built-in type, bound to obj: the common case
                // of the conversion below.
                dest[0] = member;
                dest[1] = obj;
                return;
            }
            // A property in a type without the special-accessor flag is reported as missing, since
            // dest is still null at this point.
            if (qv_obj_is_type(member, &qv_type_property) && !(type->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS)) {
                return;
            }
            qv_convert_member_lookup(obj, type, member, dest);
        }
    }
}

// Tells whether looking attr up on any object of this type gives this same method, with the object
// as self. Each condition excludes a step that could depend on the object or change during a run:
// an attribute function, a writable table, or a type that can be freed and its address reused.
bool qv_load_method_is_constant(const qv_obj_type_t *type, qstr attr, qv_obj_t method) {
    // The route qv_load_method_maybe takes to a built-in type's table, and a
    // type that is no object of the heap, so it lives as long as the firmware.
    if ((type->flags & QV_TYPE_FLAG_USER_CLASS) || attr == QV_QSTR___class__ ||
        (attr == QV_QSTR___next__ && (type->flags & QV_TYPE_FLAG_ITER_MASK) != 0) || QV_OBJ_TYPE_HAS_SLOT(type, attr) ||
        !QV_OBJ_TYPE_HAS_SLOT(type, locals_dict) || !QV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map.is_fixed ||
        gc_ptr_on_heap(type)) {
        return false;
    }
    return qv_obj_is_obj(method) &&
           (((const qv_obj_base_t *)QV_OBJ_TO_PTR(method))->type->flags & QV_TYPE_FLAG_BIND_SELF);
}

// The element holding attr in the attributes of an instance of a class, or
// null (also for anything that is not such an instance). An instance's own
// attributes come before everything else its class offers, so a hit here is
// the answer.
static inline qv_map_elem_t *instance_member(qv_obj_t obj, qstr attr) {
    if (!qv_obj_is_instance_attr(obj, attr)) {
        return nullptr;
    }
    return qv_map_lookup_qstr(&((qv_obj_instance_t *)QV_OBJ_TO_PTR(obj))->members, attr);
}

// The raising form of the lookup. A class instance goes straight to its attribute function, and
// other objects take the general route; both leave dest[0] null when nothing was found, and the
// error is then raised in one place.
void qv_load_method(qv_obj_t obj, qstr attr, qv_obj_t *dest) {
    if (qv_obj_is_instance_attr(obj, attr)) {
        // What qv_load_method_maybe would reach through the type's slot.
        dest[0] = QV_OBJ_NULL;
        dest[1] = QV_OBJ_NULL;
        qv_obj_instance_load_attr(obj, attr, dest);
    } else {
        qv_load_method_maybe(obj, attr, dest);
    }
    if (dest[0] != QV_OBJ_NULL) {
        return;
    }
    // When the object is itself a class, the message names that class; the general wording would
    // name the type of the object, which tells the user less.
    if (qv_obj_get_type(obj) == &qv_type_type) {
        const qv_obj_type_t *type = QV_OBJ_TO_PTR(obj);
        qv_raise_msg_varg(&qv_type_AttributeError, QV_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          (qstr)type->name, attr);
    }
    qv_raise_msg_varg(&qv_type_AttributeError, QV_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      qv_obj_get_type_str(obj), attr);
}

// For optional lookups: a raised exception counts as "not found". Unless catch_all is set this
// covers AttributeError alone, and anything else, such as an error inside a getter, is raised
// again.
void qv_load_method_protected(qv_obj_t obj, qstr attr, qv_obj_t *dest, bool catch_all) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
    if (!catch_all && !qv_obj_exception_match(exc, &qv_type_AttributeError)) {
        nlr_raise(exc);
    }
    // The lookup may have written part of the pair before it raised, so both words are cleared.
    dest[0] = QV_OBJ_NULL;
    dest[1] = QV_OBJ_NULL;
}

// The instance's own attributes are tried first because they need no binding and no allocation.
// The rest goes to qv_load_attr_beyond_members, which may have to create a bound method object.
qv_obj_t qv_load_attr(qv_obj_t obj, qstr attr) {
    qv_map_elem_t *member = instance_member(obj, attr);
    if (member != nullptr) {
        return member->value;
    }
    return qv_load_attr_beyond_members(obj, attr);
}

qv_obj_t qv_load_attr_beyond_members(qv_obj_t obj, qstr attr) {
    qv_obj_t dest[2];
    qv_load_method(obj, attr, dest);
    if (dest[1] == QV_OBJ_NULL) {
        return dest[0];
    }
    // A method read as a value, as in `f = obj.m`, has to remember its object, which costs an
    // allocation. Calls avoid it by using the pair from qv_load_method directly.
    return qv_obj_new_bound_meth(dest[0], dest[1]);
}

void qv_store_attr(qv_obj_t obj, qstr attr, qv_obj_t value) {
    // A null value means delete, so it is kept out of this shortcut, which would otherwise leave a
    // name behind with no value.
    if (value != QV_OBJ_NULL && qv_obj_instance_store_is_plain(qv_obj_get_type(obj))) {
        // Without accessors in the class, replacing an instance attribute
        // that exists is all the instance's attribute function would do.
        qv_map_elem_t *member = qv_map_lookup_qstr(&((qv_obj_instance_t *)QV_OBJ_TO_PTR(obj))->members, attr);
        if (member != nullptr) {
            member->value = value;
            return;
        }
    }
    qv_store_attr_beyond_members(obj, attr, value);
}

// Stores or, with a null value, deletes. The type's attribute function is asked first, then a
// property in the type's table; if neither accepts, AttributeError is raised, also for a property
// whose setter or deleter is None.
void qv_store_attr_beyond_members(qv_obj_t obj, qstr attr, qv_obj_t value) {
    const qv_obj_type_t *type = qv_obj_get_type(obj);
    if (QV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // QV_OBJ_SENTINEL in dest[0] marks a store or delete, as opposed to a load, where both
        // words start as null. The attribute function sets dest[0] to null once it has done the
        // work.
        qv_obj_t dest[2] = {QV_OBJ_SENTINEL, value};
        QV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == QV_OBJ_NULL) {
            return;
        }
    }
    if (QV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        qv_obj_dict_t *locals = QV_OBJ_TYPE_GET_SLOT(type, locals_dict);
        qv_map_elem_t *elem = qv_map_lookup(&locals->map, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP);
        if (elem != nullptr && qv_obj_is_type(elem->value, &qv_type_property)) {
            // The proxy array holds getter, setter and deleter in this order; None marks one that
            // was not given.
            const qv_obj_t *proxy = ((const qv_obj_property_t *)QV_OBJ_TO_PTR(elem->value))->proxy;
            if (value != QV_OBJ_NULL && proxy[1] != qv_const_none) {
                qv_call_function_2(proxy[1], obj, value);
                return;
            }
            if (value == QV_OBJ_NULL && proxy[2] != qv_const_none) {
                qv_call_function_1(proxy[2], obj);
                return;
            }
        }
    }
    qv_raise_msg_varg(&qv_type_AttributeError, QV_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      qv_obj_get_type_str(obj), attr);
}

// ---- iteration -------------------------------------------------------------

static qv_iternext_fun_t native_iternext(const qv_obj_type_t *type) {
    if ((type->flags & QV_TYPE_FLAG_ITER_MASK) == QV_TYPE_FLAG_ITER_IS_NEXT) {
        return qv_type_get_iternext_slot(type);
    }
    if ((type->flags & QV_TYPE_FLAG_ITER_MASK) == QV_TYPE_FLAG_ITER_IS_CUSTOM) {
        return qv_type_get_custom_iter_slot(type)->iternext;
    }
    return qv_stream_unbuffered_iter;
}

// An object that is already a native iterator is returned as it is. Otherwise the type's iter slot
// is used, and if that is missing or declines, `__getitem__`. An iterator may be built inside
// iter_buf, so it must not outlive the caller's buffer; pass null to get one from the heap.
qv_obj_t qv_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    QV_ASSERT(o != QV_OBJ_NULL);
    const qv_obj_type_t *type = qv_obj_get_type(o);
    const unsigned iter_kind = type->flags & QV_TYPE_FLAG_ITER_MASK;
    if (iter_kind == QV_TYPE_FLAG_ITER_IS_NEXT || iter_kind == QV_TYPE_FLAG_ITER_IS_STREAM) {
        return o;
    }
    if (QV_OBJ_TYPE_HAS_SLOT(type, iter)) {
        qv_getiter_fun_t getiter = iter_kind == QV_TYPE_FLAG_ITER_IS_CUSTOM ? qv_type_get_custom_iter_slot(type)->getiter
                                                                            : qv_type_get_getiter_slot(type);
        // Classes defined in Python call __iter__ and never use the buffer.
        if (iter_buf == nullptr && !(type->flags & QV_TYPE_FLAG_USER_CLASS)) {
            iter_buf = m_new_obj(qv_obj_iter_buf_t);
        }
        qv_obj_t iter = getiter(o, iter_buf);
        if (iter != QV_OBJ_NULL) {
            return iter;
        }
    }
    qv_obj_t getitem[2];
    qv_load_method_maybe(o, QV_QSTR___getitem__, getitem);
    if (getitem[0] != QV_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(qv_obj_iter_buf_t);
        }
        return qv_obj_new_getitem_iter(getitem, iter_buf);
    }
    qv_raise_TypeError_varg(QV_ERROR_TEXT("'%q' object is not iterable"), (qstr)type->name);
}

[[noreturn]] static void raise_not_an_iterator(const qv_obj_type_t *type) {
    qv_raise_TypeError_varg(QV_ERROR_TEXT("'%q' object is not an iterator"), (qstr)type->name);
}

// Like qv_iternext, except that a Python `__next__` may let its StopIteration pass through. The
// caller must expect both endings: QV_OBJ_NULL from a native iterator, an exception from a Python
// one.
qv_obj_t qv_iternext_allow_raise(qv_obj_t o) {
    const qv_obj_type_t *type = qv_obj_get_type(o);
    if (type->flags & QV_TYPE_FLAG_ITER_MASK) {
        // Cleared first, so that after the end a value found here belongs to this iterator and is
        // not left over from an earlier one.
        QV_STATE_THREAD(stop_iteration_arg) = QV_OBJ_NULL;
        return native_iternext(type)(o);
    }
    qv_obj_t dest[2];
    qv_load_method_maybe(o, QV_QSTR___next__, dest);
    if (dest[0] == QV_OBJ_NULL) {
        raise_not_an_iterator(type);
    }
    return qv_call_method_n_kw(0, 0, dest);
}

// Returns the next item, or QV_OBJ_NULL at the end for native and Python iterators alike. A
// StopIteration is caught and its value kept in stop_iteration_arg; other exceptions pass on to
// the caller.
qv_obj_t qv_iternext(qv_obj_t o) {
    // Iterators can wrap other iterators, and each layer comes back through here, so the depth of
    // the machine stack is checked on every step.
    qv_cstack_check();
    const qv_obj_type_t *type = qv_obj_get_type(o);
    if (type->flags & QV_TYPE_FLAG_ITER_MASK) {
        QV_STATE_THREAD(stop_iteration_arg) = QV_OBJ_NULL;
        return native_iternext(type)(o);
    }
    qv_obj_t dest[2];
    qv_load_method_maybe(o, QV_QSTR___next__, dest);
    if (dest[0] == QV_OBJ_NULL) {
        raise_not_an_iterator(type);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_t item = qv_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return item;
    }
    qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
    if (qv_obj_exception_match(exc, &qv_type_StopIteration)) {
        QV_STATE_THREAD(stop_iteration_arg) = qv_obj_exception_get_value(exc);
        return QV_OBJ_NULL;
    }
    nlr_raise(exc);
}

// One step of delegation to obj, as `yield from` needs it: exactly one of send and throw_value is
// set. The result kind says whether obj yielded, finished or failed, with *ret_val as the item,
// the return value or the exception. Errors raised by methods called here are not converted; they
// leave as ordinary raises.
qv_vm_return_kind_t qv_resume(qv_obj_t obj, qv_obj_t send, qv_obj_t throw_value, qv_obj_t *ret_val) {
    QV_ASSERT((send != QV_OBJ_NULL) != (throw_value != QV_OBJ_NULL));
    const qv_obj_type_t *type = qv_obj_get_type(obj);
    if (type == &qv_type_gen_instance || type == &qv_type_coro_instance) {
        return qv_obj_gen_resume(obj, send, throw_value, ret_val);
    }
    if ((type->flags & QV_TYPE_FLAG_ITER_MASK) && send == qv_const_none) {
        QV_STATE_THREAD(stop_iteration_arg) = QV_OBJ_NULL;
        qv_obj_t item = native_iternext(type)(obj);
        if (item != QV_OBJ_NULL) {
            *ret_val = item;
            return QV_VM_RETURN_YIELD;
        }
        // A native iterator that ended without a value leaves this null, and the delegating
        // expression then evaluates to None.
        qv_obj_t value = QV_STATE_THREAD(stop_iteration_arg);
        *ret_val = value == QV_OBJ_NULL ? qv_const_none : value;
        return QV_VM_RETURN_NORMAL;
    }

    // Three words: function, self and room for one argument, which is the layout
    // qv_call_method_n_kw reads.
    qv_obj_t dest[3];
    if (throw_value != QV_OBJ_NULL) {
        if (qv_obj_exception_match(throw_value, &qv_type_GeneratorExit)) {
            // GeneratorExit asks obj to finish, so `close` is called without arguments and the
            // step counts as a normal return. Without a `close` method the exception itself is
            // reported below.
            qv_load_method_maybe(obj, QV_QSTR_close, dest);
            if (dest[0] != QV_OBJ_NULL) {
                *ret_val = qv_call_method_n_kw(0, 0, dest);
                return QV_VM_RETURN_NORMAL;
            }
        } else {
            qv_load_method_maybe(obj, QV_QSTR_throw, dest);
            if (dest[0] != QV_OBJ_NULL) {
                dest[2] = throw_value;
                *ret_val = qv_call_method_n_kw(1, 0, dest);
                return QV_VM_RETURN_YIELD;
            }
        }
        // A StopIteration thrown in must not come out looking like an ordinary end of iteration,
        // so it is replaced by a RuntimeError.
        if (qv_obj_exception_match(throw_value, &qv_type_StopIteration)) {
            *ret_val = qv_obj_new_exception_msg(&qv_type_RuntimeError,
                                                QV_ERROR_TEXT("generator raised StopIteration"));
        } else {
            *ret_val = qv_make_raise_obj(throw_value);
        }
        return QV_VM_RETURN_EXCEPTION;
    }

    if (send == qv_const_none) {
        qv_load_method_maybe(obj, QV_QSTR___next__, dest);
        if (dest[0] != QV_OBJ_NULL) {
            *ret_val = qv_call_method_n_kw(0, 0, dest);
            return QV_VM_RETURN_YIELD;
        }
    }
    // Reached with a value to send, or with None when obj has no `__next__`. The raising lookup is
    // used, so an object without `send` gives an AttributeError.
    qv_load_method(obj, QV_QSTR_send, dest);
    dest[2] = send;
    *ret_val = qv_call_method_n_kw(1, 0, dest);
    return QV_VM_RETURN_YIELD;
}

// ---- unpacking -------------------------------------------------------------

[[noreturn]] static void raise_need_more_values(size_t got) {
    qv_raise_ValueError_varg(QV_ERROR_TEXT("need more than %d values to unpack"), (int)got);
}

[[noreturn]] static void raise_too_many_values(size_t expected) {
    qv_raise_ValueError_varg(QV_ERROR_TEXT("too many values to unpack (expected %d)"), (int)expected);
}

static bool is_exact_tuple_or_list(qv_obj_t o) {
    return qv_obj_is_type(o, &qv_type_tuple) || qv_obj_is_type(o, &qv_type_list);
}

// Fills items in reverse, so that the first element ends on top when items is a stack: for [a, b,
// c] and n = 3, items becomes c, b, a. The length must match exactly, and for tuples and lists
// that is checked before anything is written.
void qv_unpack_sequence(qv_obj_t seq, size_t n, qv_obj_t *items) {
    if (is_exact_tuple_or_list(seq)) {
        size_t len;
        qv_obj_t *seq_items;
        qv_obj_get_array(seq, &len, &seq_items);
        if (len < n) {
            raise_need_more_values(len);
        }
        if (len > n) {
            raise_too_many_values(n);
        }
        for (size_t i = 0; i < n; ++i) {
            items[i] = seq_items[n - 1 - i];
        }
        return;
    }
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n; ++i) {
        qv_obj_t item = qv_iternext(iter);
        if (item == QV_OBJ_NULL) {
            raise_need_more_values(i);
        }
        items[n - 1 - i] = item;
    }
    // Takes one step past the expected count to detect surplus values. That extra item is consumed
    // from the iterator even though the unpacking fails.
    if (qv_iternext(iter) != QV_OBJ_NULL) {
        raise_too_many_values(n);
    }
}

// Unpacks `a, *m, y, z = seq`. The counts share a word, n_left in the low byte and n_right in the
// next, and items needs n_left + n_right + 1 places. For [1, 2, 3, 4, 5] with one left and two
// right, items becomes 5, 4, [2, 3], 1.
void qv_unpack_ex(qv_obj_t seq, size_t n_left_n_right, qv_obj_t *items) {
    const size_t n_left = n_left_n_right & 0xFF;
    const size_t n_right = (n_left_n_right >> 8) & 0xFF;
    // From items[0] up: the last n_right in reverse, the middle list, the
    // first n_left in reverse (so the first element ends on top).
    if (is_exact_tuple_or_list(seq)) {
        size_t len;
        qv_obj_t *seq_items;
        qv_obj_get_array(seq, &len, &seq_items);
        if (len < n_left + n_right) {
            raise_need_more_values(len);
        }
        for (size_t i = 0; i < n_left; ++i) {
            items[n_right + n_left - i] = seq_items[i];
        }
        qv_obj_t middle = qv_obj_new_list(len - n_left - n_right, seq_items + n_left);
        for (size_t i = 0; i < n_right; ++i) {
            items[i] = seq_items[len - 1 - i];
        }
        items[n_right] = middle;
        return;
    }
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n_left; ++i) {
        qv_obj_t item = qv_iternext(iter);
        if (item == QV_OBJ_NULL) {
            raise_need_more_values(i);
        }
        items[n_right + n_left - i] = item;
    }
    // The length of an iterator is not known, so everything after the left part is collected into
    // one list, and the right part is then cut off its end.
    qv_obj_t rest = qv_obj_new_list(0, nullptr);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        qv_obj_list_append(rest, item);
    }
    qv_obj_list_t *list = QV_OBJ_TO_PTR(rest);
    if (list->len < n_right) {
        // The count includes the values already taken for the left side, so the message reports
        // how many the iterable really gave.
        raise_need_more_values(n_left + list->len);
    }
    for (size_t i = 0; i < n_right; ++i) {
        items[i] = list->items[list->len - 1 - i];
    }
    // Shorten the list, clearing the dropped slots so they keep nothing alive.
    size_t new_len = list->len - n_right;
    for (size_t i = new_len; i < list->len; ++i) {
        list->items[i] = QV_OBJ_NULL;
    }
    list->len = new_len;
    items[n_right] = rest;
}

// ---- imports ---------------------------------------------------------------

qv_obj_t qv_import_name(qstr name, qv_obj_t fromlist, qv_obj_t level) {
    qv_obj_t args[5] = {
        QV_OBJ_NEW_QSTR(name),
        QV_STATE_THREAD(dict_globals) != nullptr ? QV_OBJ_FROM_PTR(QV_STATE_THREAD(dict_globals)) : qv_const_none,
        qv_const_none,
        fromlist,
        level,
    };
    qv_obj_t import_fun = QV_OBJ_FROM_PTR(&qv_builtin___import___obj);
    qv_obj_dict_t *override = QV_STATE_VM(qv_module_builtins_override_dict);
    if (override != nullptr) {
        qv_map_elem_t *elem = dict_lookup(override, QV_QSTR___import__);
        if (elem != nullptr) {
            import_fun = elem->value;
        }
    }
    return qv_call_function_n_kw(import_fun, 5, 0, args);
}

// Implements `from module import name`. An existing attribute wins, bound if it is a method.
// Otherwise a module with `__path__` is a package, and the name is tried as a submodule before
// ImportError is raised.
qv_obj_t qv_import_from(qv_obj_t module, qstr name) {
    qv_obj_t dest[2];
    qv_load_method_maybe(module, name, dest);
    if (dest[1] != QV_OBJ_NULL) {
        return qv_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != QV_OBJ_NULL) {
        return dest[0];
    }
    // A package's submodule that has not been imported yet.
    qv_obj_t path[2];
    qv_load_method_maybe(module, QV_QSTR___path__, path);
    if (path[0] != QV_OBJ_NULL) {
        qv_obj_t package_name = qv_load_attr(module, QV_QSTR___name__);
        size_t package_len;
        const char *package = qv_obj_str_get_data(package_name, &package_len);
        size_t name_len;
        const char *sub = (const char *)qstr_data(name, &name_len);
        vstr_t full;
        // Sized for the package name, the dot and the submodule name, so "pkg" and "sub" reserve 3
        // + 1 + 3 bytes for "pkg.sub".
        vstr_init(&full, package_len + 1 + name_len);
        vstr_add_strn(&full, package, package_len);
        vstr_add_byte(&full, '.');
        vstr_add_strn(&full, sub, name_len);
        qstr full_name = qstr_from_strn(vstr_str(&full), vstr_len(&full));
        vstr_clear(&full);
        // The true fromlist follows the rule of Python's `__import__`: with one, the named
        // submodule is returned instead of the top-level package.
        return qv_import_name(full_name, qv_const_true, QV_OBJ_NEW_SMALL_INT(0));
    }
    qv_raise_msg_varg(&qv_type_ImportError, QV_ERROR_TEXT("cannot import name %q"), name);
}

// Implements `from module import *`: each name that does not start with an underscore is stored in
// the current locals. `__all__` is not consulted, and keys that are not interned strings are
// passed over.
void qv_import_all(qv_obj_t module) {
    const qv_obj_module_t *mod = QV_OBJ_TO_PTR(module);
    qv_map_t *map = &mod->globals->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!qv_map_slot_is_filled(map, i)) {
            continue;
        }
        qv_obj_t key = map->table[i].key;
        if (qv_obj_is_qstr(key)) {
            qstr q = QV_OBJ_QSTR_VALUE(key);
            if (*qstr_str(q) != '_') {
                qv_store_name(q, map->table[i].value);
            }
        }
    }
}

// ---- compile and run -------------------------------------------------------

struct namespaces_restore_t {
    nlr_jump_callback_node_t node; // first: the callback receives this record
    qv_obj_dict_t *globals;
    qv_obj_dict_t *locals;
};

// Runs both when an exception unwinds past the record and at the normal end, so code run in other
// namespaces cannot leave them switched.
static void restore_namespaces(void *ctx) {
    namespaces_restore_t *saved = (namespaces_restore_t *)ctx;
    QV_STATE_THREAD(dict_globals) = saved->globals;
    QV_STATE_THREAD(dict_locals) = saved->locals;
}

// Not inlined: the lexer and the parse tree stay in frames of their own.
static QV_NOINLINE qv_obj_t compile_in_own_frames(qv_source_opener_t open, const void *source,
                                                  qv_parse_input_kind_t input_kind, bool is_repl) {
    qv_lexer_t *lex = open(source);
    // Read before parsing, because qv_parse takes the lexer over and the name is still needed by
    // the compiler afterwards.
    qstr source_name = lex->source_name;
    qv_parse_tree_t parse_tree = qv_parse(lex, input_kind);
    return qv_compile(&parse_tree, source_name, is_repl);
}

// Returns the compiled module as a function and does not run it. The call into a separate frame
// comes first, so that by the time the unused stack is cleared the lexer and parse tree lie in it
// and stale pointers there cannot keep objects alive.
qv_obj_t qv_compile_source(qv_source_opener_t open, const void *source, qv_parse_input_kind_t input_kind,
                           bool is_repl) {
    qv_obj_t module_fun = compile_in_own_frames(open, source, input_kind, is_repl);
    // The frames the program runs in are built over the compiler's.
    qv_stack_clear_unused();
    return module_fun;
}

// Null globals mean compile only: the module function is returned instead of being run. With
// globals the result is that of the run. The previous namespaces are restored in either case.
qv_obj_t qv_parse_compile_execute(qv_source_opener_t open, const void *source, qv_parse_input_kind_t input_kind,
                                  qv_obj_dict_t *globals, qv_obj_dict_t *locals) {
    namespaces_restore_t saved;
    saved.globals = QV_STATE_THREAD(dict_globals);
    saved.locals = QV_STATE_THREAD(dict_locals);
    // Registered before either pointer is changed, so no exception can arrive between the switch
    // and the registration. saved must stay in this frame until the callback is popped.
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    if (globals != nullptr) {
        QV_STATE_THREAD(dict_globals) = globals;
    }
    if (locals != nullptr) {
        QV_STATE_THREAD(dict_locals) = locals;
    }
    // The namespaces are switched before compiling, so the compiler and the program both work with
    // the new ones.
    qv_obj_t module_fun = qv_compile_source(open, source, input_kind, input_kind == QV_PARSE_SINGLE_INPUT);
    qv_obj_t result = module_fun;
    if (globals != nullptr) {
        result = qv_call_function_0(module_fun);
    }
    nlr_pop_jump_callback(true);
    return result;
}

// Runs an already compiled module with one dictionary as both globals and locals, as module-level
// code needs, and then restores the caller's namespaces.
qv_obj_t qv_execute_module_fun(qv_obj_t module_fun, qv_obj_dict_t *globals) {
    namespaces_restore_t saved;
    saved.globals = QV_STATE_THREAD(dict_globals);
    saved.locals = QV_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    QV_STATE_THREAD(dict_globals) = globals;
    QV_STATE_THREAD(dict_locals) = globals;
    qv_obj_t result = qv_call_function_0(module_fun);
    // The argument true runs the callback as it is removed, which restores the namespaces on the
    // normal path too.
    nlr_pop_jump_callback(true);
    return result;
}

// ---- next ------------------------------------------------------------------

// next(iterator[, default]): a native iterator's end carries the value a
// generator returned (in stop_iteration_arg) into the StopIteration.
static qv_obj_t builtin_next(size_t n_args, const qv_obj_t *args) {
    // With a default the end of iteration is no error, so the form that turns StopIteration into
    // QV_OBJ_NULL is used. Other exceptions still reach the caller.
    if (n_args > 1) {
        qv_obj_t item = qv_iternext(args[0]);
        return item != QV_OBJ_NULL ? item : args[1];
    }
    // Without a default a Python iterator's own StopIteration passes through unchanged; only a
    // native iterator gets as far as the raise below.
    qv_obj_t item = qv_iternext_allow_raise(args[0]);
    if (item != QV_OBJ_NULL) {
        return item;
    }
    qv_raise_StopIteration(QV_STATE_THREAD(stop_iteration_arg));
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_next_obj, 1, 2, builtin_next);
