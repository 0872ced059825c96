// The bytecode disassembler, for debugging and for the tests that compare
// compiled code with checked-in listings.
//
// One unit prints as a header, its prelude and one line per instruction:
//     unit f (27 bytes)
//       signature: n_state 3, n_exc_stack 0, flags 0x00, pos 1, kwonly 0, defaults 0
//       names: f a
//       cells: -
//       lines: 0:2 3:3
//       0000  b0           LOAD_FAST_MULTI 0
//       0001  12 02        LOAD_GLOBAL print
// (offset in the bytecode, the instruction's bytes in hex, its name and its
// decoded operand). Jumps show their target offset.
#pragma once

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/print.h"

// Prints the unit, then every unit defined inside it, depth first.
void qv_raw_code_print(const qv_print_t *print, const qv_raw_code_t *rc, const qv_module_constants_t *constants);

// The same for a bytecode function object (a compiled module's body). Its
// length is that of its heap block less the zero bytes the emitter leaves
// after the code (compiled code always ends with RETURN_VALUE).
void qv_showbc_function(const qv_print_t *print, qv_obj_t fun);
