// The bytecode interpreter loop.
//
// One function, qv_execute_bytecode, runs one activation of a bytecode
// function (frame layout in py/bc.h): the entry frame. A call from bytecode
// to a bytecode function (plain, through a closure or a bound method) whose
// arguments bind one to one, or that needs no combined argument array, does
// not re-enter the loop from C: the loop pushes the callee's frame on the
// Python stack, links it to the caller (prev) and runs it; its return pops
// it and continues the caller. Other calls (native functions, generators,
// classes) go through qv_call_function_n_kw and may re-enter the loop.
// Likewise a for loop over an idle generator resumes the generator's frame
// (in the generator object) in this loop: its yield continues the loop, its
// return ends it.
// Dispatch is one byte load and one indirect jump through a 256-entry table
// built at compile time from the opcode list in py/bc0.h.
//
// Errors: the loop keeps one handler buffer pushed while it runs, whatever
// the number of frames it runs. Anything that raises lands in the exception
// path at the end of the function, which works on the current frame (kept
// in memory): it continues at the handler of that frame's innermost
// exception block, or leaves the frame and treats the exception as raised
// by the call instruction of its caller, until it reaches the entry frame,
// where it stores the exception in state[0] and returns
// QV_VM_RETURN_EXCEPTION. Because the path is reached by a non-local jump,
// the registers holding ip and sp are lost; everything the path needs is
// kept in the code state (ip by every handler that may raise, sp before the
// few operations whose exceptions the path treats specially, and at calls)
// or in volatile locals.
//
// Check points (after jumps and CALL_METHOD) and returns run the
// supervisor's background callbacks when any are queued; check points also
// raise a pending exception (Ctrl-C, reload).
#include <string.h>

#include "py/bc0.h"
#include "py/emitglue.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/port.h"

// ---- the dispatch table ----------------------------------------------------

// Row of the opcode list holding a byte, plus 1; 0 for a byte that is no opcode.
static constexpr unsigned vm_row_of(unsigned byte_value) {
    for (unsigned i = 0; i < qv_bc_opcode_table_len; ++i) {
        const qv_bc_opcode_info_t &row = qv_bc_opcode_table[i];
        if (byte_value >= row.first && byte_value - row.first < row.count) {
            return i + 1;
        }
    }
    return 0;
}

#define VM_ENTRY_ADDR(name, first, count, form, stack) &&entry_##name,
#define VM_T1(n) entry_by_row[vm_row_of(n)]
#define VM_T4(n) VM_T1(n), VM_T1(n + 1), VM_T1(n + 2), VM_T1(n + 3)
#define VM_T16(n) VM_T4(n), VM_T4(n + 4), VM_T4(n + 8), VM_T4(n + 12)
#define VM_T64(n) VM_T16(n), VM_T16(n + 16), VM_T16(n + 32), VM_T16(n + 48)

// ---- instance attribute hints -------------------------------------------------

// Where the attribute load or store at a bytecode address last found its
// name in an instance's attribute table: a slot number, one per hashed
// address. A hint only says where to look first. The slot's key is compared
// with the name on every use, and a table's keys are unique, so a stale hint
// (another instance, a grown or rehashed table, a deleted attribute, two
// sites sharing an entry, a new run) costs one comparison and the ordinary
// lookup, and nothing ever needs to invalidate one.
#define ATTR_HINT_BITS (8)
static uint16_t attr_hints[1 << ATTR_HINT_BITS];

static inline uint16_t *attr_hint_of(const byte *site) {
    return &attr_hints[(uint32_t)((uintptr_t)site * 2654435761u) >> (32 - ATTR_HINT_BITS)];
}

// The element holding attr in the attributes of obj, an instance of a class,
// or null.
static inline qv_map_elem_t *instance_member_hinted(qv_obj_t obj, qstr attr, uint16_t *hint) {
    qv_map_t *map = &((qv_obj_instance_t *)QV_OBJ_TO_PTR(obj))->members;
    size_t slot = *hint;
    // An insertion-ordered table holds its keys in the first used slots only.
    if (slot < (map->is_ordered ? map->used : map->alloc) && map->table[slot].key == QV_OBJ_NEW_QSTR(attr)) {
        return &map->table[slot];
    }
    qv_map_elem_t *elem = qv_map_lookup_qstr(map, attr);
    if (elem != nullptr) {
        *hint = (uint16_t)(elem - map->table);
    }
    return elem;
}

// What the method load at a bytecode address found last, when the answer is
// the same for every object of the type for the firmware's life: a method of
// a built-in type's constant table (qv_load_method_is_constant). Such a type
// is never freed and its table never changes, so an entry stays true for as
// long as it is there; an entry is replaced, never invalidated.
struct method_hint_t {
    const qv_obj_type_t *type;
    qv_obj_t member;
    qstr attr;
};
#define METHOD_HINT_BITS (7)
static method_hint_t method_hints[1 << METHOD_HINT_BITS];

static inline method_hint_t *method_hint_of(const byte *site) {
    return &method_hints[(uint32_t)((uintptr_t)site * 2654435761u) >> (32 - METHOD_HINT_BITS)];
}

static inline qv_instance_method_hint_t *instance_method_hint_of(const byte *site) {
    return &qv_instance_method_hints[(uint32_t)((uintptr_t)site * 2654435761u) >> (32 - QV_INSTANCE_METHOD_HINT_BITS)];
}

// ---- operand decoding --------------------------------------------------------

#define DECODE_UINT                           \
    size_t unum = 0;                          \
    do {                                      \
        unum = (unum << 7) | (*ip & 0x7F);    \
    } while (*ip++ & 0x80)
#define DECODE_ULABEL                                     \
    size_t ulab;                                          \
    if (ip[0] < 0x80) {                                   \
        ulab = ip[0];                                     \
        ip += 1;                                          \
    } else {                                              \
        ulab = (size_t)(ip[0] & 0x7F) | ((size_t)ip[1] << 7); \
        ip += 2;                                          \
    }
#define DECODE_SLABEL                                                      \
    qv_int_t slab;                                                         \
    if (ip[0] < 0x80) {                                                    \
        slab = (qv_int_t)ip[0] - 0x40;                                     \
        ip += 1;                                                           \
    } else {                                                               \
        slab = ((qv_int_t)(ip[0] & 0x7F) | ((qv_int_t)ip[1] << 7)) - 0x4000; \
        ip += 2;                                                           \
    }
#define DECODE_QSTR                                  \
    qstr qst;                                        \
    {                                                \
        DECODE_UINT;                                 \
        qst = (qstr)qstr_table[unum];                \
    }
#define DECODE_OBJ                                   \
    qv_obj_t obj;                                    \
    {                                                \
        DECODE_UINT;                                 \
        obj = obj_table[unum];                       \
    }

#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))

// A value-stack pointer in an exception entry carries the finally flag.
#define EXC_SP_TAG(p, finally) ((qv_obj_t *)((uintptr_t)(p) | ((finally) ? QV_EXC_SP_FINALLY : 0)))

// The iterator kept in 4 stack slots: the slots themselves when it was built
// in them, otherwise slot 1 holds it (slot 0 is null).
static inline qv_obj_t vm_stack_iter(qv_obj_t *slots) {
    return slots[0] == QV_OBJ_NULL ? slots[1] : QV_OBJ_FROM_PTR(slots);
}

static constexpr size_t ITER_SLOTS = sizeof(qv_obj_iter_buf_t) / sizeof(qv_obj_t);
static_assert(ITER_SLOTS == 4);

// A slice record built in this frame for a subscript that never keeps it;
// the layout of a slice object.
struct vm_stack_slice_t {
    qv_obj_base_t base;
    qv_obj_t start;
    qv_obj_t stop;
    qv_obj_t step;
};

[[noreturn]] static void local_name_error() {
    qv_raise_msg(&qv_type_NameError, QV_ERROR_TEXT("local variable referenced before assignment"));
}

// The exception being handled in this frame: the nearest exception entry,
// from the top down, whose handler is handling one.
static qv_obj_t vm_handled_exception(qv_exc_stack_t *exc_stack, qv_exc_stack_t *exc_sp) {
    for (qv_exc_stack_t *e = exc_sp; e >= exc_stack; --e) {
        if (e->prev_exc != QV_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return QV_OBJ_NULL;
}

static void vm_set_context(qv_obj_t exc, qv_obj_t handled) {
    if (handled != QV_OBJ_NULL && handled != exc) {
        qv_obj_exception_get_native(exc)->context = handled;
    }
}

// Adds this frame's traceback entry: source file, line of the current
// instruction, function name.
static void vm_add_traceback(qv_code_state_t *code_state, qv_obj_t exc) {
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(code_state->fun_bc->bytecode, &prelude);
    const uint16_t *qstr_table = code_state->fun_bc->context->constants.qstr_table;
    const uint8_t *names = prelude.qstr_names;
    qstr block_name = qstr_table[qv_decode_uint(&names)];
    qstr source_file = qstr_table[0];
    size_t bc_offset = (size_t)(code_state->ip - prelude.bytecode);
    size_t line = qv_bytecode_get_source_line(prelude.line_info, prelude.line_info_end, bc_offset);
    qv_obj_exception_add_traceback(exc, source_file, line, block_name);
}

// qv_obj_is_true with the words a condition usually is in line.
static inline bool vm_is_true(qv_obj_t o) {
    if (o == qv_const_true) {
        return true;
    }
    if (o == qv_const_false || o == qv_const_none) {
        return false;
    }
    if (qv_obj_is_small_int(o)) {
        return o != QV_OBJ_NEW_SMALL_INT(0);
    }
    return qv_obj_is_true(o);
}

// The item of an exact list or tuple (not a subclass, which may override
// __getitem__) at a small-integer index in range, counted from the end when
// negative; null when any of that does not hold, for the full subscript.
static inline qv_obj_t *vm_fast_item(qv_obj_t obj, qv_obj_t index, bool for_store) {
    if (!qv_obj_is_obj(obj) || !qv_obj_is_small_int(index)) {
        return nullptr;
    }
    const qv_obj_type_t *type = ((const qv_obj_base_t *)QV_OBJ_TO_PTR(obj))->type;
    qv_obj_t *items;
    size_t len;
    if (type == &qv_type_list) {
        qv_obj_list_t *list = QV_OBJ_TO_PTR(obj);
        items = list->items;
        len = list->len;
    } else if (type == &qv_type_tuple && !for_store) {
        qv_obj_tuple_t *tuple = QV_OBJ_TO_PTR(obj);
        items = tuple->items;
        len = tuple->len;
    } else {
        return nullptr;
    }
    qv_int_t i = QV_OBJ_SMALL_INT_VALUE(index);
    if (i < 0) {
        i += (qv_int_t)len;
    }
    return (qv_uint_t)i < len ? &items[i] : nullptr;
}

// A binary operation on two small integers when its result is a small
// integer too and it raises nothing: the value qv_binary_op gives; null
// otherwise (overflow, division by zero, negative shifts, other operations).
static inline qv_obj_t vm_small_int_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    const qv_int_t a = QV_OBJ_SMALL_INT_VALUE(lhs);
    const qv_int_t b = QV_OBJ_SMALL_INT_VALUE(rhs);
    qv_int_t r;
    switch (op) {
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD:
            r = a + b; // two 31-bit values cannot overflow 32 bits
            break;
        case QV_BINARY_OP_SUBTRACT:
        case QV_BINARY_OP_INPLACE_SUBTRACT:
            r = a - b;
            break;
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return QV_OBJ_NULL;
            }
            break;
        case QV_BINARY_OP_FLOOR_DIVIDE:
        case QV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (b == 0) {
                return QV_OBJ_NULL;
            }
            // Floors toward minus infinity; MIN // -1 does not fit and is
            // caught below (31-bit values cannot trap the 32-bit division).
            r = a / b;
            if ((a % b != 0) && ((a < 0) != (b < 0))) {
                r -= 1;
            }
            break;
        case QV_BINARY_OP_MODULO:
        case QV_BINARY_OP_INPLACE_MODULO:
            if (b == 0) {
                return QV_OBJ_NULL;
            }
            // Takes the divisor's sign.
            r = a % b;
            if (r != 0 && ((r < 0) != (b < 0))) {
                r += b;
            }
            break;
        case QV_BINARY_OP_AND:
        case QV_BINARY_OP_INPLACE_AND:
            return lhs & rhs; // the tag bit survives every bitwise operation
        case QV_BINARY_OP_OR:
        case QV_BINARY_OP_INPLACE_OR:
            return lhs | rhs;
        case QV_BINARY_OP_XOR:
        case QV_BINARY_OP_INPLACE_XOR:
            return (lhs ^ rhs) | 1;
        case QV_BINARY_OP_LSHIFT:
        case QV_BINARY_OP_INPLACE_LSHIFT: {
            if (b < 0 || b >= 32) {
                return QV_OBJ_NULL;
            }
            // In 64 bits, so that the range test is exact (-1 << 31 must
            // become a big integer).
            int64_t shifted = (int64_t)a * ((int64_t)1 << b);
            if (shifted < QV_SMALL_INT_MIN || shifted > QV_SMALL_INT_MAX) {
                return QV_OBJ_NULL;
            }
            return QV_OBJ_NEW_SMALL_INT((qv_int_t)shifted);
        }
        case QV_BINARY_OP_RSHIFT:
        case QV_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                return QV_OBJ_NULL;
            }
            return QV_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        // The word order of small integers is their value order.
        case QV_BINARY_OP_LESS:
            return qv_obj_new_bool((qv_int_t)lhs < (qv_int_t)rhs);
        case QV_BINARY_OP_MORE:
            return qv_obj_new_bool((qv_int_t)lhs > (qv_int_t)rhs);
        case QV_BINARY_OP_LESS_EQUAL:
            return qv_obj_new_bool((qv_int_t)lhs <= (qv_int_t)rhs);
        case QV_BINARY_OP_MORE_EQUAL:
            return qv_obj_new_bool((qv_int_t)lhs >= (qv_int_t)rhs);
        case QV_BINARY_OP_EQUAL:
        case QV_BINARY_OP_IS:
            return qv_obj_new_bool(lhs == rhs);
        case QV_BINARY_OP_NOT_EQUAL:
        case QV_BINARY_OP_IS_NOT:
            return qv_obj_new_bool(lhs != rhs);
        default:
            return QV_OBJ_NULL;
    }
    return qv_small_int_fits(r) ? QV_OBJ_NEW_SMALL_INT(r) : QV_OBJ_NULL;
}

// A binary operation on two floats that raises nothing, computed as the
// float type computes it (single precision, the same rounding into the
// word); null for the others (division by zero, powers, modulo).
static inline qv_obj_t vm_float_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    const qv_float_t a = qv_obj_float_get(lhs);
    const qv_float_t b = qv_obj_float_get(rhs);
    switch (op) {
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD:
            return qv_obj_new_float(a + b);
        case QV_BINARY_OP_SUBTRACT:
        case QV_BINARY_OP_INPLACE_SUBTRACT:
            return qv_obj_new_float(a - b);
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY:
            return qv_obj_new_float(a * b);
        case QV_BINARY_OP_TRUE_DIVIDE:
        case QV_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return b == 0 ? QV_OBJ_NULL : qv_obj_new_float(a / b);
        case QV_BINARY_OP_LESS:
            return qv_obj_new_bool(a < b);
        case QV_BINARY_OP_MORE:
            return qv_obj_new_bool(a > b);
        case QV_BINARY_OP_LESS_EQUAL:
            return qv_obj_new_bool(a <= b);
        case QV_BINARY_OP_MORE_EQUAL:
            return qv_obj_new_bool(a >= b);
        case QV_BINARY_OP_EQUAL:
            return qv_obj_new_bool(a == b);
        case QV_BINARY_OP_NOT_EQUAL:
            return qv_obj_new_bool(!(a == b));
        default:
            return QV_OBJ_NULL;
    }
}

// Whether a check point or a return has anything to do: one load each.
static inline bool vm_pending_work() {
    return background_callback_pending() || QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL;
}

// Pushes the frame of a call that the loop runs itself: to a bytecode
// function, directly, through a closure (its cells go before the arguments)
// or through a bound method (its self goes first). Null for any other
// callee, and for a closure or bound method whose arguments need more than
// one-to-one binding, which the native call handles with a combined array.
// Raises (Python stack exhausted, argument errors) as the caller's call.
QV_ALWAYSINLINE static qv_code_state_t *vm_push_frame(qv_obj_t fun, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    if (!qv_obj_is_obj(fun)) {
        return nullptr;
    }
    const qv_obj_type_t *type = ((const qv_obj_base_t *)QV_OBJ_TO_PTR(fun))->type;
    const qv_obj_t *prefix = nullptr;
    size_t n_prefix = 0;
    if (type == &qv_type_closure) {
        const qv_obj_closure_t *closure = QV_OBJ_TO_PTR(fun);
        prefix = closure->closed;
        n_prefix = closure->n_closed;
        fun = closure->fun;
    } else if (type == &qv_type_bound_meth) {
        const qv_obj_bound_meth_t *bound = QV_OBJ_TO_PTR(fun);
        prefix = &bound->self;
        n_prefix = 1;
        fun = bound->meth;
    } else if (type != &qv_type_fun_bc) {
        return nullptr;
    }
    if (n_prefix != 0 && !qv_obj_is_type(fun, &qv_type_fun_bc)) {
        return nullptr;
    }
    return qv_fun_bc_push_frame(QV_OBJ_TO_PTR(fun), prefix, n_prefix, n_args, n_kw, args);
}

// Frames the loop pushed for calls are on the Python stack; generator
// frames it resumes live in their generator objects, on the heap.
static inline bool vm_frame_on_pystack(const qv_code_state_t *code_state) {
    return (const byte *)code_state >= QV_STATE_THREAD(pystack_start) &&
           (const byte *)code_state < QV_STATE_THREAD(pystack_end);
}

static inline qv_obj_gen_instance_t *vm_frame_generator(qv_code_state_t *code_state) {
    return (qv_obj_gen_instance_t *)((byte *)code_state - offsetof(qv_obj_gen_instance_t, code_state));
}

// A call to a built-in function record whose argument counts it accepts:
// made at once, as the record's call slot makes it after checking the counts
// (the slot raises the errors, so any other call goes there). The result
// goes to *result. False when the callee is no built-in function record or
// the counts do not fit.
static inline bool vm_call_builtin(qv_obj_t fun, size_t n_args, size_t n_kw, const qv_obj_t *args, qv_obj_t *result) {
    if (!qv_obj_is_obj(fun)) {
        return false;
    }
    const qv_obj_type_t *type = ((const qv_obj_base_t *)QV_OBJ_TO_PTR(fun))->type;
    if (type == &qv_type_fun_builtin_var) {
        const qv_obj_fun_builtin_var_t *self = QV_OBJ_TO_PTR(fun);
        const uint32_t sig = self->sig;
        if (n_args < (sig >> 17) || n_args > ((sig >> 1) & 0xFFFF)) {
            return false;
        }
        if (sig & 1) {
            // The keywords as a fixed map over the caller's pairs.
            qv_map_t kw_args;
            qv_map_init_fixed_table(&kw_args, n_kw, (const qv_map_elem_t *)(args + n_args));
            *result = self->fun.kw(n_args, args, &kw_args);
            return true;
        }
        if (n_kw != 0) {
            return false;
        }
        *result = self->fun.var(n_args, args);
        return true;
    }
    if (n_kw != 0) {
        return false;
    }
    const qv_obj_fun_builtin_fixed_t *self = QV_OBJ_TO_PTR(fun);
    if (type == &qv_type_fun_builtin_1 && n_args == 1) {
        *result = self->fun._1(args[0]);
    } else if (type == &qv_type_fun_builtin_2 && n_args == 2) {
        *result = self->fun._2(args[0], args[1]);
    } else if (type == &qv_type_fun_builtin_0 && n_args == 0) {
        *result = self->fun._0();
    } else if (type == &qv_type_fun_builtin_3 && n_args == 3) {
        *result = self->fun._3(args[0], args[1], args[2]);
    } else {
        return false;
    }
    return true;
}

// The first byte past a frame the loop pushed: where the Python stack
// position belongs while that frame runs.
static void *vm_frame_end(qv_code_state_t *code_state) {
    const uint8_t *p = code_state->fun_bc->bytecode;
    qv_bytecode_signature_t sig;
    qv_bytecode_decode_signature(&p, &sig);
    return (byte *)code_state + qv_pystack_block_size(qv_code_state_size(sig.n_state, sig.n_exc_stack));
}

// The globals current while a frame the loop returns to runs.
static inline qv_obj_dict_t *vm_frame_globals(const qv_code_state_t *frame, const qv_code_state_t *entry_state,
                                              qv_obj_dict_t *entry_globals) {
    return frame == entry_state ? entry_globals : frame->fun_bc->context->module->globals;
}

// Where the Python stack position belongs while a frame runs: past it for a
// frame the loop pushed; for a generator frame it resumed, where it was for
// the frame that resumed it.
static void *vm_frame_pystack_top(qv_code_state_t *code_state, const qv_code_state_t *entry_state,
                                  byte *entry_pystack) {
    while (code_state != entry_state && !vm_frame_on_pystack(code_state)) {
        code_state = code_state->prev;
    }
    return code_state == entry_state ? entry_pystack : vm_frame_end(code_state);
}

qv_vm_return_kind_t qv_execute_bytecode(qv_code_state_t *entry_state, qv_obj_t inject_exc_in) {
    static const void *const entry_by_row[] = {
        &&entry_not_an_opcode,
        QV_BC_OPCODE_LIST(VM_ENTRY_ADDR)
    };
    static const void *const entry_table[256] = {VM_T64(0), VM_T64(64), VM_T64(128), VM_T64(192)};

    // What the caller set up for the entry frame, restored when a frame the
    // loop pushed returns to it or is left by an exception.
    qv_obj_dict_t *const entry_globals = QV_STATE_THREAD(dict_globals);
    byte *const entry_pystack = QV_STATE_THREAD(pystack_cur);
    // The frame running now. Read after a jump back into the loop, so kept
    // in memory, like the rest of these.
    qv_code_state_t *volatile current = entry_state;
    // The current frame's innermost exception entry; its exc_stack - 1 when
    // there is none. A caller's is kept in its exc_sp_idx during a call.
    qv_exc_stack_t *volatile exc_sp = qv_code_state_exc_stack(entry_state) + entry_state->exc_sp_idx - 1;
    volatile qv_obj_t inject_exc = inject_exc_in;
    qv_obj_t exc_obj;
    nlr_buf_t nlr;

outer_dispatch_loop:
    if (nlr_push(&nlr) == 0) {
        qv_code_state_t *code_state = current;
        qv_obj_t *fastn;                // local i is fastn[-i]
        qv_exc_stack_t *exc_stack;
        const uint16_t *qstr_table;
        const qv_obj_t *obj_table;
#define LOAD_FRAME()                                                     \
    do {                                                                 \
        fastn = &code_state->state[code_state->n_state - 1];             \
        exc_stack = qv_code_state_exc_stack(code_state);                 \
        qstr_table = code_state->fun_bc->context->constants.qstr_table;  \
        obj_table = code_state->fun_bc->context->constants.obj_table;    \
    } while (0)
        LOAD_FRAME();
        const uint8_t *ip = code_state->ip;
        qv_obj_t *sp = code_state->sp;

// The frame's ip is stored by the handlers that may raise (or read it),
// first thing (SAVE_IP), not at every dispatch: tracebacks, the exception
// path and the unwinding need the instruction that raised, and the
// handlers that cannot raise (constants, fast locals, stack shuffles, block
// setup, the in-line arithmetic and subscripts) skip the store.
#define DISPATCH() goto *entry_table[*ip++]
#define SAVE_IP() (code_state->ip = ip - 1)
#define DISPATCH_WITH_PEND_EXC_CHECK() goto pending_exception_check
// Continues in the frame the call at sp pushed (callee): the result will
// replace the function slot at sp. Or in the generator frame the FOR_ITER
// at sp resumes: its next item goes above sp.
#define ENTER_FRAME(callee)                                                          \
    do {                                                                             \
        code_state->sp = sp;                                                         \
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);                 \
        (callee)->prev = code_state;                                                 \
        QV_STATE_THREAD(dict_globals) = (callee)->fun_bc->context->module->globals; \
        current = code_state = (callee);                                             \
        LOAD_FRAME();                                                                \
        exc_sp = exc_stack + code_state->exc_sp_idx - 1;                             \
        ip = code_state->ip;                                                         \
        sp = code_state->sp;                                                         \
        DISPATCH();                                                                  \
    } while (0)
#define RAISE(o)              \
    do {                      \
        nlr_pop();            \
        exc_obj = (o);        \
        goto exception_handler; \
    } while (0)

        if (inject_exc != QV_OBJ_NULL && *ip != QV_BC_YIELD_FROM) {
            qv_obj_t exc = qv_make_raise_obj(inject_exc);
            inject_exc = QV_OBJ_NULL;
            RAISE(exc);
        }

        DISPATCH();

    entry_LOAD_CONST_FALSE:
        PUSH(qv_const_false);
        DISPATCH();

    entry_LOAD_CONST_NONE:
        PUSH(qv_const_none);
        DISPATCH();

    entry_LOAD_CONST_TRUE:
        PUSH(qv_const_true);
        DISPATCH();

    entry_LOAD_CONST_SMALL_INT: {
        // Signed: bit 6 of the first byte is the sign.
        qv_int_t num = (ip[0] & 0x40) ? -1 : 0;
        do {
            num = (qv_int_t)(((qv_uint_t)num << 7) | (*ip & 0x7F));
        } while (*ip++ & 0x80);
        PUSH(QV_OBJ_NEW_SMALL_INT(num));
        DISPATCH();
    }

    entry_LOAD_CONST_SMALL_INT_MULTI:
        PUSH(QV_OBJ_NEW_SMALL_INT((qv_int_t)ip[-1] - QV_BC_LOAD_CONST_SMALL_INT_MULTI -
                                  QV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
        DISPATCH();

    entry_LOAD_CONST_STRING: {
        DECODE_QSTR;
        PUSH(QV_OBJ_NEW_QSTR(qst));
        DISPATCH();
    }

    entry_LOAD_CONST_OBJ: {
        DECODE_OBJ;
        PUSH(obj);
        DISPATCH();
    }

    entry_LOAD_NULL:
        PUSH(QV_OBJ_NULL);
        DISPATCH();

    entry_LOAD_FAST_MULTI: {
        qv_obj_t v = fastn[-(qv_int_t)(ip[-1] - QV_BC_LOAD_FAST_MULTI)];
        if (QV_UNLIKELY(v == QV_OBJ_NULL)) {
            SAVE_IP();
            local_name_error();
        }
        PUSH(v);
        DISPATCH();
    }

    entry_LOAD_FAST_N: {
        SAVE_IP();
        DECODE_UINT;
        qv_obj_t v = fastn[-(qv_int_t)unum];
        if (QV_UNLIKELY(v == QV_OBJ_NULL)) {
            local_name_error();
        }
        PUSH(v);
        DISPATCH();
    }

    entry_LOAD_DEREF: {
        SAVE_IP();
        DECODE_UINT;
        // The cell's record is plain (py/objfun.h): read in line.
        qv_obj_t v = ((const qv_obj_cell_t *)QV_OBJ_TO_PTR(fastn[-(qv_int_t)unum]))->obj;
        if (QV_UNLIKELY(v == QV_OBJ_NULL)) {
            local_name_error();
        }
        PUSH(v);
        DISPATCH();
    }

    entry_STORE_FAST_MULTI:
        fastn[-(qv_int_t)(ip[-1] - QV_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();

    entry_STORE_FAST_N: {
        DECODE_UINT;
        fastn[-(qv_int_t)unum] = POP();
        DISPATCH();
    }

    entry_STORE_DEREF: {
        SAVE_IP();
        DECODE_UINT;
        ((qv_obj_cell_t *)QV_OBJ_TO_PTR(fastn[-(qv_int_t)unum]))->obj = POP();
        DISPATCH();
    }

    entry_DELETE_FAST: {
        SAVE_IP();
        DECODE_UINT;
        if (fastn[-(qv_int_t)unum] == QV_OBJ_NULL) {
            local_name_error();
        }
        fastn[-(qv_int_t)unum] = QV_OBJ_NULL;
        DISPATCH();
    }

    entry_DELETE_DEREF: {
        SAVE_IP();
        DECODE_UINT;
        qv_obj_t cell = fastn[-(qv_int_t)unum];
        if (qv_obj_cell_get(cell) == QV_OBJ_NULL) {
            local_name_error();
        }
        qv_obj_cell_set(cell, QV_OBJ_NULL);
        DISPATCH();
    }

    entry_LOAD_NAME: {
        SAVE_IP();
        DECODE_QSTR;
        PUSH(qv_load_name(qst));
        DISPATCH();
    }

    entry_LOAD_GLOBAL: {
        SAVE_IP();
        DECODE_QSTR;
        qv_obj_t value = qv_load_global_cached(qst);
        PUSH(value != QV_OBJ_NULL ? value : qv_load_global(qst));
        DISPATCH();
    }

    entry_LOAD_ATTR: {
        SAVE_IP();
        uint16_t *hint = attr_hint_of(ip);
        DECODE_QSTR;
        qv_obj_t obj = TOP();
        if (qv_obj_is_instance_attr(obj, qst)) {
            qv_map_elem_t *member = instance_member_hinted(obj, qst, hint);
            if (member != nullptr) {
                SET_TOP(member->value);
                DISPATCH();
            }
        }
        SET_TOP(qv_load_attr_beyond_members(obj, qst));
        DISPATCH();
    }

    entry_LOAD_METHOD: {
        SAVE_IP();
        method_hint_t *hint = method_hint_of(ip);
        DECODE_QSTR;
        qv_obj_t obj = *sp;
        const qv_obj_type_t *type = qv_obj_get_type(obj);
        if (qv_obj_is_instance_attr(obj, qst)) {
            qv_instance_method_hint_t *found = instance_method_hint_of(ip);
            qv_map_t *members = &((qv_obj_instance_t *)QV_OBJ_TO_PTR(obj))->members;
            if (found->type == type && found->attr == qst && found->version == qv_class_dicts_version &&
                qv_map_lookup_qstr(members, qst) == nullptr) {
                sp[0] = found->method;
                sp[1] = obj;
            } else {
                // The version is read before the lookup, which may run code
                // that changes a class.
                const uint32_t version = qv_class_dicts_version;
                qv_load_method(obj, qst, sp);
                if (sp[1] == obj && qv_obj_is_type(sp[0], &qv_type_fun_bc) &&
                    !(type->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS)) {
                    *found = {type, sp[0], version, qst};
                }
            }
        } else if (hint->type == type && hint->attr == qst) {
            sp[0] = hint->member;
            sp[1] = obj;
        } else {
            qv_load_method(obj, qst, sp);
            if (sp[1] == obj && !qv_obj_is_instance_type(type) && qv_load_method_is_constant(type, qst, sp[0])) {
                *hint = {type, sp[0], qst};
            }
        }
        sp += 1;
        DISPATCH();
    }

    entry_LOAD_SUPER_METHOD: {
        SAVE_IP();
        // super, class, self -> method, self
        DECODE_QSTR;
        sp -= 1;
        qv_load_super_method(qst, sp - 1);
        DISPATCH();
    }

    entry_LOAD_BUILD_CLASS:
        SAVE_IP();
        PUSH(qv_load_build_class());
        DISPATCH();

    entry_LOAD_SUBSCR: {
        qv_obj_t index = POP();
        const qv_obj_t *item = vm_fast_item(TOP(), index, false);
        if (item != nullptr) {
            SET_TOP(*item);
        } else {
            SAVE_IP();
            SET_TOP(qv_obj_subscr(TOP(), index, QV_OBJ_SENTINEL));
        }
        DISPATCH();
    }

    entry_STORE_NAME: {
        SAVE_IP();
        DECODE_QSTR;
        qv_store_name(qst, POP());
        DISPATCH();
    }

    entry_STORE_GLOBAL: {
        SAVE_IP();
        DECODE_QSTR;
        qv_store_global(qst, POP());
        DISPATCH();
    }

    entry_STORE_ATTR: {
        SAVE_IP();
        // value, obj
        uint16_t *hint = attr_hint_of(ip);
        DECODE_QSTR;
        qv_obj_t obj = sp[0];
        if (sp[-1] != QV_OBJ_NULL && qv_obj_is_obj(obj) &&
            qv_obj_instance_store_is_plain(((const qv_obj_base_t *)QV_OBJ_TO_PTR(obj))->type)) {
            qv_map_elem_t *member = instance_member_hinted(obj, qst, hint);
            if (member == nullptr) {
                // A new attribute, added as the class's attribute function
                // adds one when no accessor is involved.
                qv_map_t *map = &((qv_obj_instance_t *)QV_OBJ_TO_PTR(obj))->members;
                member = qv_map_lookup_unwatched(map, QV_OBJ_NEW_QSTR(qst), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                *hint = (uint16_t)(member - map->table);
            }
            member->value = sp[-1];
        } else {
            qv_store_attr_beyond_members(obj, qst, sp[-1]);
        }
        sp -= 2;
        DISPATCH();
    }

    entry_STORE_SUBSCR: {
        // value, obj, index; a null value deletes
        qv_obj_t *item = sp[-2] != QV_OBJ_NULL ? vm_fast_item(sp[-1], sp[0], true) : nullptr;
        if (item != nullptr) {
            *item = sp[-2];
        } else {
            SAVE_IP();
            qv_obj_subscr(sp[-1], sp[0], sp[-2]);
        }
        sp -= 3;
        DISPATCH();
    }

    entry_DELETE_NAME: {
        SAVE_IP();
        DECODE_QSTR;
        qv_delete_name(qst);
        DISPATCH();
    }

    entry_DELETE_GLOBAL: {
        SAVE_IP();
        DECODE_QSTR;
        qv_delete_global(qst);
        DISPATCH();
    }

    entry_DUP_TOP: {
        qv_obj_t top = TOP();
        PUSH(top);
        DISPATCH();
    }

    entry_DUP_TOP_TWO:
        sp += 2;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        DISPATCH();

    entry_POP_TOP:
        sp -= 1;
        DISPATCH();

    entry_ROT_TWO: {
        qv_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = top;
        DISPATCH();
    }

    entry_ROT_THREE: {
        // a, b, c -> c, a, b
        qv_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

    entry_JUMP: {
        SAVE_IP();
        DECODE_SLABEL;
        ip += slab;
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_POP_JUMP_IF_TRUE: {
        SAVE_IP();
        DECODE_SLABEL;
        if (vm_is_true(POP())) {
            ip += slab;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_POP_JUMP_IF_FALSE: {
        SAVE_IP();
        DECODE_SLABEL;
        if (!vm_is_true(POP())) {
            ip += slab;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_JUMP_IF_TRUE_OR_POP: {
        SAVE_IP();
        DECODE_ULABEL;
        if (vm_is_true(TOP())) {
            ip += ulab;
        } else {
            sp -= 1;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_JUMP_IF_FALSE_OR_POP: {
        SAVE_IP();
        DECODE_ULABEL;
        if (vm_is_true(TOP())) {
            sp -= 1;
        } else {
            ip += ulab;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_SETUP_WITH: {
        SAVE_IP();
        DECODE_ULABEL;
        // manager -> __exit__ method, its self, then __enter__'s result
        // The frame holds only the three slots the result needs, so
        // __enter__ is called from a local pair.
        qv_obj_t manager = TOP();
        qv_load_method(manager, QV_QSTR___exit__, sp);
        qv_obj_t enter[2];
        qv_load_method(manager, QV_QSTR___enter__, enter);
        qv_obj_t entered = qv_call_method_n_kw(0, 0, enter);
        sp += 1;
        exc_sp = exc_sp + 1;
        exc_sp->handler = ip + ulab;
        exc_sp->val_sp = EXC_SP_TAG(sp, true);
        exc_sp->prev_exc = QV_OBJ_NULL;
        PUSH(entered);
        DISPATCH();
    }

    entry_WITH_CLEANUP: {
        SAVE_IP();
        // Stack below TOS: __exit__ method, its self. TOS says how the block
        // was left: None (normally), a small integer (an unwind passes
        // through; data below it), or the exception.
        qv_obj_t state = TOP();
        if (state == qv_const_none) {
            sp[1] = qv_const_none;
            sp[2] = qv_const_none;
            sp -= 2;
            qv_call_method_n_kw(3, 0, sp);
            SET_TOP(qv_const_none);
        } else if (qv_obj_is_small_int(state)) {
            // method, self, data, marker
            qv_obj_t data = sp[-1];
            sp[-1] = qv_const_none;
            sp[0] = qv_const_none;
            sp[1] = qv_const_none;
            qv_call_method_n_kw(3, 0, sp - 3);
            sp[-3] = data;
            sp[-2] = state;
            sp -= 2;
        } else {
            // method, self, exception
            qv_obj_t exc = state;
            sp[0] = QV_OBJ_FROM_PTR(qv_obj_get_type(exc));
            sp[1] = exc;
            sp[2] = qv_const_none;
            sp -= 2;
            qv_obj_t swallow = qv_call_method_n_kw(3, 0, sp);
            SET_TOP(qv_obj_is_true(swallow) ? qv_const_none : exc);
        }
        DISPATCH();
    }

    entry_SETUP_EXCEPT:
    entry_SETUP_FINALLY: {
        bool is_finally = ip[-1] == QV_BC_SETUP_FINALLY;
        DECODE_ULABEL;
        exc_sp = exc_sp + 1;
        exc_sp->handler = ip + ulab;
        exc_sp->val_sp = EXC_SP_TAG(sp, is_finally);
        exc_sp->prev_exc = QV_OBJ_NULL;
        DISPATCH();
    }

    entry_END_FINALLY: {
        SAVE_IP();
        QV_ASSERT(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        qv_obj_t state = TOP();
        if (state == qv_const_none) {
            sp -= 1;
        } else if (qv_obj_is_small_int(state)) {
            // The finally code ran for an unwind; continue it.
            qv_int_t cause = QV_OBJ_SMALL_INT_VALUE(state);
            sp -= 1;
            if (cause < 0) {
                goto unwind_return;
            }
            PUSH((qv_obj_t)cause);
            goto unwind_jump;
        } else {
            RAISE(state);
        }
        DISPATCH();
    }

    entry_POP_EXCEPT_JUMP: {
        SAVE_IP();
        DECODE_ULABEL;
        QV_ASSERT(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        ip += ulab;
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_UNWIND_JUMP: {
        SAVE_IP();
        DECODE_SLABEL;
        PUSH((qv_obj_t)(uintptr_t)(ip + slab)); // destination, a raw pointer
        PUSH((qv_obj_t)*ip);                    // blocks to leave, raw
        ip += 1;
    unwind_jump:;
        // Stack: ..., destination, count (raw words).
        qv_uint_t count = (qv_uint_t)POP();
        while ((count & 0x7F) != 0) {
            count -= 1;
            QV_ASSERT(exc_sp >= exc_stack);
            if (qv_exc_is_finally(exc_sp)) {
                if (exc_sp->handler > code_state->ip) {
                    // Not started: run its code as a coroutine of this unwind.
                    // Its END_FINALLY (or WITH_CLEANUP) pops the entry and
                    // resumes the unwind from the count pushed here.
                    PUSH(QV_OBJ_NEW_SMALL_INT((qv_int_t)count));
                    ip = exc_sp->handler;
                    DISPATCH();
                }
                // Already running: cancel it, keeping the destination on top.
                qv_obj_t dest = POP();
                if (qv_obj_is_small_int(TOP())) {
                    sp -= 2; // it was entered by an unwind: data and marker
                } else {
                    sp -= 1; // None or the exception it was handling
                }
                PUSH(dest);
            }
            exc_sp = exc_sp - 1;
        }
        ip = (const uint8_t *)(uintptr_t)POP();
        if (count & QV_BC_UNWIND_JUMP_FOR_FLAG) {
            sp -= ITER_SLOTS;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_GET_ITER:
        SAVE_IP();
        SET_TOP(qv_getiter(TOP(), nullptr));
        DISPATCH();

    entry_GET_ITER_STACK: {
        SAVE_IP();
        qv_obj_t obj = TOP();
        qv_obj_iter_buf_t *iter_buf = (qv_obj_iter_buf_t *)sp;
        sp += ITER_SLOTS - 1;
        qv_obj_t iter = qv_getiter(obj, iter_buf);
        if (iter != QV_OBJ_FROM_PTR(iter_buf)) {
            sp[-3] = QV_OBJ_NULL;
            sp[-2] = iter;
        }
        DISPATCH();
    }

    entry_FOR_ITER: {
        SAVE_IP();
        DECODE_ULABEL;
        qv_obj_t iter = vm_stack_iter(sp - (ITER_SLOTS - 1));
        if (qv_obj_is_obj(iter) && ((const qv_obj_base_t *)QV_OBJ_TO_PTR(iter))->type == &qv_type_range_it) {
            // range steps in line, as its iternext does.
            qv_obj_range_it_t *range_it = QV_OBJ_TO_PTR(iter);
            const qv_int_t cur = range_it->cur;
            if (range_it->step > 0 ? cur >= range_it->stop : (range_it->step == 0 || cur <= range_it->stop)) {
                sp -= ITER_SLOTS;
                ip += ulab;
                DISPATCH();
            }
            PUSH(qv_small_int_fits(cur) ? QV_OBJ_NEW_SMALL_INT(cur) : qv_obj_new_int(cur));
            if (__builtin_add_overflow(cur, range_it->step, &range_it->cur)) {
                range_it->cur = range_it->stop; // the next value would lie beyond the stop
            }
            DISPATCH();
        }
        if (qv_obj_is_obj(iter) && ((const qv_obj_base_t *)QV_OBJ_TO_PTR(iter))->type == &qv_type_gen_instance) {
            qv_obj_gen_instance_t *gen = QV_OBJ_TO_PTR(iter);
            qv_code_state_t *gen_state = &gen->code_state;
            // Idle (not finished, not running, nothing pending): resumed
            // here as qv_obj_gen_resume would, sending None.
            if (gen_state->ip != nullptr && gen->pend_exc == qv_const_none) {
                if (gen_state->sp != &gen_state->state[0] - 1) {
                    *gen_state->sp = qv_const_none; // the yield's result
                }
                gen->pend_exc = QV_OBJ_NULL; // running
                ENTER_FRAME(gen_state);
            }
        }
        code_state->sp = sp; // the exception path ends the loop from here
        const qv_obj_type_t *iter_type = qv_obj_get_type(iter);
        if (iter_type == &qv_type_enumerate && ip[0] == QV_BC_UNPACK_SEQUENCE && ip[1] == 2) {
            // for i, x in enumerate(...): the pair goes to the stack as the
            // unpacking that follows would leave it, without its tuple.
            QV_STATE_THREAD(stop_iteration_arg) = QV_OBJ_NULL;
            if (!qv_enumerate_next_pair(iter, sp + 1)) {
                sp -= ITER_SLOTS;
                ip += ulab;
                DISPATCH();
            }
            const qv_obj_t count = sp[1];
            sp[1] = sp[2];
            sp[2] = count;
            sp += 2;
            ip += 2; // past UNPACK_SEQUENCE 2
            DISPATCH();
        }
        qv_obj_t value;
        if ((iter_type->flags & QV_TYPE_FLAG_ITER_MASK) == QV_TYPE_FLAG_ITER_IS_NEXT) {
            // Its own next-item function, as qv_iternext_allow_raise calls it.
            QV_STATE_THREAD(stop_iteration_arg) = QV_OBJ_NULL;
            value = qv_type_get_iternext_slot(iter_type)(iter);
        } else {
            value = qv_iternext_allow_raise(iter);
        }
        if (value == QV_OBJ_NULL) {
            sp -= ITER_SLOTS;
            ip += ulab;
        } else {
            PUSH(value);
        }
        DISPATCH();
    }

    entry_BUILD_TUPLE: {
        SAVE_IP();
        DECODE_UINT;
        sp = sp + 1 - unum; // the first of the n items; the result goes there
        SET_TOP(qv_obj_new_tuple(unum, sp));
        DISPATCH();
    }

    entry_BUILD_LIST: {
        SAVE_IP();
        DECODE_UINT;
        sp = sp + 1 - unum; // the first of the n items; the result goes there
        SET_TOP(qv_obj_new_list(unum, sp));
        DISPATCH();
    }

    entry_BUILD_SET: {
        SAVE_IP();
        DECODE_UINT;
        sp = sp + 1 - unum; // the first of the n items; the result goes there
        SET_TOP(qv_obj_new_set(unum, sp));
        DISPATCH();
    }

    entry_BUILD_MAP: {
        SAVE_IP();
        DECODE_UINT;
        PUSH(QV_OBJ_FROM_PTR(qv_obj_new_dict(unum)));
        DISPATCH();
    }

    entry_STORE_MAP:
        SAVE_IP();
        // dict, value, key
        sp -= 2;
        qv_obj_dict_store(sp[0], sp[2], sp[1]);
        DISPATCH();

    entry_BUILD_SLICE: {
        SAVE_IP();
        DECODE_UINT;
        qv_obj_t step = qv_const_none;
        if (unum == 3) {
            step = POP();
        }
        qv_obj_t stop = POP();
        qv_obj_t start = TOP();
        uint8_t next = *ip;
        if ((next == QV_BC_LOAD_SUBSCR || next == QV_BC_STORE_SUBSCR)) {
            // A subscript that never keeps the slice gets one built here.
            // obj, start (load) or value, obj, start (store)
            if (qv_obj_get_type(sp[-1])->flags & QV_TYPE_FLAG_STACK_SLICE_OK) {
                vm_stack_slice_t slice = {{&qv_type_slice}, start, stop, step};
                qv_obj_t slice_obj = QV_OBJ_FROM_PTR(&slice);
                ip += 1;
                if (next == QV_BC_LOAD_SUBSCR) {
                    // obj, start -> obj[slice]
                    sp -= 1;
                    SET_TOP(qv_obj_subscr(TOP(), slice_obj, QV_OBJ_SENTINEL));
                } else {
                    // value, obj, start
                    qv_obj_subscr(sp[-1], slice_obj, sp[-2]);
                    sp -= 3;
                }
                DISPATCH();
            }
        }
        SET_TOP(qv_obj_new_slice(start, stop, step));
        DISPATCH();
    }

    entry_STORE_COMP: {
        SAVE_IP();
        DECODE_UINT;
        // Where the collection lies, not a copy of it: this C frame outlives
        // the comprehension, and a stale copy would keep the result alive.
        const qv_obj_t *collection = &sp[-(qv_int_t)(unum >> 2)];
        switch (unum & 3) {
            case 0:
                qv_obj_list_append(*collection, sp[0]);
                sp -= 1;
                break;
            case 1:
                // key on top, value below it
                qv_obj_dict_store(*collection, sp[0], sp[-1]);
                sp -= 2;
                break;
            default:
                qv_obj_set_store(*collection, sp[0]);
                sp -= 1;
                break;
        }
        DISPATCH();
    }

    entry_UNPACK_SEQUENCE: {
        SAVE_IP();
        DECODE_UINT;
        qv_unpack_sequence(TOP(), unum, sp);
        sp += unum - 1;
        DISPATCH();
    }

    entry_UNPACK_EX: {
        SAVE_IP();
        DECODE_UINT;
        qv_unpack_ex(TOP(), unum, sp);
        sp += (unum & 0xFF) + ((unum >> 8) & 0xFF);
        DISPATCH();
    }

    entry_MAKE_FUNCTION: {
        SAVE_IP();
        DECODE_UINT;
        PUSH(qv_make_function_from_proto_fun(code_state->fun_bc->child_table[unum], code_state->fun_bc->context,
                                             nullptr));
        DISPATCH();
    }

    entry_MAKE_FUNCTION_DEFARGS: {
        SAVE_IP();
        DECODE_UINT;
        // defaults tuple, keyword-defaults dict -> function
        sp -= 1;
        SET_TOP(qv_make_function_from_proto_fun(code_state->fun_bc->child_table[unum], code_state->fun_bc->context,
                                                sp));
        DISPATCH();
    }

    entry_MAKE_CLOSURE: {
        SAVE_IP();
        DECODE_UINT;
        size_t n_closed = *ip++;
        sp -= n_closed - 1;
        SET_TOP(qv_make_closure_from_proto_fun(code_state->fun_bc->child_table[unum], code_state->fun_bc->context,
                                               n_closed, sp));
        DISPATCH();
    }

    entry_MAKE_CLOSURE_DEFARGS: {
        SAVE_IP();
        DECODE_UINT;
        size_t n_closed = *ip++;
        sp -= 2 + n_closed - 1;
        SET_TOP(qv_make_closure_from_proto_fun(code_state->fun_bc->child_table[unum], code_state->fun_bc->context,
                                               0x100 | n_closed, sp));
        DISPATCH();
    }

    entry_CALL_FUNCTION: {
        SAVE_IP();
        DECODE_UINT;
        // fun, positional, (name, value) pairs
        sp -= (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF);
        qv_code_state_t *callee = vm_push_frame(*sp, unum & 0xFF, (unum >> 8) & 0xFF, sp + 1);
        if (callee != nullptr) {
            ENTER_FRAME(callee);
        }
        if (!vm_call_builtin(*sp, unum & 0xFF, (unum >> 8) & 0xFF, sp + 1, sp)) {
            SET_TOP(qv_call_function_n_kw(*sp, unum & 0xFF, (unum >> 8) & 0xFF, sp + 1));
        }
        DISPATCH();
    }

    entry_CALL_FUNCTION_VAR_KW: {
        SAVE_IP();
        DECODE_UINT;
        // fun, positional, pairs, star bitmap
        sp -= (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 1;
        SET_TOP(qv_call_method_n_kw_var(false, unum, sp));
        DISPATCH();
    }

    entry_CALL_METHOD: {
        SAVE_IP();
        DECODE_UINT;
        // fun, self or null, positional, pairs
        sp -= (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 1;
        // A null self passes no self.
        const bool no_self = sp[1] == QV_OBJ_NULL;
        qv_code_state_t *callee =
            vm_push_frame(sp[0], (unum & 0xFF) + !no_self, (unum >> 8) & 0xFF, sp + 1 + no_self);
        if (callee != nullptr) {
            ENTER_FRAME(callee); // its return takes this instruction's check point
        }
        if (!vm_call_builtin(sp[0], (unum & 0xFF) + !no_self, (unum >> 8) & 0xFF, sp + 1 + no_self, sp)) {
            SET_TOP(qv_call_method_n_kw(unum & 0xFF, (unum >> 8) & 0xFF, sp));
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }

    entry_CALL_METHOD_VAR_KW: {
        SAVE_IP();
        DECODE_UINT;
        sp -= (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 2;
        SET_TOP(qv_call_method_n_kw_var(true, unum, sp));
        DISPATCH();
    }

    entry_UNARY_OP_MULTI:
        SAVE_IP();
        SET_TOP(qv_unary_op((qv_unary_op_t)(ip[-1] - QV_BC_UNARY_OP_MULTI), TOP()));
        DISPATCH();

    entry_BINARY_OP_MULTI: {
        qv_obj_t rhs = POP();
        qv_obj_t lhs = TOP();
        const qv_binary_op_t op = (qv_binary_op_t)(ip[-1] - QV_BC_BINARY_OP_MULTI);
        // The commonest cases without a call.
        qv_obj_t result = QV_OBJ_NULL;
        if (qv_obj_is_small_int(lhs) && qv_obj_is_small_int(rhs)) {
            result = vm_small_int_binary_op(op, lhs, rhs);
        } else if (qv_obj_is_float(lhs) && qv_obj_is_float(rhs)) {
            result = vm_float_binary_op(op, lhs, rhs);
        } else if (op == QV_BINARY_OP_IS || op == QV_BINARY_OP_IS_NOT) {
            result = qv_obj_new_bool((lhs == rhs) == (op == QV_BINARY_OP_IS)); // identity is the word
        } else if ((op == QV_BINARY_OP_EQUAL || op == QV_BINARY_OP_NOT_EQUAL) && qv_obj_is_qstr(lhs) &&
                   qv_obj_is_qstr(rhs)) {
            // Interned strings are unique: equal exactly when the words are.
            result = qv_obj_new_bool((lhs == rhs) == (op == QV_BINARY_OP_EQUAL));
        } else if ((op == QV_BINARY_OP_IN || op == QV_BINARY_OP_NOT_IN) && qv_obj_is_qstr(lhs) && qv_obj_is_qstr(rhs)) {
            // A character or word of the program looked for in a constant
            // text: a byte search, which UTF-8 makes a character search.
            size_t needle_len, text_len;
            const byte *needle = qstr_data(QV_OBJ_QSTR_VALUE(lhs), &needle_len);
            const byte *text = qstr_data(QV_OBJ_QSTR_VALUE(rhs), &text_len);
            const bool found = qv_str_find_bytes(text, text_len, needle, needle_len, 1) != nullptr;
            result = qv_obj_new_bool(found == (op == QV_BINARY_OP_IN));
        }
        if (QV_UNLIKELY(result == QV_OBJ_NULL)) {
            SAVE_IP();
            result = qv_binary_op(op, lhs, rhs);
        }
        SET_TOP(result);
        DISPATCH();
    }

    entry_RETURN_VALUE:
        SAVE_IP();
    unwind_return:
        // Run the finally blocks that have not started; cancel running ones.
        while (exc_sp >= exc_stack) {
            if (qv_exc_is_finally(exc_sp)) {
                if (exc_sp->handler > code_state->ip) {
                    // The return value goes just above the block's stack
                    // level, dropping any for iterators in between.
                    qv_obj_t *finally_sp = qv_exc_val_sp(exc_sp);
                    finally_sp[1] = sp[0];
                    sp = finally_sp + 1;
                    PUSH(QV_OBJ_NEW_SMALL_INT(-1));
                    ip = exc_sp->handler;
                    DISPATCH();
                }
                qv_obj_t value = POP();
                if (qv_obj_is_small_int(TOP())) {
                    sp -= 2;
                } else {
                    sp -= 1;
                }
                PUSH(value);
            }
            exc_sp = exc_sp - 1;
        }
        if (code_state != entry_state && !vm_frame_on_pystack(code_state)) {
            // A generator frame this loop resumed has finished: its caller's
            // for loop ends (the returned value is not needed there).
            code_state->ip = nullptr;
            vm_frame_generator(code_state)->pend_exc = qv_const_none;
            qv_code_state_t *caller = code_state->prev;
            QV_STATE_THREAD(dict_globals) = vm_frame_globals(caller, entry_state, entry_globals);
            current = code_state = caller;
            LOAD_FRAME();
            exc_sp = exc_stack + code_state->exc_sp_idx - 1;
            sp = code_state->sp - ITER_SLOTS;
            ip = code_state->ip + 1; // FOR_ITER's label
            DECODE_ULABEL;
            ip += ulab;
            if (QV_UNLIKELY(background_callback_pending())) {
                background_callback_run_all();
            }
            DISPATCH();
        }
        if (code_state != entry_state) {
            // Back to the caller of a frame this loop pushed: the value
            // replaces the function slot of its call instruction. (Copied
            // without a local: this C frame lives as long as the loop runs,
            // and a stale copy in it would keep the value from the collector.)
            qv_code_state_t *caller = code_state->prev;
            *caller->sp = *sp;
            qv_pystack_free(code_state);
            QV_STATE_THREAD(dict_globals) = vm_frame_globals(caller, entry_state, entry_globals);
            current = code_state = caller;
            LOAD_FRAME();
            exc_sp = exc_stack + code_state->exc_sp_idx - 1;
            sp = code_state->sp;
            ip = code_state->ip; // at the call instruction
            const bool was_method = *ip == QV_BC_CALL_METHOD;
            ip = qv_decode_uint_skip(ip + 1);
            if (was_method) {
                DISPATCH_WITH_PEND_EXC_CHECK();
            }
            if (QV_UNLIKELY(background_callback_pending())) {
                background_callback_run_all();
            }
            DISPATCH();
        }
        nlr_pop();
        code_state->sp = sp;
        if (QV_UNLIKELY(background_callback_pending())) {
            background_callback_run_all();
        }
        return QV_VM_RETURN_NORMAL;

    entry_RAISE_LAST: {
        SAVE_IP();
        qv_obj_t handled = vm_handled_exception(exc_stack, exc_sp);
        if (handled == QV_OBJ_NULL) {
            handled = qv_obj_new_exception_msg(&qv_type_RuntimeError,
                                               QV_ERROR_TEXT("no active exception to re-raise"));
            vm_add_traceback(code_state, handled); // the path adds none for RAISE_LAST
        }
        RAISE(handled);
    }

    entry_RAISE_OBJ: {
        SAVE_IP();
        qv_obj_t exc = qv_make_raise_obj(TOP());
        vm_set_context(exc, vm_handled_exception(exc_stack, exc_sp));
        RAISE(exc);
    }

    entry_RAISE_FROM: {
        SAVE_IP();
        qv_obj_t cause = POP();
        qv_obj_t exc = qv_make_raise_obj(TOP());
        if (cause != qv_const_none) {
            if (!qv_obj_is_exception_instance(cause) && !qv_obj_is_exception_type(cause)) {
                RAISE(qv_obj_new_exception_msg(&qv_type_TypeError,
                                               QV_ERROR_TEXT("exception causes must derive from BaseException")));
            }
            cause = qv_make_raise_obj(cause);
        }
        vm_set_context(exc, vm_handled_exception(exc_stack, exc_sp));
        // On the native record, also for instances of Python subclasses,
        // whose attribute stores would land in the instance's own dict.
        qv_obj_exception_t *native = qv_obj_exception_get_native(exc);
        native->cause = cause == qv_const_none ? QV_OBJ_NULL : cause;
        native->suppress_context = true;
        RAISE(exc);
    }

    entry_YIELD_VALUE:
        SAVE_IP();
    yield:
        if (code_state != entry_state) {
            // A generator frame this loop resumed for its caller's FOR_ITER:
            // suspend it, and the item goes on the caller's stack.
            QV_ASSERT(!vm_frame_on_pystack(code_state));
            code_state->ip = ip;
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
            vm_frame_generator(code_state)->pend_exc = qv_const_none;
            qv_obj_t *yielded = sp;
            qv_code_state_t *caller = code_state->prev;
            QV_STATE_THREAD(dict_globals) = vm_frame_globals(caller, entry_state, entry_globals);
            current = code_state = caller;
            LOAD_FRAME();
            exc_sp = exc_stack + code_state->exc_sp_idx - 1;
            sp = code_state->sp;
            PUSH(*yielded);
            // The suspended frame must not keep the yielded object alive.
            *yielded = qv_const_none;
            ip = code_state->ip + 1; // past FOR_ITER and its label
            ip += ip[0] < 0x80 ? 1 : 2;
            DISPATCH();
        }
        nlr_pop();
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        return QV_VM_RETURN_YIELD;

    entry_YIELD_FROM: {
        SAVE_IP();
        // iterator, value to send
        qv_obj_t send = POP();
        code_state->sp = sp; // the exception path takes a StopIteration from here
        qv_obj_t thrown = inject_exc;
        inject_exc = QV_OBJ_NULL;
        qv_obj_t ret_value;
        qv_vm_return_kind_t kind = thrown != QV_OBJ_NULL ? qv_resume(TOP(), QV_OBJ_NULL, thrown, &ret_value)
                                                         : qv_resume(TOP(), send, QV_OBJ_NULL, &ret_value);
        if (kind == QV_VM_RETURN_YIELD) {
            // Resume here again, so the next send is delegated too.
            ip -= 1;
            PUSH(ret_value);
            goto yield;
        }
        if (kind == QV_VM_RETURN_NORMAL) {
            if (thrown != QV_OBJ_NULL && qv_obj_exception_match(thrown, &qv_type_GeneratorExit)) {
                // Closing must end the delegating generator even when the
                // delegate swallowed the GeneratorExit.
                RAISE(qv_make_raise_obj(thrown));
            }
            SET_TOP(ret_value);
            DISPATCH();
        }
        sp -= 1;
        RAISE(ret_value);
    }

    entry_IMPORT_NAME: {
        SAVE_IP();
        // level, fromlist -> module
        DECODE_QSTR;
        qv_obj_t fromlist = POP();
        SET_TOP(qv_import_name(qst, fromlist, TOP()));
        DISPATCH();
    }

    entry_IMPORT_FROM: {
        SAVE_IP();
        DECODE_QSTR;
        qv_obj_t attr = qv_import_from(TOP(), qst);
        PUSH(attr);
        DISPATCH();
    }

    entry_IMPORT_STAR:
        SAVE_IP();
        qv_import_all(POP());
        DISPATCH();

    entry_not_an_opcode: {
        SAVE_IP();
        // The frame ends with the exception as it stands, no traceback entry
        // of its own; its caller sees it raised by the call.
        exc_obj = qv_obj_new_exception_msg_varg(&qv_type_NotImplementedError,
                                                QV_ERROR_TEXT("opcode 0x%02x not implemented"), ip[-1]);
        nlr_pop();
        goto leave_frame;
    }

    pending_exception_check:
        if (QV_UNLIKELY(vm_pending_work())) {
            background_callback_run_all();
            if (QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL) {
                // Raised as if by the instruction at the check point.
                qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            }
        }
        DISPATCH();

#undef DISPATCH
#undef SAVE_IP
#undef DISPATCH_WITH_PEND_EXC_CHECK
#undef RAISE
#undef ENTER_FRAME
#undef LOAD_FRAME
    } else {
        exc_obj = (qv_obj_t)(uintptr_t)nlr.ret_val;
    exception_handler : {
        qv_code_state_t *code_state = current;
        qv_exc_stack_t *exc_stack = qv_code_state_exc_stack(code_state);
        // The jump put the Python stack back where it was at the push; the
        // current frame's end is where it belongs (before anything allocates).
        qv_pystack_set_cur(vm_frame_pystack_top(code_state, entry_state, entry_pystack));
        const uint8_t opcode = *code_state->ip;

        if (opcode == QV_BC_FOR_ITER && qv_obj_exception_match(exc_obj, &qv_type_StopIteration)) {
            // A Python iterator ended the loop: pop the 4 slots and jump past it.
            const uint8_t *ip = code_state->ip + 1;
            DECODE_ULABEL;
            code_state->ip = ip + ulab;
            code_state->sp -= ITER_SLOTS;
            goto outer_dispatch_loop;
        }
        if (opcode == QV_BC_YIELD_FROM && qv_obj_exception_match(exc_obj, &qv_type_StopIteration)) {
            // The delegate returned: its value replaces it on the stack.
            *code_state->sp = qv_obj_exception_get_value(exc_obj);
            code_state->ip += 1;
            goto outer_dispatch_loop;
        }

        // A re-raise keeps the traceback as it is.
        if (opcode != QV_BC_END_FINALLY && opcode != QV_BC_RAISE_LAST) {
            vm_add_traceback(code_state, exc_obj);
        }

        // The exception being handled where this one arose becomes its context.
        qv_obj_t handled = vm_handled_exception(exc_stack, exc_sp);

        // Entries whose handler code is running are finished by this exception.
        while (exc_sp >= exc_stack && exc_sp->handler <= code_state->ip) {
            exc_sp = exc_sp - 1;
        }

        if (exc_sp >= exc_stack) {
            code_state->ip = exc_sp->handler;
            qv_obj_t *sp = qv_exc_val_sp(exc_sp);
            exc_sp->prev_exc = exc_obj;
            vm_set_context(exc_obj, handled);
            *++sp = exc_obj;
            code_state->sp = sp;
            goto outer_dispatch_loop;
        }

        vm_set_context(exc_obj, handled);
    }
    leave_frame : {
        qv_code_state_t *code_state = current;
        if (code_state != entry_state && !vm_frame_on_pystack(code_state)) {
            // Leaving a generator frame this loop resumed: the generator has
            // finished, and its caller's FOR_ITER raised the exception, which
            // is never a StopIteration.
            code_state->ip = nullptr;
            vm_frame_generator(code_state)->pend_exc = qv_const_none;
            if (qv_obj_exception_match(exc_obj, &qv_type_StopIteration)) {
                exc_obj = qv_obj_new_exception_msg(&qv_type_RuntimeError,
                                                   QV_ERROR_TEXT("generator raised StopIteration"));
            }
            qv_code_state_t *caller = code_state->prev;
            QV_STATE_THREAD(dict_globals) = vm_frame_globals(caller, entry_state, entry_globals);
            current = caller;
            exc_sp = qv_code_state_exc_stack(caller) + caller->exc_sp_idx - 1;
            goto exception_handler;
        }
        if (code_state != entry_state) {
            // Leaving a frame this loop pushed: its caller's call instruction
            // raised the exception.
            qv_code_state_t *caller = code_state->prev;
            qv_pystack_free(code_state);
            QV_STATE_THREAD(dict_globals) = vm_frame_globals(caller, entry_state, entry_globals);
            current = caller;
            exc_sp = qv_code_state_exc_stack(caller) + caller->exc_sp_idx - 1;
            goto exception_handler;
        }
        code_state->state[0] = exc_obj;
        return QV_VM_RETURN_EXCEPTION;
    }
    }
}
