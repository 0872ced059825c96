// The bytecode verifier: proves, before code from outside can run, that the
// interpreter loop's assumptions about compiled code hold for it.
//
// It runs once per function over the code's control flow (a worklist of
// instruction offsets, each with its value-stack depth and its chain of
// exception blocks) and refuses code where
//   - an instruction would pop below its frame's stack, or below what an
//     enclosing block keeps there (the values below a try, the payload a
//     running finally keeps for its END_FINALLY), or the stack would reach
//     the locals (locals and stack share the frame's n_state words);
//   - two paths reach one instruction with different depths or blocks, or
//     execution could run off the end;
//   - blocks nest deeper than the frame declares, END_FINALLY, POP_EXCEPT_JUMP
//     or an unwinding jump has no block of the right kind to leave, a
//     return or unwinding jump would enter a finally at another depth than
//     the one its handler was checked for, or code runs at or past a
//     handler's address without having entered that handler (the loop tells
//     a running handler by its address);
//   - a cell load or store names a local that is not a cell (one of the
//     function's cell list, or one of the cells its closure passes first),
//     a plain store or delete would replace a cell, or a closure gets values
//     other than cells loaded straight from cell locals, or a function is
//     made with a closure size its code does not expect.
// The input must already have passed the loader's structural checks (every
// operand, index and jump target in range).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct qv_raw_code_t;

// Whether a function tree can run: rc, whose closure passes n_closed cells,
// and every child its code can make, with the closure size it makes it with.
bool qv_bytecode_verify(const qv_raw_code_t *rc, size_t n_closed);
