// Argument checking: signature words, allowed-argument tables and the
// validators (see py/argcheck.h).
#include "py/argcheck.h"

#include "py/map.h"
#include "py/objexcept.h"

// For a minimum of 1, a maximum of 3 and no keywords, sig is (1 << 17) | (3 << 1) = 131078.
// Shifting by 17 gives 1; shifting by 1 gives 65539, and the mask removes the minimum's bit to
// leave 3.
void qv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xFFFF;
    bool takes_kw = sig & 1;
    if (n_kw != 0 && !takes_kw) {
        qv_raise_TypeError(QV_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // A fixed count gets one message for both too few and too many. With a range, the two cases
    // differ: a minimum of 3 and one argument given reports 2 missing.
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("function missing %d required positional arguments"),
                                (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)n_args_max,
                                (int)n_args);
    }
}

// Shared by the two ways to exceed the positional arguments: a value landing on a keyword-only
// entry, and more values than the table has entries.
[[noreturn]] static void too_many_positional() {
    qv_raise_TypeError(QV_ERROR_TEXT("function got too many positional arguments"));
}

// Called when kws holds keywords that no argument took: names the first one
// that matches no argument from position n_pos on.
[[noreturn]] static void unexpected_keyword(size_t n_pos, qv_map_t *kws, size_t n_allowed, const qv_arg_t *allowed) {
    // The scan covers the allocated slots rather than the used count, because a hash table may
    // have empty and deleted slots between its keys.
    for (size_t i = 0; i < kws->alloc; ++i) {
        qv_obj_t key = kws->table[i].key;
        if (key == QV_OBJ_NULL || key == QV_OBJ_SENTINEL) {
            continue;
        }
        bool matched = false;
        // Starting at n_pos leaves out arguments already given by position. A keyword that repeats
        // one of them therefore counts as unmatched and is named in the error.
        for (size_t j = n_pos; j < n_allowed && !matched; ++j) {
            matched = key == QV_OBJ_NEW_QSTR(allowed[j].qst);
        }
        if (!matched && qv_obj_is_qstr(key)) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("unexpected keyword argument '%q'"), QV_OBJ_QSTR_VALUE(key));
        }
    }
    // Reached when no unmatched key is a qstr, so there is no name to print.
    qv_raise_TypeError(QV_ERROR_TEXT("function got extra keyword arguments"));
}

void qv_arg_parse_all(size_t n_pos, const qv_obj_t *pos, qv_map_t *kws, size_t n_allowed, const qv_arg_t *allowed,
                      qv_arg_val_t *out_vals) {
    // These two counters are how leftovers are noticed: the loop visits table entries, not inputs,
    // so an input that no entry takes shows up only as a count that falls short.
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        qv_obj_t given;
        if (i < n_pos) {
            // Table order is positional order, so a value at this index would bind a keyword-only
            // argument by position.
            if (allowed[i].flags & QV_ARG_KW_ONLY) {
                too_many_positional();
            }
            given = pos[i];
            pos_found++;
        } else {
            qv_map_elem_t *kw = kws == nullptr ? nullptr
                                               : qv_map_lookup(kws, QV_OBJ_NEW_QSTR(allowed[i].qst), QV_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & QV_ARG_REQUIRED) {
                    qv_raise_TypeError_varg(QV_ERROR_TEXT("missing required argument '%q'"), (qstr)allowed[i].qst);
                }
                // The default is copied as a whole union without conversion, so the table must set
                // the member that matches the entry's kind. No counter moves, since no input was
                // consumed.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // The kind bits select which union member is written, and the caller must read that same
        // member. Required and keyword-only flags are masked off first.
        switch (allowed[i].flags & QV_ARG_KIND_MASK) {
            case QV_ARG_BOOL:
                out_vals[i].u_bool = qv_obj_is_true(given);
                break;
            case QV_ARG_INT:
                out_vals[i].u_int = qv_obj_get_int(given);
                break;
            default:
                QV_ASSERT((allowed[i].flags & QV_ARG_KIND_MASK) == QV_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // True when there are more positionals than entries: with 3 values and 2 entries the loop
    // stops at pos_found = 2.
    if (pos_found < n_pos) {
        too_many_positional();
    }
    // Comparing counts avoids a second pass over the keywords when all is well. A keyword naming
    // an argument already given by position was never looked up, so it also leaves kws_found below
    // used.
    if (kws != nullptr && kws_found < kws->used) {
        unexpected_keyword(n_pos, kws, n_allowed, allowed);
    }
}

void qv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const qv_obj_t *args, size_t n_allowed,
                               const qv_arg_t *allowed, qv_arg_val_t *out_vals) {
    qv_map_t kw_args;
    // The pairs are read in place as map elements, so each name must be followed directly by its
    // value, as in qv_map_elem_t. The map lives on this stack frame and serves only for the call
    // below.
    qv_map_init_fixed_table(&kw_args, n_kw, (const qv_map_elem_t *)(args + n_pos));
    qv_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- validators ------------------------------------------------------------------

qv_int_t qv_arg_validate_int_min(qv_int_t i, qv_int_t min, qstr arg_name) {
    if (i < min) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

qv_int_t qv_arg_validate_int_range(qv_int_t i, qv_int_t min, qv_int_t max, qstr arg_name) {
    // Both ends are allowed: with min 0 and max 255, 255 passes and 256 raises "must be 0-255".
    if (i < min || i > max) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

qv_int_t qv_arg_validate_index_range(qv_int_t i, qv_int_t min, qv_int_t max, qstr arg_name) {
    // Same inclusive test as qv_arg_validate_int_range; only the exception type differs, so that a
    // bad index surfaces as IndexError.
    if (i < min || i > max) {
        qv_raise_IndexError_varg(QV_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

qv_int_t qv_arg_validate_length_min(qv_int_t length, qv_int_t min, qstr arg_name) {
    if (length < min) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

qv_int_t qv_arg_validate_length(qv_int_t length, qv_int_t required, qstr arg_name) {
    if (length != required) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q length must be %d"), arg_name, (int)required);
    }
    return length;
}

[[noreturn]] static void wrong_type(qv_obj_t obj, qstr expected, qstr arg_name) {
    qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, expected,
                            qv_obj_get_type_qstr(obj));
}

qv_obj_t qv_arg_validate_type(qv_obj_t obj, const qv_obj_type_t *type, qstr arg_name) {
    // Types are compared by identity, so an object whose own type merely derives from the expected
    // one is rejected.
    if (qv_obj_get_type(obj) != type) {
        wrong_type(obj, type->name, arg_name);
    }
    return obj;
}

qv_obj_t qv_arg_validate_type_or_none(qv_obj_t obj, const qv_obj_type_t *type, qstr arg_name) {
    // None is tested first and returned as it is, so callers must handle it before using the
    // result as a pointer to the type.
    if (obj != qv_const_none && qv_obj_get_type(obj) != type) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)QV_QSTR_None, qv_obj_get_type_qstr(obj));
    }
    return obj;
}

qv_int_t qv_arg_validate_type_int(qv_obj_t obj, qstr arg_name) {
    qv_int_t value;
    // The non-raising conversion is used so that the error can name the argument and the type that
    // was given.
    if (!qv_obj_get_int_maybe(obj, &value)) {
        wrong_type(obj, QV_QSTR_int, arg_name);
    }
    return value;
}

qv_float_t qv_arg_validate_type_float(qv_obj_t obj, qstr arg_name) {
    qv_float_t value;
    if (!qv_obj_get_float_maybe(obj, &value)) {
        wrong_type(obj, QV_QSTR_float, arg_name);
    }
    return value;
}

qv_float_t qv_arg_validate_obj_float_non_negative(qv_obj_t obj, qstr arg_name, qv_float_t default_for_null) {
    // A null object means the argument was not given. The default is returned without the range
    // check, so it may be a negative marker value.
    if (obj == QV_OBJ_NULL) {
        return default_for_null;
    }
    qv_float_t value = qv_arg_validate_type_float(obj, arg_name);
    if (value < 0.0f) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return value;
}

void qv_arg_error_invalid(qstr arg_name) {
    qv_raise_ValueError_varg(QV_ERROR_TEXT("invalid %q"), arg_name);
}

void qv_arg_error_unimpl_kw() {
    qv_raise_NotImplementedError(QV_ERROR_TEXT("keyword arguments not implemented; use positional arguments"));
}
