// Exception types and objects, tracebacks, exception printing and the raise
// helpers (see py/objexcept.h).
#include "py/objexcept.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Defines the built-in exception classes and carries an exception through its life: creation,
// collecting traceback entries, attribute access, printing and raising. An instance of a
// Python-defined exception class holds a native record, which the functions find before they touch
// a field. Creation copes with a full heap by giving up the message or the arguments, and in the
// last resort uses a record reserved in the VM state. The raise helpers build an exception and end
// in nlr_raise, which jumps to a handler and does not return. Empty argument lists and tracebacks
// are shared constants, recognised by address, that must not be written to.
#define EMPTY_TUPLE ((qv_obj_tuple_t *)&qv_const_empty_tuple_obj)
#define EMPTY_TRACEBACK ((qv_obj_traceback_t *)&qv_const_empty_traceback_obj)

// Buffer the errno texts are expanded into.
#define ERRNO_TEXT_LEN (50)

// ---- tracebacks ----------------------------------------------------------------

static void traceback_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    qv_printf(print, "<%q object at %p>", (qstr)QV_QSTR_traceback, (void *)o);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_traceback, QV_QSTR_traceback, QV_TYPE_FLAG_NONE, print, traceback_print);

// Its counts are zero and its data null. Adding an entry replaces it with a record of the
// exception's own, so the constant is not modified.
const qv_obj_traceback_t qv_const_empty_traceback_obj = {{&qv_type_traceback}, 0, 0, nullptr};

// ---- the types -------------------------------------------------------------------

QV_DEFINE_CONST_OBJ_TYPE(qv_type_BaseException, QV_QSTR_BaseException, QV_TYPE_FLAG_NONE, make_new,
                         qv_obj_exception_make_new, print, qv_obj_exception_print, attr, qv_obj_exception_attr);

// Each type gets the same constructor, printer and attribute handler and differs only in name and
// parent. The common constructor is also what is_native_exception_type looks for, so a type with
// another one would not count as native.
#define QV_EXCEPTION_DEFINE(name_qstr, name, base)                                                           \
    QV_DEFINE_CONST_OBJ_TYPE(qv_type_##name, name_qstr, QV_TYPE_FLAG_NONE, make_new, qv_obj_exception_make_new, \
                             print, qv_obj_exception_print, attr, qv_obj_exception_attr, parent, &qv_type_##base);
// The hierarchy macro applies the definition to each of its entries, so a new exception type is
// added to that list and not here.
QV_EXCEPTION_HIERARCHY(QV_EXCEPTION_DEFINE)
#undef QV_EXCEPTION_DEFINE

// Native exception types have exactly one base each, so walking the parent
// slots decides matches without the general class machinery.
static bool native_type_derives_from(const qv_obj_type_t *type, const qv_obj_type_t *base) {
    for (;;) {
        // Tested before moving up, so a type also derives from itself.
        if (type == base) {
            return true;
        }
        // BaseException has no parent slot, which ends the walk. The constructor test ends it at a
        // type that is no native exception.
        if (!QV_OBJ_TYPE_HAS_SLOT(type, parent) ||
            QV_OBJ_TYPE_GET_SLOT(type, make_new) != qv_obj_exception_make_new) {
            return false;
        }
        type = (const qv_obj_type_t *)QV_OBJ_TYPE_GET_SLOT(type, parent);
    }
}

static bool is_native_exception_type(const qv_obj_type_t *type) {
    // The slot has to be tested first, as not every type has a constructor.
    return QV_OBJ_TYPE_HAS_SLOT(type, make_new) && QV_OBJ_TYPE_GET_SLOT(type, make_new) == qv_obj_exception_make_new;
}

bool qv_obj_is_exception_type(qv_obj_t o) {
    // Only classes pass; an exception instance is not an exception type.
    if (!qv_obj_is_type(o, &qv_type_type)) {
        return false;
    }
    const qv_obj_type_t *type = QV_OBJ_TO_PTR(o);
    if (is_native_exception_type(type)) {
        return true;
    }
    // A class written in Python does not have the native constructor in its slot, so its bases are
    // searched for BaseException instead.
    return (type->flags & QV_TYPE_FLAG_USER_CLASS) &&
           qv_obj_is_subclass_fast(o, QV_OBJ_FROM_PTR(&qv_type_BaseException));
}

bool qv_obj_is_exception_instance(qv_obj_t o) {
    // An instance qualifies through its type, so native and Python-defined classes are both
    // covered.
    return qv_obj_is_exception_type(QV_OBJ_FROM_PTR(qv_obj_get_type(o)));
}

bool qv_obj_is_native_exception_instance(qv_obj_t o) {
    // True only if the object is itself the native record; instances of Python-defined classes
    // give false.
    return is_native_exception_type(qv_obj_get_type(o));
}

qv_obj_exception_t *qv_obj_exception_get_native(qv_obj_t o) {
    // The caller must have made sure that o is an exception instance, not a class.
    QV_ASSERT(qv_obj_is_exception_instance(o));
    if (qv_obj_is_native_exception_instance(o)) {
        return QV_OBJ_TO_PTR(o);
    }
    // For a Python-defined class the record is the native base kept by the instance; changes to it
    // are changes to that exception.
    return QV_OBJ_TO_PTR(qv_obj_cast_to_native_base(o, &qv_type_BaseException));
}

bool qv_obj_exception_match(qv_obj_t o, const qv_obj_type_t *type) {
    if (qv_obj_is_exception_instance(o)) {
        // Instances are replaced by their class, so from here on o is a class whichever form the
        // caller passed.
        o = QV_OBJ_FROM_PTR(qv_obj_get_type(o));
    } else if (!qv_obj_is_type(o, &qv_type_type)) {
        return false; // neither an exception nor a class: matches nothing
    }
    const qv_obj_type_t *o_type = QV_OBJ_TO_PTR(o);
    // The short walk along the parents is enough only if both sides are native. A Python-defined
    // class on either side may have several bases and needs the general test.
    if (is_native_exception_type(o_type) && is_native_exception_type(type)) {
        return native_type_derives_from(o_type, type);
    }
    return qv_obj_is_subclass_fast(o, QV_OBJ_FROM_PTR(type));
}

// ---- creating exceptions -------------------------------------------------------

// A fresh record from the heap, or the emergency record when the heap cannot
// give one; either way every field is set.
static qv_obj_exception_t *exception_record(const qv_obj_type_t *type) {
    qv_obj_exception_t *o = m_new_obj_maybe(qv_obj_exception_t);
    if (o == nullptr) {
        // There is a single emergency record. If it is needed again, the fields of the exception
        // that used it before are overwritten.
        o = &QV_STATE_VM(qv_emergency_exception_obj);
    }
    qv_obj_exception_initialize0(o, type);
    return o;
}

void qv_obj_exception_initialize0(qv_obj_exception_t *exc, const qv_obj_type_t *type) {
    exc->base.type = type;
    // The shared empty objects spare an allocation, so this function cannot fail, and args and
    // traceback can be read without a null test.
    exc->args = EMPTY_TUPLE;
    exc->traceback = EMPTY_TRACEBACK;
    // Null stands for no cause and no context in the record; Python code sees None instead.
    exc->cause = QV_OBJ_NULL;
    exc->context = QV_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
}

// Any number of positional arguments; when no tuple can be had the exception
// keeps its type and loses its arguments.
static qv_obj_t new_exception(const qv_obj_type_t *type, size_t n_args, const qv_obj_t *args) {
    qv_obj_exception_t *o = exception_record(type);
    if (n_args != 0) {
        // Header and items are allocated as one block, and the tuple is attached only once it is
        // complete. The items are copied, so the caller's array may be a local one.
        qv_obj_tuple_t *tuple = (qv_obj_tuple_t *)m_malloc_maybe(sizeof(qv_obj_tuple_t) + n_args * sizeof(qv_obj_t));
        if (tuple != nullptr) {
            tuple->base.type = &qv_type_tuple;
            tuple->len = n_args;
            memcpy(tuple->items, args, n_args * sizeof(qv_obj_t));
            o->args = tuple;
        }
    }
    return QV_OBJ_FROM_PTR(o);
}

qv_obj_t qv_obj_exception_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    // Keywords are refused; any number of positional arguments up to the limit is kept as args.
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, QV_OBJ_FUN_ARGS_MAX, false));
    return new_exception(type, n_args, args);
}

qv_obj_t qv_obj_new_exception(const qv_obj_type_t *type) {
    // Python-defined classes must not come this way, as they need an instance around the native
    // record.
    QV_ASSERT(is_native_exception_type(type));
    return new_exception(type, 0, nullptr);
}

qv_obj_t qv_obj_new_exception_args(const qv_obj_type_t *type, size_t n_args, const qv_obj_t *args) {
    QV_ASSERT(is_native_exception_type(type));
    return new_exception(type, n_args, args);
}

namespace {

// The sink that formats an exception's message: grows its buffer while the
// heap allows, then cuts what does not fit. One byte stays for the NUL.
struct message_text_t {
    byte *buf;
    size_t len;
    size_t alloc;
    // Cleared after the first failed attempt to grow, so that the heap is not asked again for each
    // further piece of text.
    bool can_grow;
};

void message_text_strn(void *data, const char *str, size_t len) {
    message_text_t *text = static_cast<message_text_t *>(data);
    if (text->len + len + 1 > text->alloc && text->can_grow) {
        // The old size plus the new text is enough, as len is below alloc; 16 more bytes leave
        // room for short pieces. With alloc 10, len 6 and 8 new bytes, 15 are needed and 34 are
        // requested.
        size_t new_alloc = text->alloc + len + 16;
        byte *new_buf = (byte *)m_realloc_maybe(text->buf, new_alloc, true);
        if (new_buf == nullptr) {
            text->can_grow = false;
        } else {
            text->buf = new_buf;
            text->alloc = new_alloc;
        }
    }
    if (text->len + len + 1 > text->alloc) {
        // Keeps what fits and leaves the last byte for the NUL. In the example, without growth, 3
        // bytes are copied and len ends at 9; later pieces are then cut to nothing.
        len = text->alloc - text->len - 1;
    }
    memcpy(text->buf + text->len, str, len);
    text->len += len;
}

} // namespace

qv_obj_t qv_obj_new_exception_msg_vlist(const qv_obj_type_t *type, qv_rom_error_text_t fmt, va_list args) {
    QV_ASSERT(is_native_exception_type(type));
    QV_ASSERT(fmt != nullptr);
    // When the heap cannot be used at all, the exception goes out with its type alone.
    if (!gc_alloc_possible()) {
        return new_exception(type, 0, nullptr);
    }
    qv_obj_str_t *o_str = m_new_obj_maybe(qv_obj_str_t);
    if (o_str == nullptr) {
        return new_exception(type, 0, nullptr);
    }
    size_t alloc = decompress_length(fmt);
    // The first size comes from the format text; expanded arguments may make the message longer,
    // and then the sink enlarges the buffer.
    message_text_t text = {(byte *)m_malloc_maybe_without_collect(alloc), 0, alloc, true};
    if (text.buf != nullptr) {
        char fmt_text[256]; // the longest message and its NUL
        decompress(fmt, fmt_text);
        qv_print_t print = {&text, message_text_strn};
        qv_vprintf(&print, fmt_text, args);
        // The sink leaves this byte free and does not count it in len.
        text.buf[text.len] = '\0';
    } else {
        // The string object exists but its text has no room, so the message is empty while the
        // exception still has one argument. The static byte must not be written to.
        static const byte empty[1] = {0};
        text.buf = (byte *)empty;
    }
    o_str->base.type = &qv_type_str;
    // Hash and length are taken from the finished text, after any cut, so that they agree with the
    // data.
    o_str->hash = qstr_compute_hash(text.buf, text.len);
    o_str->len = text.len;
    o_str->data = text.buf;
    qv_obj_t arg = QV_OBJ_FROM_PTR(o_str);
    return new_exception(type, 1, &arg);
}

qv_obj_t qv_obj_new_exception_msg_varg(const qv_obj_type_t *type, qv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qv_obj_t exc = qv_obj_new_exception_msg_vlist(type, fmt, ap);
    va_end(ap);
    return exc;
}

qv_obj_t qv_obj_new_exception_msg(const qv_obj_type_t *type, qv_rom_error_text_t msg) {
    // The message is treated as a format without arguments, so a percent sign in it has to be
    // written as %%.
    return qv_obj_new_exception_msg_varg(type, msg);
}

// ---- inspecting exceptions -----------------------------------------------------

qv_obj_t qv_obj_exception_get_value(qv_obj_t o) {
    qv_obj_exception_t *self = qv_obj_exception_get_native(o);
    // The first argument or None, which for a StopIteration is the value the generator returned.
    return self->args->len == 0 ? qv_const_none : self->args->items[0];
}

void qv_obj_exception_clear_traceback(qv_obj_t o) {
    qv_obj_exception_t *self = qv_obj_exception_get_native(o);
    // The record is only let go, not emptied, as something else may still refer to it. The chain
    // and the mark are reset along with it, so the exception is as new except for its arguments.
    self->traceback = EMPTY_TRACEBACK;
    self->cause = QV_OBJ_NULL;
    self->context = QV_OBJ_NULL;
    self->suppress_context = false;
    self->marked = false;
}

void qv_obj_exception_add_traceback(qv_obj_t o, qstr file, size_t line, qstr block) {
    qv_obj_exception_t *self = qv_obj_exception_get_native(o);
    qv_obj_traceback_t *tb = self->traceback;
    // The shared constant must not be written to, so the first entry gives the exception a record
    // of its own.
    if (tb == nullptr || tb == EMPTY_TRACEBACK) {
        tb = m_new_obj_maybe(qv_obj_traceback_t);
        if (tb == nullptr) {
            // Like the exception record, this one exists once, so its fields are reset below
            // before it is used.
            tb = &QV_STATE_VM(qv_emergency_traceback_obj);
        }
        tb->base.type = &qv_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    if (tb->data == nullptr) {
        // Entries are three words each: file, line and block. If there is no memory even for one,
        // the traceback stays empty and the exception travels on.
        tb->data = m_new_maybe(size_t, 3);
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 3 > tb->alloc) {
        // The largest multiple of three that fits is 65535, so 21845 entries can be kept. As the
        // innermost frames come first, it is the outermost ones that are lost.
        if (tb->alloc + 3 > UINT16_MAX) {
            return; // the counts are 16 bits wide; deeper entries are dropped
        }
        size_t *data = m_renew_maybe(size_t, tb->data, tb->alloc, tb->alloc + 3, true);
        // The old data and counts are still valid, so only this entry is missing.
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc += 3;
    }
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += 3;
}

void qv_obj_exception_get_traceback(qv_obj_t o, size_t *n, size_t **values) {
    qv_obj_exception_t *self = qv_obj_exception_get_native(o);
    // An exception without entries gives a count of 0 and a null pointer. Otherwise the pointer
    // leads into the live record, so it may become stale when another entry is added; n counts
    // words, three to an entry.
    if (self->traceback == nullptr || self->traceback == EMPTY_TRACEBACK) {
        *n = 0;
        *values = nullptr;
    } else {
        *n = self->traceback->len;
        *values = self->traceback->data;
    }
}

// ---- attributes ------------------------------------------------------------------

static qv_obj_t null_to_none(qv_obj_t o) {
    return o == QV_OBJ_NULL ? qv_const_none : o;
}

static qv_obj_t nth_arg_or_none(const qv_obj_exception_t *self, size_t n) {
    // Missing arguments read as None, so OSError(2).filename is None and not an error.
    return self->args->len > n ? self->args->items[n] : qv_const_none;
}

static qv_obj_t os_error_strerror(const qv_obj_exception_t *self) {
    if (self->args->len == 0) {
        return qv_const_none;
    }
    // A text given by the program takes precedence over the one looked up from the number.
    if (self->args->len >= 2) {
        return self->args->items[1];
    }
    char buf[ERRNO_TEXT_LEN];
    // buf may hold the text, so the result has to be made into a string object before this
    // function returns.
    const char *text = qv_common_errno_to_str(self->args->items[0], buf, sizeof(buf));
    if (text == nullptr) {
        return qv_const_none;
    }
    return qv_obj_new_str(text, strlen(text));
}

void qv_obj_exception_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    qv_obj_exception_t *self = qv_obj_exception_get_native(self_in);
    if (dest[0] != QV_OBJ_NULL) {
        // Store (dest[1] the value) or delete (dest[1] null); only the chain
        // and the traceback may be stored, nothing may be deleted.
        qv_obj_t value = dest[1];
        if (value == QV_OBJ_NULL) {
            // Returning with dest[0] still set reports that nothing was done.
            return;
        }
        if (attr == QV_QSTR___cause__) {
            self->cause = value == qv_const_none ? QV_OBJ_NULL : value;
            // Setting a cause hides the context when the exception is printed, also when the cause
            // is None; this is what raise ... from None relies on.
            self->suppress_context = true;
        } else if (attr == QV_QSTR___context__) {
            self->context = value == qv_const_none ? QV_OBJ_NULL : value;
        } else if (attr == QV_QSTR___suppress_context__) {
            self->suppress_context = qv_obj_is_true(value);
        } else if (attr == QV_QSTR___traceback__) {
            if (value == qv_const_none) {
                self->traceback = EMPTY_TRACEBACK;
            } else if (qv_obj_is_type(value, &qv_type_traceback)) {
                // The record is shared and not copied: if another exception holds it too, entries
                // added later show up in both.
                self->traceback = QV_OBJ_TO_PTR(value);
            } else {
                qv_raise_TypeError(QV_ERROR_TEXT("__traceback__ must be a traceback or None"));
            }
        } else {
            return;
        }
        // A null dest[0] reports that the store was carried out.
        dest[0] = QV_OBJ_NULL;
        return;
    }

    // On a load dest[0] is null on entry and stays so for a name not handled here. The match
    // includes subclasses of OSError, so they have errno and the other fields too.
    bool is_os_error = qv_obj_exception_match(self_in, &qv_type_OSError);
    if (attr == QV_QSTR_args) {
        dest[0] = QV_OBJ_FROM_PTR(self->args);
    } else if (attr == QV_QSTR_value && qv_obj_exception_match(self_in, &qv_type_StopIteration)) {
        dest[0] = nth_arg_or_none(self, 0);
    } else if (attr == QV_QSTR_errno && is_os_error) {
        dest[0] = nth_arg_or_none(self, 0);
    } else if (attr == QV_QSTR_strerror && is_os_error) {
        dest[0] = os_error_strerror(self);
    } else if (attr == QV_QSTR_filename && is_os_error) {
        // The positions follow Python's order of arguments: errno, strerror, filename, winerror,
        // filename2. Index 3 is passed over here for that reason.
        dest[0] = nth_arg_or_none(self, 2);
    } else if (attr == QV_QSTR_filename2 && is_os_error) {
        dest[0] = nth_arg_or_none(self, 4);
    } else if (attr == QV_QSTR___cause__) {
        dest[0] = null_to_none(self->cause);
    } else if (attr == QV_QSTR___context__) {
        dest[0] = null_to_none(self->context);
    } else if (attr == QV_QSTR___suppress_context__) {
        dest[0] = qv_obj_new_bool(self->suppress_context);
    } else if (attr == QV_QSTR___traceback__) {
        bool none = self->traceback == nullptr || self->traceback == EMPTY_TRACEBACK;
        dest[0] = none ? qv_const_none : QV_OBJ_FROM_PTR(self->traceback);
    }
}

// ---- printing --------------------------------------------------------------------

void qv_obj_exception_print(const qv_print_t *print, qv_obj_t o_in, qv_print_kind_t kind) {
    qv_obj_exception_t *o = qv_obj_exception_get_native(o_in);
    // The flag is split off, so that k can be compared with the plain kinds below.
    qv_print_kind_t k = (qv_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    qv_obj_t args = QV_OBJ_FROM_PTR(o->args);
    size_t n_args = o->args->len;
    if (kind & PRINT_EXC_SUBCLASS) {
        // The class name has been printed by the instance's printer.
        if (k == PRINT_EXC) {
            // Only the separator is missing here; the message itself is printed by the common code
            // further down.
            if (n_args != 0) {
                qv_print_str(print, ": ");
            }
        } else if (k != PRINT_STR) {
            qv_obj_print_helper(print, args, k);
            return;
        }
    } else if (k == PRINT_REPR) {
        qv_printf(print, "%q", (qstr)o->base.type->name);
        // The argument tuple supplies the parentheses, so ValueError('x') prints with its type
        // name in front and no extra text.
        qv_obj_print_helper(print, args, PRINT_REPR);
        return;
    } else if (k == PRINT_EXC) {
        // As CPython does, the bare type name when there is nothing to say.
        qv_printf(print, n_args != 0 ? "%q: " : "%q", (qstr)o->base.type->name);
    } else if (k != PRINT_STR) {
        qv_obj_print_helper(print, args, k);
        return;
    }

    // No arguments means no message. The return also guarantees that items[0] exists below.
    if (n_args == 0) {
        return;
    }
    // The type is compared exactly, so subclasses of OSError print their plain arguments. A number
    // without a known text falls through to the ordinary message as well.
    if (o->base.type == &qv_type_OSError && n_args <= 2 && qv_obj_is_small_int(o->args->items[0])) {
        char buf[ERRNO_TEXT_LEN];
        const char *text = qv_common_errno_to_str(o->args->items[0], buf, sizeof(buf));
        if (text != nullptr) {
            // OSError(2) gives [Errno 2] and the text for 2; a second argument is added after a
            // colon.
            qv_printf(print, "[Errno %d] %s", (int)QV_OBJ_SMALL_INT_VALUE(o->args->items[0]), text);
            if (n_args == 2) {
                qv_print_str(print, ": ");
                qv_obj_print_helper(print, o->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    if (n_args == 1) {
        // A single argument is printed by itself, without the tuple around it: ValueError("x")
        // gives x, while ValueError("x", 1) gives ('x', 1).
        qv_obj_print_helper(print, o->args->items[0], PRINT_STR);
    } else {
        qv_obj_print_helper(print, args, k);
    }
}

namespace {

// Restores an exception's mark when a jump leaves the report half printed.
struct mark_restore_t {
    nlr_jump_callback_node_t node; // first, so the node's address is the record's
    qv_obj_exception_t *exc;
    bool was_marked;
};

void restore_mark(void *ctx) {
    mark_restore_t *restore = static_cast<mark_restore_t *>(ctx);
    // Puts back the earlier value and does not simply clear it, because a caller may have marked
    // the exception before the report began.
    restore->exc->marked = restore->was_marked;
}

// An attribute of an exception, loaded so that any exception it raises is
// swallowed; QV_OBJ_NULL when absent or None.
qv_obj_t load_chain_attr(qv_obj_t exc, qstr attr) {
    qv_obj_t dest[2];
    qv_load_method_protected(exc, attr, dest, true);
    // A method result, with dest[1] filled, is no link in the chain either and counts as absent.
    if (dest[0] == QV_OBJ_NULL || dest[1] != QV_OBJ_NULL || dest[0] == qv_const_none) {
        return QV_OBJ_NULL;
    }
    return dest[0];
}

void print_traceback_entries(const qv_print_t *print, qv_obj_t exc, qv_int_t limit) {
    size_t n;
    size_t *values;
    qv_obj_exception_get_traceback(exc, &n, &values);
    QV_ASSERT(n % 3 == 0);
    // Returning here also spares the header line, and the index arithmetic below needs at least
    // one entry.
    if (n == 0) {
        return;
    }
    // Entries by word index: 0 is the innermost frame, n - 3 the outermost.
    qv_int_t first, last, step;
    // A limit of 0 prints all entries, and a positive one counts from the outermost frame. With
    // four frames (n = 12) and limit 2, first is 9 and last is 6, so the words at 9 and 6 are
    // printed; a limit above 4 makes last 0.
    if (limit >= 0) {
        first = (qv_int_t)n - 3;
        last = limit == 0 || (size_t)limit > n / 3 ? 0 : (qv_int_t)n - 3 * limit;
        step = -3;
    } else {
        size_t count = (size_t)-limit < n / 3 ? (size_t)-limit : n / 3;
        first = 0;
        last = 3 * ((qv_int_t)count - 1);
        step = 3;
    }
    qv_cprintf(print, QV_ERROR_TEXT("Traceback (most recent call last):\n"));
    for (qv_int_t i = first;; i += step) {
        qv_cprintf(print, QV_ERROR_TEXT("  File \"%q\", line %d"), (qstr)values[i], (int)values[i + 1]);
        qstr block = values[i + 2];
        if (block != 0) {
            qv_cprintf(print, QV_ERROR_TEXT(", in %q\n"), block);
        } else {
            qv_print_str(print, "\n");
        }
        // last is itself printed, so the test comes after the output. As a loop condition it would
        // drop that entry.
        if (i == last) {
            break;
        }
    }
}

} // namespace

void qv_obj_print_exception_with_limit(const qv_print_t *print, qv_obj_t exc, qv_int_t limit) {
    // Chains are built by programs and may be arbitrarily long.
    qv_cstack_check();
    // Anything that is no exception skips the chain and the traceback and is only printed as a
    // value.
    if (qv_obj_is_exception_instance(exc)) {
        qv_obj_exception_t *self = qv_obj_exception_get_native(exc);
        // The exception being printed counts as marked too, so a chain that
        // leads back to it (a context cycle) prints each exception once.
        mark_restore_t restore = {{}, self, self->marked};
        // Registered before the mark is set, so that a jump out of the printing below cannot leave
        // the exception marked.
        nlr_push_jump_callback(&restore.node, restore_mark);
        self->marked = true;

        qv_obj_t context = load_chain_attr(exc, QV_QSTR___context__);
        qv_obj_t chained;
        qv_rom_error_text_t banner;
        // An explicit cause comes before the context, as storing it sets suppress_context. After
        // raise ... from None there is no cause either, and nothing is chained.
        if (self->suppress_context || context == QV_OBJ_NULL) {
            chained = load_chain_attr(exc, QV_QSTR___cause__);
            banner = QV_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        } else {
            chained = context;
            banner = QV_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        }
        // A marked exception is either being printed further up in this recursion or was marked by
        // the caller; it is left out together with its banner.
        if (chained != QV_OBJ_NULL && qv_obj_is_exception_instance(chained) &&
            !qv_obj_exception_get_native(chained)->marked) {
            // The earlier exception goes first, so a chain reads from the oldest to the newest:
            // for B raised from A the output is A, the banner, then B.
            qv_obj_print_exception_with_limit(print, chained, limit);
            qv_cprintf(print, QV_ERROR_TEXT("\n%S\n\n"), banner);
        }
        print_traceback_entries(print, exc, limit);
        // Passing true runs the callback as it is removed, so the mark is restored on the normal
        // path too.
        nlr_pop_jump_callback(true);
    }
    qv_obj_print_helper(print, exc, PRINT_EXC);
    qv_print_str(print, "\n");
}

void qv_obj_print_exception(const qv_print_t *print, qv_obj_t exc) {
    qv_obj_print_exception_with_limit(print, exc, 0);
}

// ---- raising ---------------------------------------------------------------------

void qv_raise_msg(const qv_obj_type_t *type, qv_rom_error_text_t msg) {
    // Without a message the exception has no arguments at all, which differs from having an empty
    // string as its argument.
    if (msg == nullptr) {
        nlr_raise(qv_obj_new_exception(type));
    }
    nlr_raise(qv_obj_new_exception_msg(type, msg));
}

void qv_raise_msg_vlist(const qv_obj_type_t *type, qv_rom_error_text_t fmt, va_list args) {
    nlr_raise(qv_obj_new_exception_msg_vlist(type, fmt, args));
}

void qv_raise_msg_varg(const qv_obj_type_t *type, qv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qv_raise_msg_vlist(type, fmt, ap);
}

void qv_raise_msg_str(const qv_obj_type_t *type, const char *text) {
    if (text == nullptr) {
        nlr_raise(qv_obj_new_exception(type));
    }
    // The text goes in as an argument of %s and not as the format, so percent signs inside it are
    // printed as they are.
    nlr_raise(qv_obj_new_exception_msg_varg(type, QV_ERROR_TEXT("%s"), text));
}

// Each use defines a helper that fixes the type; a null message is passed on and gives an
// exception without arguments.
#define QV_RAISE_WITH_MSG(name)                     \
    void qv_raise_##name(qv_rom_error_text_t msg) { \
        qv_raise_msg(&qv_type_##name, msg);         \
    }
QV_RAISE_WITH_MSG(ValueError)
QV_RAISE_WITH_MSG(TypeError)
QV_RAISE_WITH_MSG(AttributeError)
QV_RAISE_WITH_MSG(RuntimeError)
QV_RAISE_WITH_MSG(IndexError)
QV_RAISE_WITH_MSG(NotImplementedError)
#undef QV_RAISE_WITH_MSG

void qv_raise_OSError_msg(qv_rom_error_text_t msg) {
    qv_raise_msg(&qv_type_OSError, msg);
}

// The same for messages with arguments. The format must not be null here, as it goes straight to
// the formatter.
#define QV_RAISE_WITH_FORMAT(name)                       \
    void qv_raise_##name##_varg(qv_rom_error_text_t fmt, ...) { \
        va_list ap;                                      \
        va_start(ap, fmt);                               \
        qv_raise_msg_vlist(&qv_type_##name, fmt, ap);    \
    }
QV_RAISE_WITH_FORMAT(ValueError)
QV_RAISE_WITH_FORMAT(TypeError)
QV_RAISE_WITH_FORMAT(RuntimeError)
QV_RAISE_WITH_FORMAT(IndexError)
QV_RAISE_WITH_FORMAT(NotImplementedError)
QV_RAISE_WITH_FORMAT(OverflowError)
#undef QV_RAISE_WITH_FORMAT

void qv_raise_type_arg(const qv_obj_type_t *type, qv_obj_t obj) {
    // The object itself becomes the single argument, unformatted, so a handler can get it back
    // through args[0].
    nlr_raise(qv_obj_new_exception_args(type, 1, &obj));
}

void qv_raise_StopIteration(qv_obj_t obj) {
    // Null means that there is no value to carry, and the value attribute then reads as None. A
    // None object passed in is kept as an argument.
    if (obj == QV_OBJ_NULL) {
        nlr_raise(qv_obj_new_exception(&qv_type_StopIteration));
    }
    qv_raise_type_arg(&qv_type_StopIteration, obj);
}

void qv_raise_OSError(int errno_) {
    // The number is stored as a small integer, which is what the printer requires before it shows
    // the errno text.
    qv_raise_type_arg(&qv_type_OSError, QV_OBJ_NEW_SMALL_INT(errno_));
}

void qv_raise_OSError_errno_str(int errno_, qv_obj_t text) {
    // As second argument the text becomes strerror, and it is printed after the standard text for
    // the number.
    qv_obj_t args[2] = {QV_OBJ_NEW_SMALL_INT(errno_), text};
    nlr_raise(qv_obj_new_exception_args(&qv_type_OSError, 2, args));
}

void qv_raise_ZeroDivisionError() {
    qv_raise_msg(&qv_type_ZeroDivisionError, QV_ERROR_TEXT("division by zero"));
}

void qv_raise_recursion_depth() {
    // Python code can catch this like any other RuntimeError.
    qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("maximum recursion depth exceeded"));
}

void qv_raise_TypeError_int_conversion(qv_obj_t obj) {
    // The message names the type of the object and not its value, so the object's own code is not
    // run to print it.
    qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert %s to int"), qv_obj_get_type_str(obj));
}

// Turns the operand of a raise statement into an instance, and returns it without raising it. A
// class is called without arguments, so raise ValueError acts like raise ValueError().
qv_obj_t qv_make_raise_obj(qv_obj_t o) {
    if (qv_obj_is_exception_type(o)) {
        // A class's __new__ may return anything, which is no exception
        // record unless it is an exception instance.
        o = qv_call_function_0(o);
    }
    if (qv_obj_is_exception_instance(o)) {
        return o;
    }
    // An unsuitable operand is reported by handing back a TypeError to be raised in its place, so
    // the result is an exception instance either way.
    return qv_obj_new_exception_msg(&qv_type_TypeError, QV_ERROR_TEXT("exceptions must derive from BaseException"));
}
