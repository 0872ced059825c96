// Raw-code records: the product of the compiler and of the compiled-module
// loader, from which the interpreter makes function objects.
//
// One record per unit of code (module body, function, lambda, class body,
// comprehension). Its function data is the prelude followed by the bytecode
// (layout in py/bc.h); its children are the records of the units defined
// directly inside it, in the order of the MAKE_FUNCTION / MAKE_CLOSURE
// operands that refer to them. qstr and constant operands index the module
// context's tables (qv_module_context_t in py/bc.h), which all units of one
// module share.
//
// A proto function is either a raw-code record or bare function data; the
// first two bytes of a record are both zero (proto_fun_indicator) to tell
// them apart. Only records are produced here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/bc.h"
#include "py/obj.h"

enum qv_raw_code_kind_t : uint8_t {
    QV_CODE_UNUSED = 0,
    QV_CODE_RESERVED = 1, // created with its scope, no code attached yet
    QV_CODE_BYTECODE = 2,
    QV_CODE_NATIVE_PY = 3, // the native kinds are never produced
    QV_CODE_NATIVE_VIPER = 4,
    QV_CODE_NATIVE_ASM = 5,
};

struct qv_raw_code_t {
    uint8_t proto_fun_indicator[2]; // both 0
    qv_raw_code_kind_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    struct qv_raw_code_t **children;
    // Sizes kept for tools that walk or store the code (disassembler,
    // compiled-module files).
    uint32_t fun_data_len;
    uint16_t n_children;
};

// A zeroed record of kind RESERVED.
qv_raw_code_t *qv_emit_glue_new_raw_code();

// Attaches finished function data: kind BYTECODE, is_generator from scope
// flag 0x01, is_async from 0x10.
void qv_emit_glue_assign_bytecode(qv_raw_code_t *rc, const uint8_t *code, size_t len,
                                  qv_raw_code_t **children, size_t n_children, uint16_t scope_flags);

// True when a proto function pointer is a raw-code record.
inline bool qv_proto_fun_is_raw_code(const void *proto) {
    const uint8_t *bytes = (const uint8_t *)proto;
    return bytes[0] == 0 && bytes[1] == 0;
}

// Makes a function object from a proto function. def_args is null or points
// at two words: the positional-defaults tuple (or null) and the keyword
// defaults dict (or null). Generator and async units get the generator or
// coroutine wrapper type.
qv_obj_t qv_make_function_from_proto_fun(const void *proto, const qv_module_context_t *context,
                                         const qv_obj_t *def_args);

// The same, wrapped in a closure over closed-over cells. Bits 0-7 of
// n_closed_over count the cells; bit 8 says that args begins with the two
// default-argument words, which the cells follow.
qv_obj_t qv_make_closure_from_proto_fun(const void *proto, const qv_module_context_t *context,
                                        size_t n_closed_over, const qv_obj_t *args);
