// The builtins module: the built-in functions and the table of every name
// that programs see without importing anything.
#include <math.h>
#include <string.h>

#include "py/builtin.h"
#include "py/map.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Types defined with the sequences and arrays.
extern const qv_obj_type_t qv_type_enumerate;
extern const qv_obj_type_t qv_type_filter;
extern const qv_obj_type_t qv_type_map;
extern const qv_obj_type_t qv_type_reversed;
extern const qv_obj_type_t qv_type_zip;

// Interns the attribute name handed to getattr, setattr, hasattr and delattr, since the attribute
// machinery works on qstr numbers. A name that is not a str raises TypeError here, before the
// object is touched.
static qstr arg_to_qstr(qv_obj_t name) {
    if (!qv_obj_is_str(name)) {
        qv_raise_TypeError(QV_ERROR_TEXT("attribute name must be a string"));
    }
    // A name that is already interned carries its number in the object word, so no text has to be
    // fetched and searched for.
    if (qv_obj_is_qstr(name)) {
        return QV_OBJ_QSTR_VALUE(name);
    }
    size_t len;
    const char *data = qv_obj_str_get_data(name, &len);
    return qstr_from_strn(data, len);
}

// ---- the REPL's printer --------------------------------------------------------------

static qv_obj_t builtin___repl_print__(qv_obj_t o) {
    // None prints nothing and leaves "_" as it was, so a statement without a result does not wipe
    // the last one.
    if (o != qv_const_none) {
        qv_obj_print_helper(&qv_sys_stdout_print, o, PRINT_REPR);
        qv_print_str(&qv_sys_stdout_print, "\n");
        // Stored only after printing: if the object's repr raises, "_" still holds the previous
        // result.
        qv_module_builtins_override_store(QV_QSTR__, o);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin___repl_print___obj, builtin___repl_print__);

// ---- functions ----------------------------------------------------------

static qv_obj_t builtin_abs(qv_obj_t o) {
    return qv_unary_op(QV_UNARY_OP_ABS, o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_abs_obj, builtin_abs);

// all() and any(): stop at the first item whose truth is `stop_at`.
static qv_obj_t truth_scan(qv_obj_t iterable, bool stop_at) {
    // Stack room for the iterator's state, so that scanning need not allocate; the iterator must
    // not outlive this call.
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(iterable, &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        if (qv_obj_is_true(item) == stop_at) {
            return qv_obj_new_bool(stop_at);
        }
    }
    // Exhausted without a hit, so the answer is the opposite of stop_at. An empty iterable lands
    // here at once: all() gives True and any() gives False. For all([1, 0, 2]) the scan ends at
    // the 0 and the 2 is never fetched.
    return qv_obj_new_bool(!stop_at);
}

static qv_obj_t builtin_all(qv_obj_t o) {
    return truth_scan(o, false);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_all_obj, builtin_all);

static qv_obj_t builtin_any(qv_obj_t o) {
    return truth_scan(o, true);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_any_obj, builtin_any);

static qv_obj_t builtin_bin(qv_obj_t o) {
    // The format would accept a str or float with a misleading ValueError.
    qv_obj_t integer = qv_obj_get_int_obj_maybe(o);
    // Null means the object has no integer value; the error then names its type.
    if (integer == QV_OBJ_NULL) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert %s to int"), qv_obj_get_type_str(o));
    }
    o = integer;
    qv_obj_t format[2];
    // Looks up the format method on the constant format string, giving the method and its self in
    // format[0] and format[1]; the integer is the one argument. bin(5) gives "0b101" and bin(-5)
    // gives "-0b101".
    qv_load_method(QV_OBJ_NEW_QSTR(QV_QSTR__lbrace_colon_hash_b_rbrace_), QV_QSTR_format, format);
    return qv_call_method_self_n_kw(format[0], format[1], 1, 0, &o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_bin_obj, builtin_bin);

static qv_obj_t builtin_callable(qv_obj_t o) {
    return qv_obj_new_bool(qv_obj_is_callable(o));
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_callable_obj, builtin_callable);

static qv_obj_t builtin_chr(qv_obj_t o) {
    qv_int_t c = qv_obj_get_int(o);
    // Checked while c is still signed: after the cast to unichar below, a negative number would
    // look like a huge code point.
    if (c < 0 || c > 0x10FFFF) {
        qv_raise_ValueError(QV_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes hold the longest UTF-8 sequence of the range accepted above. There is no room for
    // a NUL, so the length goes along with the buffer; chr(0x20AC) fills three of the four bytes.
    char buf[4];
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, sizeof(buf), buf);
    vstr_add_char(&vstr, (unichar)c);
    return qv_obj_new_str_via_qstr(buf, vstr.len);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_chr_obj, builtin_chr);

static qv_obj_t builtin_delattr(qv_obj_t o, qv_obj_t name) {
    // A null value asks qv_store_attr to delete the attribute, so setattr and delattr share one
    // path.
    qv_store_attr(o, arg_to_qstr(name), QV_OBJ_NULL);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(qv_builtin_delattr_obj, builtin_delattr);

// Lists names in one of three ways: the keys of the current local scope without an argument, the
// result of the object's own __dir__ if it has one, or else every interned name that the object
// answers to. The last two differ in order and cost, and the probed list comes out in interning
// order, not sorted.
static qv_obj_t builtin_dir(size_t n_args, const qv_obj_t *args) {
    qv_obj_t list = qv_obj_new_list(0, nullptr);
    if (n_args == 0) {
        // The walk covers all allocated slots, not just the number in use, because filled slots
        // can lie anywhere in the table; the check skips the empty ones.
        qv_map_t *map = &QV_STATE_THREAD(dict_locals)->map;
        for (size_t i = 0; i < map->alloc; ++i) {
            if (qv_map_slot_is_filled(map, i)) {
                qv_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    qv_obj_t dest[2];
    qv_load_method_protected(args[0], QV_QSTR___dir__, dest, true);
    // Both entries must be set, a method and its self. A __dir__ that loads as a plain value has
    // no self and is passed over in favour of the probing below.
    if (dest[0] != QV_OBJ_NULL && dest[1] != QV_OBJ_NULL) {
        return qv_call_method_n_kw(0, 0, dest);
    }
    const qstr_pool_t *pool = QV_STATE_VM(last_pool);
    // The newest pool knows how many strings the earlier pools hold, so this sum is the count of
    // all interned strings. It is taken once: names interned while the loop runs are not probed.
    size_t n_qstrs = pool->total_prev_len + pool->len;
    for (size_t q = 2; q < n_qstrs; ++q) {
        // Each probe is a real attribute lookup, so the time grows with the number of strings
        // interned by the whole program, not with the size of the object.
        qv_load_method_protected(args[0], q, dest, true);
        if (dest[0] != QV_OBJ_NULL) {
            qv_obj_list_append(list, QV_OBJ_NEW_QSTR(q));
        }
    }
    return list;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_dir_obj, 0, 1, builtin_dir);

static qv_obj_t builtin_divmod(qv_obj_t a, qv_obj_t b) {
    return qv_binary_op(QV_BINARY_OP_DIVMOD, a, b);
}
static QV_DEFINE_CONST_FUN_OBJ_2(qv_builtin_divmod_obj, builtin_divmod);

static qv_obj_t builtin_getattr(size_t n_args, const qv_obj_t *args) {
    // Converted before the default is considered: a name that is not a string raises TypeError
    // even in the three-argument form.
    qstr attr = arg_to_qstr(args[1]);
    qv_obj_t dest[2];
    if (n_args == 3) {
        // The protected load reports an absent attribute as a null dest[0] instead of raising,
        // which lets the default be returned. The two-argument form uses the plain load and lets
        // the error through.
        qv_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == QV_OBJ_NULL) {
            return args[2];
        }
    } else {
        qv_load_method(args[0], attr, dest);
    }
    // A lookup yields either a value alone (dest[1] null) or a function with its self. The pair is
    // an internal form, so it is packed into a bound method before a program can see it.
    return dest[1] == QV_OBJ_NULL ? dest[0] : qv_obj_new_bound_meth(dest[0], dest[1]);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_getattr_obj, 2, 3, builtin_getattr);

static qv_obj_t builtin_setattr(qv_obj_t o, qv_obj_t name, qv_obj_t value) {
    qv_store_attr(o, arg_to_qstr(name), value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(qv_builtin_setattr_obj, builtin_setattr);

static qv_obj_t builtin_globals() {
    // The live dictionary itself, not a copy: what a program stores in it becomes a global
    // variable.
    return QV_OBJ_FROM_PTR(QV_STATE_THREAD(dict_globals));
}
static QV_DEFINE_CONST_FUN_OBJ_0(qv_builtin_globals_obj, builtin_globals);

static qv_obj_t builtin_hasattr(qv_obj_t o, qv_obj_t name) {
    qv_obj_t dest[2];
    // The same protected lookup as in three-argument getattr, so hasattr is true exactly when that
    // form would not fall back to its default for the same lookup result.
    qv_load_method_protected(o, arg_to_qstr(name), dest, false);
    return qv_obj_new_bool(dest[0] != QV_OBJ_NULL);
}
static QV_DEFINE_CONST_FUN_OBJ_2(qv_builtin_hasattr_obj, builtin_hasattr);

static qv_obj_t builtin_hash(qv_obj_t o) {
    return qv_unary_op(QV_UNARY_OP_HASH, o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_hash_obj, builtin_hash);

static qv_obj_t builtin_hex(qv_obj_t o) {
    // The % operator of the constant format string does the conversion, prefix and sign included:
    // hex(255) gives "0xff".
    return qv_binary_op(QV_BINARY_OP_MODULO, QV_OBJ_NEW_QSTR(QV_QSTR__percent_hash_x), o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_hex_obj, builtin_hex);

static qv_obj_t builtin_id(qv_obj_t o) {
    return qv_obj_id(o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_id_obj, builtin_id);

static qv_obj_t builtin_input(size_t n_args, const qv_obj_t *args) {
    // The prompt is printed in its str form, without a newline, so that typing continues on the
    // same line.
    if (n_args == 1) {
        qv_obj_print_helper(&qv_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int result = qv_hal_input_line(&line);
    // An interrupt drops whatever was typed so far.
    if (result == QV_INPUT_INTERRUPTED) {
        qv_raise_msg(&qv_type_KeyboardInterrupt, nullptr);
    }
    // End of input raises only when nothing was read. If "abc" is followed by end of input, "abc"
    // is returned as a line.
    if (result == QV_INPUT_EOF && line.len == 0) {
        qv_raise_msg(&qv_type_EOFError, nullptr);
    }
    return qv_obj_new_str_from_vstr(&line);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_input_obj, 0, 1, builtin_input);

static qv_obj_t builtin_iter(qv_obj_t o) {
    // No stack buffer here, unlike the loops in this module: the iterator is returned to the
    // program and must outlive this call.
    return qv_getiter(o, nullptr);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_iter_obj, builtin_iter);

static qv_obj_t builtin_len(qv_obj_t o) {
    return qv_obj_len(o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_len_obj, builtin_len);

static qv_obj_t builtin_locals() {
    return QV_OBJ_FROM_PTR(QV_STATE_THREAD(dict_locals));
}
static QV_DEFINE_CONST_FUN_OBJ_0(qv_builtin_locals_obj, builtin_locals);

// max() and min(): the first item whose key beats the best so far.
static qv_obj_t min_max(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs, qv_binary_op_t op) {
    // The order must match allowed_args, because vals is indexed with these names.
    enum { ARG_key, ARG_default };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_key, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_default, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_OBJ_NULL}}, // null: none given
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    // Only keywords are parsed, hence the count of 0 and the null array: the positional arguments
    // are the candidates themselves or the iterable holding them.
    qv_arg_parse_all(0, nullptr, kwargs, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    qv_obj_t key_fn = vals[ARG_key].u_obj;
    qv_obj_t default_value = vals[ARG_default].u_obj;
    qv_obj_t best = QV_OBJ_NULL;
    qv_obj_t best_key = QV_OBJ_NULL;

    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = QV_OBJ_NULL;
    size_t index = 0;
    // One positional argument is an iterable to walk; two or more are compared directly. A null
    // iter tells the loop below which case it is in.
    if (n_args == 1) {
        iter = qv_getiter(args[0], &iter_buf);
    } else if (default_value != QV_OBJ_NULL) {
        qv_raise_TypeError(QV_ERROR_TEXT("default is only allowed with a single iterable"));
    }
    for (;;) {
        qv_obj_t item;
        if (iter != QV_OBJ_NULL) {
            item = qv_iternext(iter);
        } else {
            item = index < n_args ? args[index++] : QV_OBJ_NULL;
        }
        if (item == QV_OBJ_NULL) {
            break;
        }
        // The key function runs once per item. The winner's key is kept in best_key, so it is not
        // computed again for later comparisons.
        qv_obj_t item_key = key_fn == qv_const_none ? item : qv_call_function_1(key_fn, item);
        // The first item is taken without a comparison. The comparison is strict, so a tie keeps
        // the earlier item: max(-2, 2, key=abs) starts with -2 and key 2, then 2 > 2 is false, and
        // -2 is returned.
        if (best == QV_OBJ_NULL || qv_obj_is_true(qv_binary_op(op, item_key, best_key))) {
            best = item;
            best_key = item_key;
        }
    }
    if (best == QV_OBJ_NULL) {
        // Null, not None, marks an omitted default; default=None is therefore a valid choice and
        // is returned for an empty iterable.
        if (default_value == QV_OBJ_NULL) {
            qv_raise_ValueError(QV_ERROR_TEXT("arg is an empty sequence"));
        }
        return default_value;
    }
    return best;
}

static qv_obj_t builtin_max(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs) {
    return min_max(n_args, args, kwargs, QV_BINARY_OP_MORE);
}
// At least one positional argument is required, so min_max can rely on args[0] when it takes the
// single-iterable path.
static QV_DEFINE_CONST_FUN_OBJ_KW(qv_builtin_max_obj, 1, builtin_max);

static qv_obj_t builtin_min(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs) {
    return min_max(n_args, args, kwargs, QV_BINARY_OP_LESS);
}
static QV_DEFINE_CONST_FUN_OBJ_KW(qv_builtin_min_obj, 1, builtin_min);

static qv_obj_t builtin_oct(qv_obj_t o) {
    return qv_binary_op(QV_BINARY_OP_MODULO, QV_OBJ_NEW_QSTR(QV_QSTR__percent_hash_o), o);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_oct_obj, builtin_oct);

static qv_obj_t builtin_ord(qv_obj_t o) {
    size_t len;
    if (qv_obj_is_str(o)) {
        const char *str = qv_obj_str_get_data(o, &len);
        // A str is measured in characters, not bytes: a two-byte "é" counts as one and gives 233.
        // The test for len > 0 comes first so that an empty string never reaches the decoder.
        if (len > 0 && utf8_charlen((const byte *)str, len) == 1) {
            return QV_OBJ_NEW_SMALL_INT(utf8_get_char((const byte *)str));
        }
        // From bytes to characters, so that the error below reports the length a program would see
        // from len().
        len = utf8_charlen((const byte *)str, len);
    } else {
        qv_buffer_info_t bufinfo;
        // Anything else must offer a readable buffer, such as bytes or bytearray, or this raises.
        // Here the length is in bytes and a single byte gives its value, 0 to 255.
        qv_get_buffer_raise(o, &bufinfo, QV_BUFFER_READ);
        len = bufinfo.len;
        if (len == 1) {
            return QV_OBJ_NEW_SMALL_INT(((const byte *)bufinfo.buf)[0]);
        }
    }
    // Reached from both branches for an empty argument or one that is too long.
    qv_raise_TypeError_varg(QV_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)len);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_ord_obj, builtin_ord);

static qv_obj_t builtin_pow(size_t n_args, const qv_obj_t *args) {
    if (n_args == 3) {
        // The function object accepts a third argument so that this call fails with a message of
        // its own rather than with a wrong argument count.
        qv_raise_NotImplementedError(QV_ERROR_TEXT("3-arg pow() not supported"));
    }
    return qv_binary_op(QV_BINARY_OP_POWER, args[0], args[1]);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_pow_obj, 2, 3, builtin_pow);

// A print sink that gathers text for a stream's write method.
static void vstr_sink_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

static qv_obj_t builtin_print(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs) {
    enum { ARG_sep, ARG_end, ARG_file, ARG_flush };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_sep, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_file, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_flush, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(0, nullptr, kwargs, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    qv_obj_t sep = vals[ARG_sep].u_obj;
    qv_obj_t end = vals[ARG_end].u_obj;
    qv_obj_t file = vals[ARG_file].u_obj;
    // Defaults for an omitted argument and for an explicit None alike. Lengths travel with the
    // pointers, so a separator containing a NUL byte is printed whole.
    const char *sep_data = " ";
    size_t sep_len = 1;
    const char *end_data = "\n";
    size_t end_len = 1;
    if (sep != qv_const_none) {
        sep_data = qv_obj_str_get_data(qv_arg_validate_type(sep, &qv_type_str, QV_QSTR_sep), &sep_len);
    }
    if (end != qv_const_none) {
        end_data = qv_obj_str_get_data(qv_arg_validate_type(end, &qv_type_str, QV_QSTR_end), &end_len);
    }

    // Text for another stream goes through its write method in one piece.
    bool to_stdout = file == qv_const_none || file == QV_OBJ_FROM_PTR(&qv_sys_stdout_obj);
    qv_obj_t write[2] = {QV_OBJ_NULL, QV_OBJ_NULL};
    vstr_t text;
    // Only the address of text is taken here; text is initialised further down, on the path for
    // other streams, before anything is printed through the sink.
    qv_print_t sink = {&text, vstr_sink_strn};
    const qv_print_t *print = &qv_sys_stdout_print;
    if (!to_stdout) {
        qv_load_method_maybe(file, QV_QSTR_write, write);
        // Checked before any argument is converted, so a file without a write method fails with no
        // output and without running the arguments' own conversions.
        if (write[0] == QV_OBJ_NULL) {
            qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("stream operation not supported"));
        }
        vstr_init(&text, 16);
        print = &sink;
    }
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            qv_print_strn(print, sep_data, sep_len, 0, 0, 0);
        }
        qv_obj_print_helper(print, args[i], PRINT_STR);
    }
    qv_print_strn(print, end_data, end_len, 0, 0, 0);
    if (!to_stdout) {
        // One write call carries separators, arguments and end together. If converting an argument
        // raises, the stream has received nothing, whereas on the console the earlier arguments
        // are already out.
        qv_obj_t str = qv_obj_new_str_from_vstr(&text);
        qv_call_method_self_n_kw(write[0], write[1], 1, 0, &str);
    }
    if (vals[ARG_flush].u_bool) {
        qv_obj_t target = to_stdout ? QV_OBJ_FROM_PTR(&qv_sys_stdout_obj) : file;
        qv_obj_t flush_method[2];
        qv_load_method_maybe(target, QV_QSTR_flush, flush_method);
        // A target without a flush method is accepted silently.
        if (flush_method[0] != QV_OBJ_NULL) {
            qv_call_method_n_kw(0, 0, flush_method);
        }
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(qv_builtin_print_obj, 0, builtin_print);

static qv_obj_t builtin_repr(qv_obj_t o) {
    vstr_t vstr;
    qv_print_t print;
    // Ties print to the string buffer, so the same printing code that serves the console builds
    // the text here.
    vstr_init_print(&vstr, 16, &print);
    qv_obj_print_helper(&print, o, PRINT_REPR);
    return qv_obj_new_str_from_utf8_vstr(&vstr);
}
static QV_DEFINE_CONST_FUN_OBJ_1(qv_builtin_repr_obj, builtin_repr);

// Integers round to a multiple of 10 ** -digits, halves to the even multiple.
static qv_obj_t round_int(qv_obj_t value, qv_int_t digits) {
    // An integer has no digits after the point, so it is already rounded. An omitted digits
    // argument arrives as 0 and ends here too.
    if (digits >= 0) {
        return value;
    }
    if (digits < -9) {
        // A multiple with more digits than the value rounds it to 0; the
        // check spares computing a huge power of ten (and keeps -digits in
        // range below).
        qv_int_t len = (qv_int_t)qv_obj_str_get_len(builtin_repr(value));
        // With value 12345 and digits -20 the length is 5 and -20 < -5, so the result is 0. An
        // equal count must go on: 9999999999 at -10 digits rounds up to 10000000000.
        if (digits < -len) {
            return QV_OBJ_NEW_SMALL_INT(0);
        }
    }
    // The arithmetic goes through the object operators, since the value and the power of ten may
    // both exceed a machine word.
    qv_obj_t mult = qv_binary_op(QV_BINARY_OP_POWER, QV_OBJ_NEW_SMALL_INT(10), QV_OBJ_NEW_SMALL_INT(-digits));
    qv_obj_t half = qv_binary_op(QV_BINARY_OP_FLOOR_DIVIDE, mult, QV_OBJ_NEW_SMALL_INT(2));
    // Python's modulo takes the sign of the divisor, so rem lies in 0 .. mult - 1 for negative
    // values as well, and down is the multiple at or below the value. For -15 and mult 10, rem is
    // 5 and down is -20.
    qv_obj_t rem = qv_binary_op(QV_BINARY_OP_MODULO, value, mult);
    qv_obj_t down = qv_binary_op(QV_BINARY_OP_SUBTRACT, value, rem);
    bool up = qv_obj_is_true(qv_binary_op(QV_BINARY_OP_MORE, rem, half));
    // An exact tie: the lower multiple stays if its quotient is even. 25 gives down 20, quotient
    // 2, result 20; 35 gives down 30, quotient 3, result 40.
    if (!up && qv_obj_equal(rem, half)) {
        qv_obj_t quotient = qv_binary_op(QV_BINARY_OP_FLOOR_DIVIDE, down, mult);
        up = qv_obj_is_true(qv_binary_op(QV_BINARY_OP_AND, quotient, QV_OBJ_NEW_SMALL_INT(1)));
    }
    return up ? qv_binary_op(QV_BINARY_OP_ADD, down, mult) : down;
}

// The digits argument of round: any integer, one beyond the machine word
// taken as the largest or smallest word (it rounds the same either way).
static qv_int_t round_digits(qv_obj_t digits) {
    // A true int saturates; any other object goes through the ordinary conversion, which may
    // raise.
    return qv_obj_is_type(digits, &qv_type_int) ? qv_obj_int_get_saturated(digits) : qv_obj_get_int(digits);
}

static qv_obj_t builtin_round(size_t n_args, const qv_obj_t *args) {
    qv_obj_t value = args[0];
    if (qv_obj_is_bool(value)) {
        // round(True) must give the integer 1, not the bool, so the value is replaced before the
        // integer path returns it unchanged.
        value = QV_OBJ_NEW_SMALL_INT(value == qv_const_true);
    }
    if (qv_obj_is_int(value)) {
        return round_int(value, n_args > 1 && args[1] != qv_const_none ? round_digits(args[1]) : 0);
    }
    // Order matters for other objects: their own __round__ is preferred, then an integer value,
    // and only then the conversion to float below.
    if (!qv_obj_is_float(value)) {
        qv_obj_t call[3];
        qv_load_method_maybe(value, QV_QSTR___round__, call);
        if (call[0] != QV_OBJ_NULL) {
            // The argument follows the method and its self in the array. The count passed is
            // n_args - 1, so __round__ sees a digits argument only if the caller gave one, and an
            // explicit None reaches it as None.
            call[2] = n_args > 1 ? args[1] : QV_OBJ_NULL;
            return qv_call_method_n_kw(n_args - 1, 0, call);
        }
        qv_obj_t integer = qv_obj_get_int_obj_maybe(value); // an int subclass's instance, __index__
        if (integer != QV_OBJ_NULL) {
            return round_int(integer, n_args > 1 && args[1] != qv_const_none ? round_digits(args[1]) : 0);
        }
    }
    qv_float_t f = qv_obj_get_float(value);
    if (n_args == 1 || args[1] == qv_const_none) {
        // The default rounding mode rounds halves to even.
        return qv_obj_new_int_from_float(nearbyintf(f));
    }
    qv_int_t digits = round_digits(args[1]);
    qv_float_t mult = powf(10.0f, (qv_float_t)digits);
    // Shift, round, shift back: round(2.675, 1) scales to about 26.75, rounds to 27 and divides to
    // 2.7.
    qv_float_t scaled = f * mult;
    // Must come before the division at the end: with digits -60 mult is 0, and 0 / 0 would give
    // NaN. copysignf keeps the sign, so a negative value gives -0.0.
    if (mult == 0.0f && isfinite(f)) {
        return qv_obj_new_float(copysignf(0.0f, f)); // 10 ** digits is below the smallest float
    }
    if (!isfinite(scaled) || !isfinite(mult)) {
        return value; // more digits than a float holds, or not a finite number
    }
    return qv_obj_new_float(nearbyintf(scaled) / mult);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_round_obj, 1, 2, builtin_round);

static qv_obj_t builtin_sorted(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs) {
    // The function object sets only a lower limit on positional arguments, so the upper one is
    // enforced here.
    if (n_args > 1) {
        qv_raise_TypeError(QV_ERROR_TEXT("sorted() takes exactly one positional argument"));
    }
    // Items are gathered into a fresh list, so the argument is left as it was and any iterable
    // will do.
    qv_obj_t list = qv_obj_new_list(0, nullptr);
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(args[0], &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        qv_obj_list_append(list, item);
    }
    // Sorts in place, with the list passed as the sole positional argument, as in a call of its
    // sort method. The keywords go along unexamined; the sort decides which ones it takes.
    qv_obj_list_sort(1, &list, kwargs);
    return list;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(qv_builtin_sorted_obj, 1, builtin_sorted);

static qv_obj_t builtin_sum(size_t n_args, const qv_obj_t *args) {
    qv_obj_t total = n_args > 1 ? args[1] : QV_OBJ_NEW_SMALL_INT(0);
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(args[0], &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        // The running total is the left operand, from left to right: sum([1, 2], 10) goes 10, 11,
        // 13. An empty iterable returns the start value itself.
        total = qv_binary_op(QV_BINARY_OP_ADD, total, item);
    }
    return total;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_sum_obj, 1, 2, builtin_sum);

// ---- the module ---------------------------------------------------------------------------

#define EXCEPTION_ENTRY(name_qstr, name, parent) {QV_ROM_QSTR(name_qstr), QV_ROM_PTR(&qv_type_##name)},

// A function defined above becomes visible to programs only through its entry here. Types are
// listed as the type objects themselves, so int("5") calls the type directly. The exception rows
// come from the hierarchy macro; EXCEPTION_ENTRY supplies the comma after each row, which is why
// that line has none.
static const qv_rom_map_elem_t builtins_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_builtins)},
    {QV_ROM_QSTR(QV_QSTR___build_class__), QV_ROM_PTR(&qv_builtin___build_class___obj)},
    {QV_ROM_QSTR(QV_QSTR___import__), QV_ROM_PTR(&qv_builtin___import___obj)},
    {QV_ROM_QSTR(QV_QSTR___repl_print__), QV_ROM_PTR(&qv_builtin___repl_print___obj)},

    // Types.
    {QV_ROM_QSTR(QV_QSTR_bool), QV_ROM_PTR(&qv_type_bool)},
    {QV_ROM_QSTR(QV_QSTR_bytes), QV_ROM_PTR(&qv_type_bytes)},
    {QV_ROM_QSTR(QV_QSTR_bytearray), QV_ROM_PTR(&qv_type_bytearray)},
    {QV_ROM_QSTR(QV_QSTR_complex), QV_ROM_PTR(&qv_type_complex)},
    {QV_ROM_QSTR(QV_QSTR_dict), QV_ROM_PTR(&qv_type_dict)},
    {QV_ROM_QSTR(QV_QSTR_enumerate), QV_ROM_PTR(&qv_type_enumerate)},
    {QV_ROM_QSTR(QV_QSTR_filter), QV_ROM_PTR(&qv_type_filter)},
    {QV_ROM_QSTR(QV_QSTR_float), QV_ROM_PTR(&qv_type_float)},
    {QV_ROM_QSTR(QV_QSTR_frozenset), QV_ROM_PTR(&qv_type_frozenset)},
    {QV_ROM_QSTR(QV_QSTR_int), QV_ROM_PTR(&qv_type_int)},
    {QV_ROM_QSTR(QV_QSTR_list), QV_ROM_PTR(&qv_type_list)},
    {QV_ROM_QSTR(QV_QSTR_map), QV_ROM_PTR(&qv_type_map)},
    {QV_ROM_QSTR(QV_QSTR_memoryview), QV_ROM_PTR(&qv_type_memoryview)},
    {QV_ROM_QSTR(QV_QSTR_object), QV_ROM_PTR(&qv_type_object)},
    {QV_ROM_QSTR(QV_QSTR_property), QV_ROM_PTR(&qv_type_property)},
    {QV_ROM_QSTR(QV_QSTR_range), QV_ROM_PTR(&qv_type_range)},
    {QV_ROM_QSTR(QV_QSTR_reversed), QV_ROM_PTR(&qv_type_reversed)},
    {QV_ROM_QSTR(QV_QSTR_set), QV_ROM_PTR(&qv_type_set)},
    {QV_ROM_QSTR(QV_QSTR_slice), QV_ROM_PTR(&qv_type_slice)},
    {QV_ROM_QSTR(QV_QSTR_str), QV_ROM_PTR(&qv_type_str)},
    {QV_ROM_QSTR(QV_QSTR_super), QV_ROM_PTR(&qv_type_super)},
    {QV_ROM_QSTR(QV_QSTR_tuple), QV_ROM_PTR(&qv_type_tuple)},
    {QV_ROM_QSTR(QV_QSTR_type), QV_ROM_PTR(&qv_type_type)},
    {QV_ROM_QSTR(QV_QSTR_zip), QV_ROM_PTR(&qv_type_zip)},
    {QV_ROM_QSTR(QV_QSTR_classmethod), QV_ROM_PTR(&qv_type_classmethod)},
    {QV_ROM_QSTR(QV_QSTR_staticmethod), QV_ROM_PTR(&qv_type_staticmethod)},

    // Constants.
    {QV_ROM_QSTR(QV_QSTR_Ellipsis), QV_ROM_PTR(&qv_const_ellipsis_obj)},
    {QV_ROM_QSTR(QV_QSTR_NotImplemented), QV_ROM_PTR(&qv_const_notimplemented_obj)},

    // Functions, in the order of the documented table (setattr beside delattr).
    {QV_ROM_QSTR(QV_QSTR_abs), QV_ROM_PTR(&qv_builtin_abs_obj)},
    {QV_ROM_QSTR(QV_QSTR_all), QV_ROM_PTR(&qv_builtin_all_obj)},
    {QV_ROM_QSTR(QV_QSTR_any), QV_ROM_PTR(&qv_builtin_any_obj)},
    {QV_ROM_QSTR(QV_QSTR_bin), QV_ROM_PTR(&qv_builtin_bin_obj)},
    {QV_ROM_QSTR(QV_QSTR_hex), QV_ROM_PTR(&qv_builtin_hex_obj)},
    {QV_ROM_QSTR(QV_QSTR_oct), QV_ROM_PTR(&qv_builtin_oct_obj)},
    {QV_ROM_QSTR(QV_QSTR_callable), QV_ROM_PTR(&qv_builtin_callable_obj)},
    {QV_ROM_QSTR(QV_QSTR_chr), QV_ROM_PTR(&qv_builtin_chr_obj)},
    {QV_ROM_QSTR(QV_QSTR_compile), QV_ROM_PTR(&qv_builtin_compile_obj)},
    {QV_ROM_QSTR(QV_QSTR_delattr), QV_ROM_PTR(&qv_builtin_delattr_obj)},
    {QV_ROM_QSTR(QV_QSTR_setattr), QV_ROM_PTR(&qv_builtin_setattr_obj)},
    {QV_ROM_QSTR(QV_QSTR_dir), QV_ROM_PTR(&qv_builtin_dir_obj)},
    {QV_ROM_QSTR(QV_QSTR_divmod), QV_ROM_PTR(&qv_builtin_divmod_obj)},
    {QV_ROM_QSTR(QV_QSTR_eval), QV_ROM_PTR(&qv_builtin_eval_obj)},
    {QV_ROM_QSTR(QV_QSTR_exec), QV_ROM_PTR(&qv_builtin_exec_obj)},
    {QV_ROM_QSTR(QV_QSTR_getattr), QV_ROM_PTR(&qv_builtin_getattr_obj)},
    {QV_ROM_QSTR(QV_QSTR_globals), QV_ROM_PTR(&qv_builtin_globals_obj)},
    {QV_ROM_QSTR(QV_QSTR_locals), QV_ROM_PTR(&qv_builtin_locals_obj)},
    {QV_ROM_QSTR(QV_QSTR_hasattr), QV_ROM_PTR(&qv_builtin_hasattr_obj)},
    {QV_ROM_QSTR(QV_QSTR_hash), QV_ROM_PTR(&qv_builtin_hash_obj)},
    {QV_ROM_QSTR(QV_QSTR_help), QV_ROM_PTR(&qv_builtin_help_obj)},
    {QV_ROM_QSTR(QV_QSTR_id), QV_ROM_PTR(&qv_builtin_id_obj)},
    {QV_ROM_QSTR(QV_QSTR_input), QV_ROM_PTR(&qv_builtin_input_obj)},
    {QV_ROM_QSTR(QV_QSTR_isinstance), QV_ROM_PTR(&qv_builtin_isinstance_obj)},
    {QV_ROM_QSTR(QV_QSTR_issubclass), QV_ROM_PTR(&qv_builtin_issubclass_obj)},
    {QV_ROM_QSTR(QV_QSTR_iter), QV_ROM_PTR(&qv_builtin_iter_obj)},
    {QV_ROM_QSTR(QV_QSTR_len), QV_ROM_PTR(&qv_builtin_len_obj)},
    {QV_ROM_QSTR(QV_QSTR_max), QV_ROM_PTR(&qv_builtin_max_obj)},
    {QV_ROM_QSTR(QV_QSTR_min), QV_ROM_PTR(&qv_builtin_min_obj)},
    {QV_ROM_QSTR(QV_QSTR_next), QV_ROM_PTR(&qv_builtin_next_obj)},
    {QV_ROM_QSTR(QV_QSTR_open), QV_ROM_PTR(&qv_vfs_open_obj)},
    {QV_ROM_QSTR(QV_QSTR_ord), QV_ROM_PTR(&qv_builtin_ord_obj)},
    {QV_ROM_QSTR(QV_QSTR_pow), QV_ROM_PTR(&qv_builtin_pow_obj)},
    {QV_ROM_QSTR(QV_QSTR_print), QV_ROM_PTR(&qv_builtin_print_obj)},
    {QV_ROM_QSTR(QV_QSTR_repr), QV_ROM_PTR(&qv_builtin_repr_obj)},
    {QV_ROM_QSTR(QV_QSTR_round), QV_ROM_PTR(&qv_builtin_round_obj)},
    {QV_ROM_QSTR(QV_QSTR_sorted), QV_ROM_PTR(&qv_builtin_sorted_obj)},
    {QV_ROM_QSTR(QV_QSTR_sum), QV_ROM_PTR(&qv_builtin_sum_obj)},

    // Exceptions.
    {QV_ROM_QSTR(QV_QSTR_BaseException), QV_ROM_PTR(&qv_type_BaseException)},
    QV_EXCEPTION_HIERARCHY(EXCEPTION_ENTRY)

    // Listed again at the end; lookups find the entries above.
    {QV_ROM_QSTR(QV_QSTR_help), QV_ROM_PTR(&qv_builtin_help_obj)},
    {QV_ROM_QSTR(QV_QSTR_input), QV_ROM_PTR(&qv_builtin_input_obj)},
    {QV_ROM_QSTR(QV_QSTR_open), QV_ROM_PTR(&qv_vfs_open_obj)},
};
#undef EXCEPTION_ENTRY

// The dictionary is constant, as is its table. Names set at run time, such as the "_" of the REPL,
// therefore go through qv_module_builtins_override_store instead.
static QV_DEFINE_CONST_DICT(builtins_globals, builtins_globals_table);
QV_DEFINE_CONST_MODULE(qv_module_builtins, builtins_globals);
