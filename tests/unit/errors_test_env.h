// Shared set-up for the map, exception, argument and printing tests: a GC
// heap, interned strings, a string sink and a helper that catches what a
// piece of native code raises.
//
// Stand-ins: the built-in data types (str, tuple, list), the class machinery
// and a few modules are built by other parts of the project that may not be
// in the tree yet. So that these tests link and run meanwhile, this header
// defines weak stand-ins for the symbols those parts will provide: just enough
// str, tuple and list (printing like CPython, iteration, equality) for what
// the tests print and iterate; everything else aborts if ever called. A real
// definition, once linked, takes precedence over each of them.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

// ---- helpers -------------------------------------------------------------------------------

inline void string_sink_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}
inline qv_print_t string_sink(std::string *out) {
    return qv_print_t{out, string_sink_strn};
}

// Runs f under a handler; the exception it raised, or QV_OBJ_NULL. f must
// not own objects with destructors in frames the jump crosses.
template <typename F> qv_obj_t catch_exception(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return QV_OBJ_NULL;
    }
    return (qv_obj_t)(uintptr_t)nlr.ret_val;
}

// str() of an object, or "<raised TypeName: message>" when printing raised.
inline std::string print_to_string(qv_obj_t o, qv_print_kind_t kind = PRINT_STR) {
    std::string out;
    qv_print_t print = string_sink(&out);
    qv_obj_t exc = catch_exception([&] { qv_obj_print_helper(&print, o, kind); });
    if (exc != QV_OBJ_NULL) {
        return "<raised " + print_to_string(exc, PRINT_EXC) + ">";
    }
    return out;
}

// "TypeName: message" of what f raised, or "no exception".
template <typename F> std::string raised_by(F &&f) {
    qv_obj_t exc = catch_exception(f);
    return exc == QV_OBJ_NULL ? "no exception" : print_to_string(exc, PRINT_EXC);
}

inline qv_obj_t qstr_obj(const char *s) {
    return QV_OBJ_NEW_QSTR(qstr_from_str(s));
}

class ErrorsHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        pthread_attr_t attr;
        void *stack_low;
        size_t stack_size;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstack(&attr, &stack_low, &stack_size);
        pthread_attr_destroy(&attr);
        qv_stack_set_top((char *)stack_low + stack_size);
        qv_stack_set_limit(stack_size - 64 * 1024);
        QV_STATE_THREAD(nlr_top) = nullptr;
        QV_STATE_THREAD(nlr_jump_callback_top) = nullptr;
        qv_pystack_init(pystack_, pystack_ + sizeof(pystack_));
        gc_init(heap_, heap_ + sizeof(heap_));
        qstr_init();
    }
    void TearDown() override {
        EXPECT_EQ(QV_STATE_THREAD(nlr_top), nullptr);
        EXPECT_EQ(QV_STATE_THREAD(nlr_jump_callback_top), nullptr);
        while (gc_is_locked()) {
            gc_unlock();
        }
        gc_deinit();
    }

private:
    alignas(16) static inline byte heap_[4 << 20];
    alignas(8) static inline byte pystack_[4096];
};

// ---- stand-ins -------------------------------------------------------------------------------

#define TW_WEAK __attribute__((weak))

[[noreturn]] inline void stand_in_missing(const char *what) {
    fprintf(stderr, "stand-in called: %s is not in the tree yet\n", what);
    abort();
}

// str and bytes: {hash, len, data}; printed raw, or quoted with repr.
inline void stand_in_str_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    size_t len;
    const char *data = qv_obj_str_get_data(o, &len);
    bool is_bytes = qv_obj_is_type(o, &qv_type_bytes);
    if (kind == PRINT_STR && !is_bytes) {
        print->print_strn(print->data, data, len);
        return;
    }
    char quote = kind == PRINT_JSON || (memchr(data, '\'', len) != nullptr && memchr(data, '"', len) == nullptr)
                     ? '"'
                     : '\'';
    qv_printf(print, is_bytes ? "b%c" : "%c", quote);
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = data[i];
        if (c == (unsigned char)quote || c == '\\') {
            qv_printf(print, "\\%c", c);
        } else if (c == '\n') {
            qv_print_str(print, "\\n");
        } else if (c < 0x20 || c == 0x7F || (is_bytes && c >= 0x80)) {
            qv_printf(print, "\\x%02x", c);
        } else {
            print->print_strn(print->data, (const char *)&c, 1);
        }
    }
    qv_printf(print, "%c", quote);
}
inline qv_obj_t stand_in_str_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    return QV_OBJ_NULL;
}

// Calling a type makes an instance through its make_new slot.
inline qv_obj_t stand_in_type_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_type_t *type = QV_OBJ_TO_PTR(self_in);
    if (!QV_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        stand_in_missing("calling a type without make_new");
    }
    return QV_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}
inline void stand_in_type_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    qv_printf(print, "<class '%q'>", (qstr)((const qv_obj_type_t *)QV_OBJ_TO_PTR(o))->name);
}
TW_WEAK extern QV_DEFINE_CONST_OBJ_TYPE(qv_type_type, QV_QSTR_type, QV_TYPE_FLAG_NONE, print, stand_in_type_print, call,
                                        stand_in_type_call);
TW_WEAK extern QV_DEFINE_CONST_OBJ_TYPE(qv_type_str, QV_QSTR_str, QV_TYPE_FLAG_JSON_PRINTABLE, print, stand_in_str_print,
                                        binary_op, stand_in_str_binary_op);
TW_WEAK extern QV_DEFINE_CONST_OBJ_TYPE(qv_type_bytes, QV_QSTR_bytes, 0, print, stand_in_str_print, binary_op,
                                        stand_in_str_binary_op);

TW_WEAK const char *qv_obj_str_get_data(qv_obj_t self_in, size_t *len) {
    if (qv_obj_is_qstr(self_in)) {
        return (const char *)qstr_data(QV_OBJ_QSTR_VALUE(self_in), len);
    }
    const qv_obj_str_t *s = QV_OBJ_TO_PTR(self_in);
    *len = s->len;
    return (const char *)s->data;
}
TW_WEAK bool qv_obj_str_equal(qv_obj_t a, qv_obj_t b) {
    size_t la, lb;
    const char *da = qv_obj_str_get_data(a, &la);
    const char *db = qv_obj_str_get_data(b, &lb);
    return la == lb && memcmp(da, db, la) == 0;
}
TW_WEAK qv_obj_t qv_obj_new_str_copy(const qv_obj_type_t *type, const byte *data, size_t len) {
    qv_obj_str_t *s = qv_obj_malloc(qv_obj_str_t, type);
    byte *copy = (byte *)m_malloc_without_collect(len + 1);
    memcpy(copy, data, len);
    copy[len] = 0;
    s->hash = qstr_compute_hash(copy, len);
    s->len = len;
    s->data = copy;
    return QV_OBJ_FROM_PTR(s);
}
TW_WEAK qv_obj_t qv_obj_new_str(const char *data, size_t len) {
    return qv_obj_new_str_copy(&qv_type_str, (const byte *)data, len);
}
TW_WEAK qv_obj_t qv_obj_new_str_from_vstr(vstr_t *vstr) {
    return qv_obj_new_str(vstr->buf, vstr->len);
}
TW_WEAK qv_obj_t qv_obj_new_bytes(const byte *data, size_t len) {
    return qv_obj_new_str_copy(&qv_type_bytes, data, len);
}

// Iterates the items of a tuple or list stand-in.
struct stand_in_seq_it_t {
    qv_obj_base_t base;
    qv_obj_t seq;
    size_t cur;
};
inline qv_obj_t stand_in_seq_iternext(qv_obj_t self_in) {
    stand_in_seq_it_t *it = QV_OBJ_TO_PTR(self_in);
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(it->seq, &len, &items);
    return it->cur < len ? items[it->cur++] : QV_OBJ_NULL;
}
inline QV_DEFINE_CONST_OBJ_TYPE(stand_in_seq_it_type, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter,
                                stand_in_seq_iternext);
inline qv_obj_t stand_in_seq_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    stand_in_seq_it_t *it = (stand_in_seq_it_t *)iter_buf;
    it->base.type = &stand_in_seq_it_type;
    it->seq = o;
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}
inline void stand_in_seq_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(o, &len, &items);
    bool is_tuple = !qv_obj_is_type(o, &qv_type_list);
    qv_print_str(print, is_tuple ? "(" : "[");
    for (size_t i = 0; i < len; ++i) {
        if (i > 0) {
            qv_print_str(print, ", ");
        }
        qv_obj_print_helper(print, items[i], PRINT_REPR);
    }
    qv_print_str(print, is_tuple ? (len == 1 ? ",)" : ")") : "]");
}
inline qv_obj_t stand_in_seq_unary_op(qv_unary_op_t op, qv_obj_t o) {
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(o, &len, &items);
    return op == QV_UNARY_OP_LEN ? QV_OBJ_NEW_SMALL_INT(len) : QV_OBJ_NULL;
}
TW_WEAK qv_obj_t qv_obj_tuple_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    return stand_in_seq_getiter(o, iter_buf);
}
TW_WEAK extern QV_DEFINE_CONST_OBJ_TYPE(qv_type_tuple, QV_QSTR_tuple, QV_TYPE_FLAG_JSON_PRINTABLE, print,
                                        stand_in_seq_print, unary_op, stand_in_seq_unary_op, iter,
                                        qv_obj_tuple_getiter);
TW_WEAK extern QV_DEFINE_CONST_OBJ_TYPE(qv_type_list, QV_QSTR_list, QV_TYPE_FLAG_JSON_PRINTABLE, print,
                                        stand_in_seq_print, unary_op, stand_in_seq_unary_op, iter,
                                        stand_in_seq_getiter);
TW_WEAK extern const qv_obj_tuple_t qv_const_empty_tuple_obj = {{&qv_type_tuple}, 0};

TW_WEAK qv_obj_t qv_obj_new_tuple(size_t n, const qv_obj_t *items) {
    if (n == 0) {
        return QV_OBJ_FROM_PTR(&qv_const_empty_tuple_obj);
    }
    qv_obj_tuple_t *t = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, n, &qv_type_tuple);
    t->len = n;
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(qv_obj_t));
    }
    return QV_OBJ_FROM_PTR(t);
}
TW_WEAK void qv_obj_list_init(qv_obj_list_t *list, size_t n) {
    list->base.type = &qv_type_list;
    list->alloc = n < 4 ? 4 : n;
    list->len = n;
    list->items = m_new0(qv_obj_t, list->alloc);
}
TW_WEAK qv_obj_t qv_obj_new_list(size_t n, const qv_obj_t *items) {
    qv_obj_list_t *list = qv_obj_malloc(qv_obj_list_t, &qv_type_list);
    qv_obj_list_init(list, n);
    if (items != nullptr) {
        memcpy(list->items, items, n * sizeof(qv_obj_t));
    }
    return QV_OBJ_FROM_PTR(list);
}
TW_WEAK qv_obj_t qv_obj_list_append(qv_obj_t self_in, qv_obj_t item) {
    qv_obj_list_t *list = QV_OBJ_TO_PTR(self_in);
    if (list->len == list->alloc) {
        list->items = m_renew(qv_obj_t, list->items, list->alloc, list->alloc * 2);
        memset(list->items + list->alloc, 0, list->alloc * sizeof(qv_obj_t));
        list->alloc *= 2;
    }
    list->items[list->len++] = item;
    return qv_const_none;
}

// Native types only: a single chain of parent slots.
TW_WEAK bool qv_obj_is_subclass_fast(qv_obj_t object, qv_obj_t classinfo) {
    if (!qv_obj_is_obj(object)) {
        return false;
    }
    const qv_obj_type_t *t = QV_OBJ_TO_PTR(object);
    for (;;) {
        if (QV_OBJ_FROM_PTR(t) == classinfo) {
            return true;
        }
        if (!QV_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        t = (const qv_obj_type_t *)QV_OBJ_TYPE_GET_SLOT(t, parent);
    }
}
TW_WEAK qv_obj_t qv_obj_cast_to_native_base(qv_obj_t self_in, const qv_obj_type_t *native_type) {
    return qv_obj_is_type(self_in, native_type) ? self_in : QV_OBJ_NULL;
}
TW_WEAK const char *qv_common_errno_to_str(qv_obj_t errno_val, char *buf, size_t len) {
    switch (QV_OBJ_SMALL_INT_VALUE(errno_val)) {
        case 2:
            return "No such file/directory";
        case 11:
            return "EAGAIN";
        default:
            return nullptr;
    }
}

// Sinks: the console and sys.stdout both go to the process's stdout here.
inline void stand_in_stdout_strn(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}
TW_WEAK extern const qv_print_t qv_plat_print = {nullptr, stand_in_stdout_strn};
TW_WEAK extern const qv_print_t qv_sys_stdout_print = {nullptr, stand_in_stdout_strn};

// Types and objects nothing here uses beyond their address (tests can only
// name the qstrs the firmware itself uses, so some are nameless).
TW_WEAK extern const qv_obj_type_t qv_type_complex = {{&qv_type_type}, 0, QV_QSTR_complex};
TW_WEAK extern const qv_obj_type_t qv_type_property = {{&qv_type_type}, 0, 0};
TW_WEAK extern const qv_obj_type_t qv_type_classmethod = {{&qv_type_type}, 0, QV_QSTR_classmethod};
TW_WEAK extern const qv_obj_type_t qv_type_staticmethod = {{&qv_type_type}, 0, QV_QSTR_staticmethod};
TW_WEAK extern const qv_obj_type_t qv_type_module = {{&qv_type_type}, 0, 0};
TW_WEAK extern const qv_obj_type_t qv_type_slice = {{&qv_type_type}, 0, 0};
TW_WEAK extern const qv_obj_type_t qv_type_polymorph_iter = {{&qv_type_type}, 0, QV_QSTR_iterator};
TW_WEAK extern const qv_obj_module_t qv_module_builtins = {{&qv_type_module}, nullptr};
TW_WEAK extern const qv_obj_fun_builtin_var_t qv_builtin___import___obj = {{&qv_type_fun_builtin_var}, 0, {}};
TW_WEAK extern const qv_obj_fun_builtin_var_t qv_builtin___build_class___obj = {{&qv_type_fun_builtin_var}, 0, {}};

// Functions no test here reaches.
TW_WEAK qv_obj_t qv_obj_new_complex(qv_float_t, qv_float_t) {
    stand_in_missing("complex");
}
TW_WEAK qv_obj_t qv_obj_complex_binary_op(qv_binary_op_t, qv_float_t, qv_float_t, qv_obj_t) {
    stand_in_missing("complex");
}
TW_WEAK qv_obj_t qv_stream_unbuffered_iter(qv_obj_t) {
    stand_in_missing("streams");
}
TW_WEAK const void *qv_get_stream_raise(qv_obj_t, int) {
    stand_in_missing("streams");
}
TW_WEAK void qv_stream_write_adaptor(void *, const char *, size_t) {
    stand_in_missing("streams");
}
TW_WEAK qv_obj_t qv_obj_new_set(size_t, const qv_obj_t *) {
    stand_in_missing("set");
}
TW_WEAK void qv_obj_set_store(qv_obj_t, qv_obj_t) {
    stand_in_missing("set");
}
TW_WEAK qv_obj_t qv_obj_new_slice(qv_obj_t, qv_obj_t, qv_obj_t) {
    stand_in_missing("slice");
}
TW_WEAK qv_obj_t qv_obj_new_getitem_iter(qv_obj_t *, qv_obj_iter_buf_t *) {
    stand_in_missing("the getitem iterator");
}
TW_WEAK qv_obj_instance_t *qv_obj_new_instance(const qv_obj_type_t *, const qv_obj_type_t **) {
    stand_in_missing("classes");
}
TW_WEAK bool qv_obj_instance_is_callable(qv_obj_t) {
    stand_in_missing("classes");
}
TW_WEAK void qv_load_super_method(qstr, qv_obj_t *) {
    stand_in_missing("classes");
}
TW_WEAK qv_obj_t qv_compile(qv_parse_tree_t *, qstr, bool) {
    stand_in_missing("the compiler");
}
TW_WEAK void nlr_jump_fail(void *) {
    stand_in_missing("the port's nlr_jump_fail");
}
