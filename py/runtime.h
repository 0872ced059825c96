// The runtime: the generic operations that the interpreter loop and native
// code perform on arbitrary objects through their type slots.
//
// This is the umbrella header of the interpreter core. Most files include it
// and get the object model, the heap, interned strings, exceptions, printing,
// argument checking and numbers with it.
//
// Conventions every operation here follows:
// - Errors are raised through the non-local return (nlr_jump); an operation
//   that raises never returns, so callers need no error codes.
// - Argument arrays ("args") hold n_args positional values followed by n_kw
//   (name qstr word, value) pairs.
// - QV_OBJ_NULL means "absent": not found, not supported, end of iteration.
// - The current namespaces are qv_state_ctx.thread.dict_locals and
//   dict_globals; anything that changes them restores them on every exit,
//   including exits by exception (jump callbacks).
#pragma once

// Object model and memory.
#include "py/gc.h"
#include "py/misc.h"
#include "py/mpstate.h"
#include "py/obj.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

// Exceptions, printing, argument checking, maps.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/vstr.h"

// Numbers.
#include "py/objfloat.h"
#include "py/objint.h"

// Strings, sequences, iterators, streams, classes, modules and builtins.
#include "py/builtin.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/sequence.h"
#include "py/stream.h"

// The front end.
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"

// Frames and the interpreter loop.
#include "py/bc.h"

// ---- start-up --------------------------------------------------------------

// Resets the interpreter state for a fresh run: qstr pools, pending exception,
// preallocated exceptions, sys.modules, __main__, builtins override, sys.path
// and sys.argv.
void qv_init();
void qv_deinit();

// ---- names -----------------------------------------------------------------

qv_obj_t qv_load_name(qstr q);
qv_obj_t qv_load_global(qstr q);

// What lookups of names in module namespaces found, by (namespace, name):
// the slot holding the name, or that the name is absent. A slot is checked
// on every use (its key must still be the name: keys are unique, so it is
// then the answer), which needs no invalidation at all. An absence holds
// while qv_namespaces_version is what it was: every change to a namespace
// the cache has answered from, and every map made at such an address,
// bumps it (py/map.h). With an absence the entry keeps the name's element in
// the constant builtins table (or null), which never changes; names assigned
// into builtins are looked up every time.
struct qv_global_name_entry_t {
    const qv_map_t *map;
    qstr q;
    size_t slot;      // QV_GLOBAL_NAME_ABSENT: not in the namespace
    uint32_t version; // for an absence: qv_namespaces_version when found absent
    const qv_map_elem_t *builtin;
};
#define QV_GLOBAL_NAME_ABSENT ((size_t)-1)
#define QV_GLOBAL_NAME_CACHE_BITS (6)
extern qv_global_name_entry_t qv_global_name_cache[1 << QV_GLOBAL_NAME_CACHE_BITS];
// Forgets what the global-name cache knows.
void qv_global_name_cache_clear();

// The slot is chosen by the name alone (the entry records the namespace): a
// program's names then share slots the same way wherever the heap puts its
// namespaces, so its speed does not move with unrelated allocations.
inline qv_global_name_entry_t *qv_global_name_entry_of(qstr q) {
    uint32_t hash = (uint32_t)q * 2654435761u;
    return &qv_global_name_cache[hash >> (32 - QV_GLOBAL_NAME_CACHE_BITS)];
}

// The value of global q when the cache knows it without a search, else
// QV_OBJ_NULL (qv_load_global then answers, or raises): for the
// interpreter loop's name loads.
inline qv_obj_t qv_load_global_cached(qstr q) {
    const qv_map_t *map = &QV_STATE_THREAD(dict_globals)->map;
    const qv_global_name_entry_t *entry = qv_global_name_entry_of(q);
    if (entry->map != map || entry->q != q) {
        return QV_OBJ_NULL;
    }
    if (entry->slot != QV_GLOBAL_NAME_ABSENT) {
        return entry->slot < map->alloc && map->table[entry->slot].key == QV_OBJ_NEW_QSTR(q)
                   ? map->table[entry->slot].value
                   : QV_OBJ_NULL;
    }
    if (entry->version != qv_namespaces_version || entry->builtin == nullptr ||
        QV_STATE_VM(qv_module_builtins_override_dict) != nullptr) {
        return QV_OBJ_NULL;
    }
    return entry->builtin->value;
}
qv_obj_t qv_load_build_class();
void qv_store_name(qstr q, qv_obj_t value);
void qv_store_global(qstr q, qv_obj_t value);
void qv_delete_name(qstr q);
void qv_delete_global(qstr q);

// ---- operators -------------------------------------------------------------

qv_obj_t qv_unary_op(qv_unary_op_t op, qv_obj_t arg);
qv_obj_t qv_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs);

// ---- calls -----------------------------------------------------------------

qv_obj_t qv_call_function_0(qv_obj_t fun);
qv_obj_t qv_call_function_1(qv_obj_t fun, qv_obj_t arg);
qv_obj_t qv_call_function_2(qv_obj_t fun, qv_obj_t arg1, qv_obj_t arg2);
qv_obj_t qv_call_function_n_kw(qv_obj_t fun, size_t n_args, size_t n_kw, const qv_obj_t *args);
// args[0] is the function, args[1] the self or QV_OBJ_NULL (then no self is
// passed), then the arguments.
qv_obj_t qv_call_method_n_kw(size_t n_args, size_t n_kw, const qv_obj_t *args);
// As above, with a small-integer star bitmap after the arguments and (null,
// mapping) pairs for ** arguments; the expanded array lives on the Python stack.
qv_obj_t qv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const qv_obj_t *args);
qv_obj_t qv_call_method_self_n_kw(qv_obj_t meth, qv_obj_t self, size_t n_args, size_t n_kw, const qv_obj_t *args);
// Calls under a handler; an exception is printed and swallowed (finalisers).
qv_obj_t qv_call_function_1_protected(qv_obj_t fun, qv_obj_t arg);

// ---- attributes ------------------------------------------------------------

// dest[0] = function or value, dest[1] = self when a method must be bound;
// both null when not found.
void qv_load_method_maybe(qv_obj_t obj, qstr attr, qv_obj_t *dest);
void qv_load_method(qv_obj_t obj, qstr attr, qv_obj_t *dest);
// Whether the method load of attr that gave method bound to the object gives
// that method for every object of type for the firmware's life: a method of
// a built-in type's constant table, reached without an attribute function.
bool qv_load_method_is_constant(const qv_obj_type_t *type, qstr attr, qv_obj_t method);
void qv_load_method_protected(qv_obj_t obj, qstr attr, qv_obj_t *dest, bool catch_all);
// Consumes dest[0] = super, dest[1] = class, dest[2] = self; leaves the
// method and self in dest[0], dest[1]. Built with the class machinery.
void qv_load_super_method(qstr attr, qv_obj_t *dest);
qv_obj_t qv_load_attr(qv_obj_t obj, qstr attr);
// The rest of qv_load_attr once the caller knows obj has no instance
// attribute attr (the interpreter loop's hinted lookup missed).
qv_obj_t qv_load_attr_beyond_members(qv_obj_t obj, qstr attr);
// value QV_OBJ_NULL deletes.
void qv_store_attr(qv_obj_t obj, qstr attr, qv_obj_t value);
// The rest of qv_store_attr once the caller has found no instance attribute
// attr to replace in place (or the store is not a plain one).
void qv_store_attr_beyond_members(qv_obj_t obj, qstr attr, qv_obj_t value);
// Turns a member found in the locals dict of type (self null: looked up on
// the type itself) into dest[0]/dest[1].
void qv_convert_member_lookup(qv_obj_t self, const qv_obj_type_t *type, qv_obj_t member, qv_obj_t *dest);

// ---- iteration -------------------------------------------------------------

// iter_buf may be null; then a heap buffer is allocated when one is needed.
qv_obj_t qv_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf);
// QV_OBJ_NULL at the end (the value a generator returned is kept in
// qv_state_ctx.thread.stop_iteration_arg).
qv_obj_t qv_iternext(qv_obj_t o);
// The same, but a StopIteration raised by a Python __next__ propagates.
qv_obj_t qv_iternext_allow_raise(qv_obj_t o);
// Resumes a generator or other iterator for `yield from`; exactly one of
// send and throw_value is non-null.
qv_vm_return_kind_t qv_resume(qv_obj_t obj, qv_obj_t send, qv_obj_t throw_value, qv_obj_t *ret_val);
// items[0] receives the last element, so the first ends on top of the stack.
void qv_unpack_sequence(qv_obj_t seq, size_t n, qv_obj_t *items);
void qv_unpack_ex(qv_obj_t seq, size_t n_left_n_right, qv_obj_t *items);

// ---- imports ---------------------------------------------------------------

qv_obj_t qv_import_name(qstr name, qv_obj_t fromlist, qv_obj_t level);
qv_obj_t qv_import_from(qv_obj_t module, qstr name);
void qv_import_all(qv_obj_t module);

// ---- pending events --------------------------------------------------------

enum qv_handle_pending_behaviour_t {
    QV_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
void qv_handle_pending(qv_handle_pending_behaviour_t behaviour);
// Makes the preallocated KeyboardInterrupt the pending exception; safe to call
// from another context (console input, a signal handler).
void qv_sched_keyboard_interrupt();
// Called by qv_init (false at its start; true at its end, when an interrupt
// held meanwhile is scheduled) and qv_deinit (false).
void qv_sched_set_ready(bool ready);

// ---- compile and run ---------------------------------------------------------

// Makes the lexer of a program's source (a file, a string...), and may set
// up what goes with it, such as __file__.
typedef qv_lexer_t *(*qv_source_opener_t)(const void *source);

// The module function of the source that open makes a lexer of. The lexer
// and the parse tree live and die inside this call, never in a caller's
// frame: the collector scans frames conservatively, and a stale pointer to
// their freed memory in a frame that lasts while the program runs would keep
// whatever the heap puts there next alive for the whole run.
qv_obj_t qv_compile_source(qv_source_opener_t open, const void *source, qv_parse_input_kind_t input_kind,
                           bool is_repl);

// Compiles the source as qv_compile_source does (REPL mode for single input)
// with globals and locals made current (restored on every exit). With globals
// null it returns the compiled module function; otherwise it calls it and
// returns the result.
qv_obj_t qv_parse_compile_execute(qv_source_opener_t open, const void *source, qv_parse_input_kind_t input_kind,
                                  qv_obj_dict_t *globals, qv_obj_dict_t *locals);
// Calls a module's body function (compiled or loaded) with globals as its
// globals and locals (restored on every exit).
qv_obj_t qv_execute_module_fun(qv_obj_t module_fun, qv_obj_dict_t *globals);

// ---- operation names -------------------------------------------------------

// The method name qstr of every unary and binary operation (0 where the
// operation has none), for error messages and the special methods of classes.
extern const uint16_t qv_unary_op_method_name[QV_UNARY_OP_NUM_OPS];
extern const uint16_t qv_binary_op_method_name[QV_BINARY_OP_NUM_OPS];

// ---- functions, closures, cells, generators, bound methods -----------------

qv_obj_t qv_obj_new_cell(qv_obj_t obj);
qv_obj_t qv_obj_cell_get(qv_obj_t self_in);
void qv_obj_cell_set(qv_obj_t self_in, qv_obj_t obj);

qv_obj_t qv_obj_new_closure(qv_obj_t fun, size_t n_closed, const qv_obj_t *closed);
qv_obj_t qv_obj_new_bound_meth(qv_obj_t meth, qv_obj_t self);
qv_obj_t qv_obj_new_checked_fun(const qv_obj_type_t *type, qv_obj_t fun);

// Resumes a generator; see qv_resume for the arguments.
qv_vm_return_kind_t qv_obj_gen_resume(qv_obj_t self_in, qv_obj_t send, qv_obj_t throw_value, qv_obj_t *ret_val);

// The built-in `next(iterator[, default])`: the next item, or StopIteration
// carrying the value a generator returned. Also what `iterator.__next__` is
// on native iterators.
extern const qv_obj_fun_builtin_var_t qv_builtin_next_obj;

// An iterator over obj[0], obj[1] ... through the bound __getitem__ pair
// (method, self), built in iter_buf; made with the iterators.
qv_obj_t qv_obj_new_getitem_iter(qv_obj_t *method_pair, qv_obj_iter_buf_t *iter_buf);

// The built-in class builder, which LOAD_BUILD_CLASS pushes.
extern const qv_obj_fun_builtin_var_t qv_builtin___build_class___obj;

// Generic dunder methods for built-in method tables: __getitem__,
// __setitem__ and __delitem__ go through the type's subscr slot, __contains__
// through its binary_op.
extern const qv_obj_fun_builtin_fixed_t qv_op_getitem_obj;
extern const qv_obj_fun_builtin_fixed_t qv_op_setitem_obj;
extern const qv_obj_fun_builtin_fixed_t qv_op_delitem_obj;
extern const qv_obj_fun_builtin_fixed_t qv_op_contains_obj;
