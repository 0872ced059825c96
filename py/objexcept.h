// Exception objects, tracebacks and the raise helpers.
//
// An exception is a qv_obj_exception_t on the GC heap (or the interpreter
// state's emergency record when the heap cannot provide one). Its traceback is
// a list of (source file qstr, line, block qstr) triples, innermost frame
// first, stored 3 words at a time in a heap array; the constant empty
// traceback stands for "none yet". Creating an exception or recording a
// traceback entry never fails for lack of memory: the emergency records, the
// empty tuple and dropped entries take the place of what cannot be allocated.
//
// Every raise helper below never returns: it jumps to the innermost handler
// (py/nlr.h). Messages are compressed records (QV_ERROR_TEXT), formatted with
// the qv_printf directives (%q for names, %d, %s ...).
#pragma once

#include "py/obj.h"
#include "py/print.h"
#include "py/messages.h"

struct qv_obj_traceback_t {
    qv_obj_base_t base;
    uint16_t alloc; // capacity of data in words (low half of the word)
    uint16_t len;   // words used, a multiple of 3
    size_t *data;   // triples: file qstr, line, block qstr (0 = unknown)
};

struct qv_obj_exception_t {
    qv_obj_base_t base;
    qv_obj_tuple_t *args;           // the shared empty tuple when none
    qv_obj_traceback_t *traceback;  // &qv_const_empty_traceback_obj until the first entry
    qv_obj_t cause;                 // __cause__, QV_OBJ_NULL when none
    qv_obj_t context;               // __context__, QV_OBJ_NULL when none
    bool suppress_context;          // __suppress_context__
    bool marked;                    // being printed as a chained exception (stops cycles)
};

// ---- the types -----------------------------------------------------------------

// The built-in exception hierarchy below the root BaseException (which
// derives from object), each parent before its children:
// X(name qstr, name, parent). ReloadException stops a running program for an
// automatic reload.
#define QV_EXCEPTION_HIERARCHY(X) \
    X(QV_QSTR_SystemExit, SystemExit, BaseException) \
    X(QV_QSTR_KeyboardInterrupt, KeyboardInterrupt, BaseException) \
    X(QV_QSTR_ReloadException, ReloadException, BaseException) \
    X(QV_QSTR_GeneratorExit, GeneratorExit, BaseException) \
    X(QV_QSTR_Exception, Exception, BaseException) \
    X(QV_QSTR_StopIteration, StopIteration, Exception) \
    X(QV_QSTR_StopAsyncIteration, StopAsyncIteration, Exception) \
    X(QV_QSTR_ArithmeticError, ArithmeticError, Exception) \
    X(QV_QSTR_OverflowError, OverflowError, ArithmeticError) \
    X(QV_QSTR_ZeroDivisionError, ZeroDivisionError, ArithmeticError) \
    X(QV_QSTR_AssertionError, AssertionError, Exception) \
    X(QV_QSTR_AttributeError, AttributeError, Exception) \
    X(QV_QSTR_EOFError, EOFError, Exception) \
    X(QV_QSTR_ImportError, ImportError, Exception) \
    X(QV_QSTR_MemoryError, MemoryError, Exception) \
    X(QV_QSTR_NameError, NameError, Exception) \
    X(QV_QSTR_TypeError, TypeError, Exception) \
    X(QV_QSTR_LookupError, LookupError, Exception) \
    X(QV_QSTR_IndexError, IndexError, LookupError) \
    X(QV_QSTR_KeyError, KeyError, LookupError) \
    X(QV_QSTR_OSError, OSError, Exception) \
    X(QV_QSTR_ConnectionError, ConnectionError, OSError) \
    X(QV_QSTR_BrokenPipeError, BrokenPipeError, ConnectionError) \
    X(QV_QSTR_TimeoutError, TimeoutError, OSError) \
    X(QV_QSTR_RuntimeError, RuntimeError, Exception) \
    X(QV_QSTR_NotImplementedError, NotImplementedError, RuntimeError) \
    X(QV_QSTR_SyntaxError, SyntaxError, Exception) \
    X(QV_QSTR_IndentationError, IndentationError, SyntaxError) \
    X(QV_QSTR_ValueError, ValueError, Exception) \
    X(QV_QSTR_UnicodeError, UnicodeError, ValueError) \
    X(QV_QSTR_Warning, Warning, Exception) \
    X(QV_QSTR_FutureWarning, FutureWarning, Warning)

extern const qv_obj_type_t qv_type_BaseException;
#define QV_EXCEPTION_DECLARE(name_qstr, name, parent) extern const qv_obj_type_t qv_type_##name;
QV_EXCEPTION_HIERARCHY(QV_EXCEPTION_DECLARE)
#undef QV_EXCEPTION_DECLARE

extern const qv_obj_type_t qv_type_traceback;
// All zero: stands for the absence of a traceback.
extern const qv_obj_traceback_t qv_const_empty_traceback_obj;

// The `traceback` module (for the built-in module table).
extern const qv_obj_module_t qv_module_traceback;

// ---- creating exceptions -------------------------------------------------------

// make_new of every exception type: any number of positional arguments, no
// keywords.
qv_obj_t qv_obj_exception_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args);
// From native code; type must be a native exception type.
qv_obj_t qv_obj_new_exception(const qv_obj_type_t *type);
qv_obj_t qv_obj_new_exception_args(const qv_obj_type_t *type, size_t n_args, const qv_obj_t *args);
// One str argument formatted from a compressed format; without memory the
// exception may lack its message but keeps its type.
qv_obj_t qv_obj_new_exception_msg(const qv_obj_type_t *type, qv_rom_error_text_t msg);
qv_obj_t qv_obj_new_exception_msg_varg(const qv_obj_type_t *type, qv_rom_error_text_t fmt, ...);
qv_obj_t qv_obj_new_exception_msg_vlist(const qv_obj_type_t *type, qv_rom_error_text_t fmt, va_list args);
// Prepares a static record (the preallocated KeyboardInterrupt and reload
// exceptions): type set, no arguments, empty traceback, no chain, flags clear.
void qv_obj_exception_initialize0(qv_obj_exception_t *exc, const qv_obj_type_t *type);

// ---- inspecting exceptions -----------------------------------------------------

// A native exception type, or a class derived from BaseException.
bool qv_obj_is_exception_type(qv_obj_t o);
bool qv_obj_is_exception_instance(qv_obj_t o);
bool qv_obj_is_native_exception_instance(qv_obj_t o);
// The native record (the object itself, or a class instance's native base).
qv_obj_exception_t *qv_obj_exception_get_native(qv_obj_t o);
// o (an exception instance or type) is type or derives from it.
bool qv_obj_exception_match(qv_obj_t o, const qv_obj_type_t *type);
// The first argument, or None without arguments.
qv_obj_t qv_obj_exception_get_value(qv_obj_t o);
void qv_obj_exception_clear_traceback(qv_obj_t o);
void qv_obj_exception_add_traceback(qv_obj_t o, qstr file, size_t line, qstr block);
// Words used and the triples; 0 and null without a traceback.
void qv_obj_exception_get_traceback(qv_obj_t o, size_t *n, size_t **values);

// Slots shared by every exception type.
void qv_obj_exception_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind);
void qv_obj_exception_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest);

// qv_obj_print_exception and qv_obj_print_exception_with_limit (the full
// report: chained exceptions, traceback, the exception line) are declared in
// py/obj.h. limit 0 prints every entry, L > 0 the L outermost, L < 0 the |L|
// innermost.

// ---- raising -------------------------------------------------------------------

// type with the message (no arguments when msg is null).
[[noreturn]] void qv_raise_msg(const qv_obj_type_t *type, qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_msg_varg(const qv_obj_type_t *type, qv_rom_error_text_t fmt, ...);
[[noreturn]] void qv_raise_msg_vlist(const qv_obj_type_t *type, qv_rom_error_text_t fmt, va_list args);
// A plain NUL-terminated message (no arguments when text is null).
[[noreturn]] void qv_raise_msg_str(const qv_obj_type_t *type, const char *text);

[[noreturn]] void qv_raise_ValueError(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_TypeError(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_AttributeError(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_RuntimeError(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_IndexError(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_NotImplementedError(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_OSError_msg(qv_rom_error_text_t msg);
[[noreturn]] void qv_raise_ValueError_varg(qv_rom_error_text_t fmt, ...);
[[noreturn]] void qv_raise_TypeError_varg(qv_rom_error_text_t fmt, ...);
[[noreturn]] void qv_raise_RuntimeError_varg(qv_rom_error_text_t fmt, ...);
[[noreturn]] void qv_raise_IndexError_varg(qv_rom_error_text_t fmt, ...);
[[noreturn]] void qv_raise_NotImplementedError_varg(qv_rom_error_text_t fmt, ...);
[[noreturn]] void qv_raise_OverflowError_varg(qv_rom_error_text_t fmt, ...);

// type with the single argument obj, for example KeyError(key).
[[noreturn]] void qv_raise_type_arg(const qv_obj_type_t *type, qv_obj_t obj);
// StopIteration(obj), or StopIteration() when obj is null.
[[noreturn]] void qv_raise_StopIteration(qv_obj_t obj);
[[noreturn]] void qv_raise_OSError(int errno_);
[[noreturn]] void qv_raise_OSError_errno_str(int errno_, qv_obj_t text);
[[noreturn]] void qv_raise_ZeroDivisionError();
[[noreturn]] void qv_raise_recursion_depth();
// TypeError: obj's type cannot be converted to int.
[[noreturn]] void qv_raise_TypeError_int_conversion(qv_obj_t obj);

// What `raise o` raises: an exception type is called with no arguments, an
// instance is used as it is, anything else becomes a TypeError. Returns.
qv_obj_t qv_make_raise_obj(qv_obj_t o);
