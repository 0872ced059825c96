// The bytecode verifier (what it proves: py/verifybc.h).
#include "py/verifybc.h"

#include <string.h>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/stackctrl.h"

namespace {

// Slots of a for loop's iterator on the stack.
constexpr int ITER_SLOTS = 4;
constexpr int16_t UNVISITED = -1;
constexpr int16_t NO_BLOCK = -1;
// A child no reachable instruction makes.
constexpr uint16_t NOT_MADE = 0xFFFF;

enum block_kind_t : uint8_t { BLOCK_EXCEPT, BLOCK_FINALLY, BLOCK_WITH };
// Where execution is relative to a block: in its protected code, in its
// handler, or (a with block) past WITH_CLEANUP, waiting for END_FINALLY.
// (For an except block, CLEANED: its handler has taken the exception.)
enum block_phase_t : uint8_t { PHASE_BODY, PHASE_HANDLER, PHASE_CLEANED };

// One exception block; chains are shared and interned, so equal chains have
// equal indices.
struct block_t {
    int16_t parent;
    block_kind_t kind;
    block_phase_t phase;
    uint16_t level; // stack depth its entry records (the loop's val_sp)
    uint32_t handler;
};

struct state_t {
    int16_t depth;
    int16_t block;
};

struct verifier_t {
    const byte *code; // first instruction
    size_t len;
    qv_bytecode_signature_t sig;
    const byte *cells;
    size_t n_cells;
    size_t n_closed;
    const qv_raw_code_t *rc;
    state_t *states;     // per byte offset; depth UNVISITED where no instruction was reached
    byte *targets;       // per byte offset: entered other than by falling through
    uint32_t *worklist;
    size_t n_work;
    block_t *blocks;
    size_t n_blocks;
    size_t blocks_alloc;
    uint16_t *child_closed; // per child: NOT_MADE or the closure size it is made with
    uint32_t *closures;     // MAKE_CLOSURE offsets and where their cell loads begin
    size_t n_closures;
    size_t closures_alloc;
    size_t max_words; // deepest the stack gets, in words
    size_t n_locals;  // locals the code names, at least
    bool ok;
};

bool fail(verifier_t *v) {
    v->ok = false;
    return false;
}

// ---- operands ----------------------------------------------------------------

// The row of an opcode the loader has checked.
const qv_bc_opcode_info_t &opcode_info(byte op) {
    return qv_bc_opcode_table[qv_bc_opcode_rows.row[op]];
}

size_t read_uint(const byte **p) {
    size_t value = 0;
    byte b;
    do {
        b = *(*p)++;
        value = (value << 7) | (b & 0x7F);
    } while (b & 0x80);
    return value;
}

// A jump operand at *p: the target's offset from the first instruction.
ptrdiff_t read_jump(const byte **p, const byte *code, bool is_signed) {
    const byte *q = *p;
    ptrdiff_t offset;
    if (q[0] < 0x80) {
        offset = q[0] - (is_signed ? 0x40 : 0);
        q += 1;
    } else {
        offset = ((ptrdiff_t)(q[0] & 0x7F) | (ptrdiff_t)q[1] << 7) - (is_signed ? 0x4000 : 0);
        q += 2;
    }
    *p = q;
    return (q - code) + offset;
}

// ---- blocks ------------------------------------------------------------------

int16_t intern_block(verifier_t *v, const block_t &b) {
    for (size_t i = 0; i < v->n_blocks; ++i) {
        const block_t &x = v->blocks[i];
        if (x.parent == b.parent && x.kind == b.kind && x.phase == b.phase && x.level == b.level &&
            x.handler == b.handler) {
            return (int16_t)i;
        }
    }
    if (v->n_blocks == 0x7FFF) {
        fail(v);
        return NO_BLOCK;
    }
    if (v->n_blocks == v->blocks_alloc) {
        size_t grown = v->blocks_alloc * 2 + 4;
        v->blocks = m_renew(block_t, v->blocks, v->blocks_alloc, grown);
        v->blocks_alloc = grown;
    }
    v->blocks[v->n_blocks] = b;
    return (int16_t)v->n_blocks++;
}

int16_t with_phase(verifier_t *v, int16_t index, block_phase_t phase) {
    block_t b = v->blocks[index];
    b.phase = phase;
    return intern_block(v, b);
}

size_t chain_length(const verifier_t *v, int16_t index) {
    size_t n = 0;
    for (; index != NO_BLOCK; index = v->blocks[index].parent) {
        ++n;
    }
    return n;
}

// Payloads a running finally or with keeps may take two words (an unwind's
// destination and count, a return's value and marker).
size_t payload_extra(const verifier_t *v, int16_t index) {
    size_t n = 0;
    for (; index != NO_BLOCK; index = v->blocks[index].parent) {
        n += v->blocks[index].kind != BLOCK_EXCEPT && v->blocks[index].phase != PHASE_BODY;
    }
    return n;
}

// The slots at the bottom of the stack that no ordinary instruction may pop
// or read: up to the payload of the innermost running handler, which only its
// END_FINALLY (a with's: WITH_CLEANUP first) may take, so that the
// destination and count of an unwind are only ever what the loop put there.
// An except handler may also store or drop its exception (PHASE_CLEANED for
// an except block), after which it has no END_FINALLY.
// (Values below a block's level are not its concern: the loop puts the stack
// back to the level itself when an exception enters a handler.)
int protected_slots(const verifier_t *v, int16_t index) {
    for (; index != NO_BLOCK; index = v->blocks[index].parent) {
        const block_t &b = v->blocks[index];
        if (b.phase == PHASE_HANDLER) {
            return b.level + 1; // the exception, or a finally's payload
        }
        if (b.kind != BLOCK_EXCEPT && b.phase == PHASE_CLEANED) {
            return b.level - 1; // after WITH_CLEANUP: where the exit method was
        }
    }
    return 0;
}

// The loop tells a block whose handler is running by the handler's address
// lying at or before the instruction: the phases must say the same.
bool phases_match_address(const verifier_t *v, int16_t index, size_t offset) {
    for (; index != NO_BLOCK; index = v->blocks[index].parent) {
        const block_t &b = v->blocks[index];
        if ((b.phase != PHASE_BODY) != (offset >= b.handler)) {
            return false;
        }
    }
    return true;
}

void note_words(verifier_t *v, size_t words) {
    if (words > v->max_words) {
        v->max_words = words;
    }
}

// ---- the worklist ------------------------------------------------------------

// Control reaches offset with the state (depth, block); jumped is false for
// falling through. Falling into a finally or with handler after pushing None
// enters it; reaching any other handler address of an enclosing block from
// its protected code is refused.
bool reach(verifier_t *v, ptrdiff_t offset, int depth, int16_t block, bool jumped) {
    if (!v->ok || offset < 0 || (size_t)offset >= v->len || depth < 0 || depth > 0x7FFF) {
        return fail(v);
    }
    if (block != NO_BLOCK) {
        const block_t &top = v->blocks[block];
        if (top.phase == PHASE_BODY && (size_t)offset == top.handler && top.kind != BLOCK_EXCEPT &&
            depth == top.level + 1) {
            block = with_phase(v, block, PHASE_HANDLER);
        }
    }
    if (!v->ok || !phases_match_address(v, block, (size_t)offset)) {
        return fail(v);
    }
    if (jumped) {
        v->targets[offset] = 1;
    }
    state_t &s = v->states[offset];
    if (s.depth == UNVISITED) {
        s.depth = (int16_t)depth;
        s.block = block;
        v->worklist[v->n_work++] = (uint32_t)offset;
        return true;
    }
    if (s.depth != depth || s.block != block) {
        return fail(v);
    }
    return true;
}

bool is_cell_local(const verifier_t *v, size_t local) {
    if (local < v->n_closed) {
        return true;
    }
    return memchr(v->cells, (int)local, v->n_cells) != nullptr && local <= 0xFF;
}

void note_local(verifier_t *v, size_t local) {
    if (local + 1 > v->n_locals) {
        v->n_locals = local + 1;
    }
}

// A child made with closure size n_closed (0: a plain function).
bool note_child(verifier_t *v, size_t child, size_t n_closed) {
    uint16_t &slot = v->child_closed[child];
    if (slot != NOT_MADE && slot != n_closed) {
        return fail(v);
    }
    slot = (uint16_t)n_closed;
    return true;
}

// Leaving count blocks from (depth, block) by an unwinding jump at offset:
// the loop runs the finally handlers not yet started (each at the depth it
// was checked for) and cancels the running ones, then jumps to dest,
// dropping a for loop's iterator when asked.
bool unwind(verifier_t *v, int depth, int16_t block, size_t count, bool from_for, ptrdiff_t dest) {
    if (count > chain_length(v, block)) {
        return fail(v);
    }
    for (; count != 0; --count) {
        const block_t &b = v->blocks[block];
        if (b.kind != BLOCK_EXCEPT) {
            if (b.phase == PHASE_BODY) {
                // Its handler gets the destination and count above its level,
                // and its END_FINALLY goes on from there.
                if (depth != b.level) {
                    return fail(v);
                }
                depth = b.kind == BLOCK_WITH ? b.level - 2 : b.level;
            } else {
                // Running: the payload must be on top, below the destination.
                if (depth != protected_slots(v, block)) {
                    return fail(v);
                }
                depth -= 1;
                if (b.phase == PHASE_CLEANED) {
                    depth = b.level - 2;
                }
            }
        }
        block = b.parent;
    }
    if (from_for) {
        depth -= ITER_SLOTS;
    }
    if (depth < protected_slots(v, block)) {
        return fail(v);
    }
    return reach(v, dest, depth, block, true);
}

// A return from (depth, block): finally handlers not yet started run with the
// value above their level; running ones are cancelled, the loop dropping one
// or two words below the value, so the value's place is only known within a
// range once anything lies between it and such a block's payload.
bool return_value(verifier_t *v, int depth, int16_t block) {
    int lo = depth;
    int hi = depth;
    for (; block != NO_BLOCK; block = v->blocks[block].parent) {
        const block_t &b = v->blocks[block];
        if (b.kind == BLOCK_EXCEPT) {
            continue;
        }
        if (b.phase == PHASE_BODY) {
            note_words(v, b.level + 2 + payload_extra(v, b.parent));
            lo = hi = b.kind == BLOCK_WITH ? b.level - 1 : b.level + 1;
            continue;
        }
        int payload_top = protected_slots(v, block);
        if (lo == hi && lo == payload_top + 1) {
            lo = hi = payload_top;
        } else {
            lo -= 2;
            hi -= 1;
        }
        if (lo < 1) {
            return fail(v);
        }
    }
    return lo >= 1 || fail(v);
}

// The stack effect the compiler counts for the opcode (the one table), with
// the operand's share for the opcodes whose effect it decides.
int table_effect(byte op, size_t value, int n_closed) {
    int effect = opcode_info(op).stack;
    if (effect != QV_BC_STACK_VARIES) {
        return op == QV_BC_WITH_CLEANUP ? effect - QV_BC_WITH_CLEANUP_POPS : effect;
    }
    const int n_pos = (int)(value & 0xFF);
    const int n_kw = (int)((value >> 8) & 0xFF);
    switch (op) {
        case QV_BC_MAKE_CLOSURE:
            return 1 - n_closed;
        case QV_BC_MAKE_CLOSURE_DEFARGS:
            return -1 - n_closed;
        case QV_BC_BUILD_TUPLE:
        case QV_BC_BUILD_LIST:
        case QV_BC_BUILD_SET:
        case QV_BC_BUILD_SLICE:
            return 1 - (int)value;
        case QV_BC_STORE_COMP:
            return (value & 3) == 1 ? -2 : -1;
        case QV_BC_UNPACK_SEQUENCE:
            return (int)value - 1;
        case QV_BC_UNPACK_EX:
            return n_pos + n_kw;
        case QV_BC_CALL_FUNCTION:
            return -(n_pos + 2 * n_kw);
        case QV_BC_CALL_FUNCTION_VAR_KW:
        case QV_BC_CALL_METHOD:
            return -(n_pos + 2 * n_kw) - 1;
        default: // CALL_METHOD_VAR_KW
            return -(n_pos + 2 * n_kw) - 2;
    }
}

// Slots an instruction reads or pops, given its effect: those it pops, and
// those it reads in place (the value a result replaces, a collection below).
int reads_of(byte op, size_t value, int net) {
    switch (op) {
        case QV_BC_BUILD_TUPLE:
        case QV_BC_BUILD_LIST:
        case QV_BC_BUILD_SET:
        case QV_BC_BUILD_SLICE:
        case QV_BC_MAKE_CLOSURE:
        case QV_BC_MAKE_CLOSURE_DEFARGS:
        case QV_BC_MAKE_FUNCTION_DEFARGS:
        case QV_BC_CALL_FUNCTION:
        case QV_BC_CALL_FUNCTION_VAR_KW:
        case QV_BC_CALL_METHOD:
        case QV_BC_CALL_METHOD_VAR_KW:
        case QV_BC_IMPORT_NAME:
        case QV_BC_LOAD_SUBSCR:
        case QV_BC_BINARY_OP_MULTI:
        case QV_BC_YIELD_FROM:
        case QV_BC_STORE_MAP:
            return 1 - net; // the result replaces the first
        case QV_BC_LOAD_ATTR:
        case QV_BC_LOAD_METHOD:
        case QV_BC_IMPORT_FROM:
        case QV_BC_UNARY_OP_MULTI:
        case QV_BC_GET_ITER:
        case QV_BC_GET_ITER_STACK:
        case QV_BC_DUP_TOP:
        case QV_BC_YIELD_VALUE:
        case QV_BC_UNPACK_SEQUENCE:
        case QV_BC_UNPACK_EX:
            return 1;
        case QV_BC_DUP_TOP_TWO:
        case QV_BC_ROT_TWO:
            return 2;
        case QV_BC_LOAD_SUPER_METHOD: // super, class, self -> method, self
        case QV_BC_ROT_THREE:
            return 3;
        case QV_BC_STORE_COMP:
            return (int)(value >> 2) + 1; // down to the collection
        case QV_BC_FOR_ITER:
            return ITER_SLOTS;
        default:
            return net < 0 ? -net : 0;
    }
}

bool is_cell_load(const verifier_t *v, byte op, const byte *operand) {
    if (op >= QV_BC_LOAD_FAST_MULTI && op < QV_BC_LOAD_FAST_MULTI + QV_BC_FAST_MULTI_NUM) {
        return is_cell_local(v, op - QV_BC_LOAD_FAST_MULTI);
    }
    return op == QV_BC_LOAD_FAST_N && is_cell_local(v, read_uint(&operand));
}

void note_closure(verifier_t *v, uint32_t offset, uint32_t loads_start) {
    if (v->n_closures == v->closures_alloc) {
        size_t grown = v->closures_alloc * 2 + 8;
        v->closures = m_renew(uint32_t, v->closures, v->closures_alloc, grown);
        v->closures_alloc = grown;
    }
    v->closures[v->n_closures++] = offset;
    v->closures[v->n_closures++] = loads_start;
}

// Walks straight-line code from a reached offset until it ends, jumps, or
// meets code already reached.
void walk(verifier_t *v, size_t start) {
    size_t offset = start;
    int depth = v->states[start].depth;
    int16_t block = v->states[start].block;
    // Offsets of the latest run of cell loads, for a closure that follows.
    size_t cell_loads = 0;
    size_t cell_loads_start = 0;
    for (;;) {
        const byte *ip = v->code + offset;
        const byte op = *ip++;
        const byte *operand = ip;
        const qv_bc_opcode_info_t *info = &opcode_info(op);
        size_t value = 0;
        ptrdiff_t target = -1;
        size_t extra_byte = 0;
        switch (info->form) {
            case QV_BC_FORM_NONE:
                break;
            case QV_BC_FORM_QSTR:
            case QV_BC_FORM_CONST:
            case QV_BC_FORM_CHILD:
            case QV_BC_FORM_SINT:
            case QV_BC_FORM_UINT:
                value = read_uint(&ip);
                break;
            case QV_BC_FORM_CLOSURE:
                value = read_uint(&ip);
                extra_byte = *ip++;
                break;
            case QV_BC_FORM_JUMP_SIGNED:
            case QV_BC_FORM_JUMP_UNSIGNED:
                target = read_jump(&ip, v->code, info->form == QV_BC_FORM_JUMP_SIGNED);
                break;
            case QV_BC_FORM_UNWIND:
                target = read_jump(&ip, v->code, true);
                extra_byte = *ip++;
                break;
        }
        const size_t next = (size_t)(ip - v->code);
        const int floor = protected_slots(v, block);
        const size_t extra_words = payload_extra(v, block);

        // Locals: the operand or the one-byte form names one.
        bool local_op = op >= QV_BC_LOAD_FAST_N && op <= QV_BC_DELETE_DEREF;
        bool fast_multi = op >= QV_BC_LOAD_FAST_MULTI && op < QV_BC_STORE_FAST_MULTI + QV_BC_FAST_MULTI_NUM;
        if (local_op || fast_multi) {
            size_t local = local_op ? value : (size_t)((op - QV_BC_LOAD_FAST_MULTI) & 0xF);
            note_local(v, local);
            bool deref = op == QV_BC_LOAD_DEREF || op == QV_BC_STORE_DEREF || op == QV_BC_DELETE_DEREF;
            bool replaces = op == QV_BC_STORE_FAST_N || op == QV_BC_DELETE_FAST ||
                            (op >= QV_BC_STORE_FAST_MULTI && op < QV_BC_STORE_FAST_MULTI + QV_BC_FAST_MULTI_NUM);
            if (deref != is_cell_local(v, local) && (deref || replaces)) {
                fail(v);
                return;
            }
        }

        bool falls = true;
        switch (op) {
            case QV_BC_WITH_CLEANUP: {
                // Exit method, its self and the payload, the payload left.
                const block_t *b = block == NO_BLOCK ? nullptr : &v->blocks[block];
                if (b == nullptr || b->kind != BLOCK_WITH || b->phase != PHASE_HANDLER || depth != b->level + 1) {
                    fail(v);
                    return;
                }
                // It calls the exit method from the payload's first word up
                // to two words above a one-word payload (one above a two-word one).
                note_words(v, depth + payload_extra(v, b->parent) + 2);
                block = with_phase(v, block, PHASE_CLEANED);
                if (v->ok) {
                    reach(v, (ptrdiff_t)next, depth + table_effect(op, 0, 0), block, false);
                }
                return;
            }
            case QV_BC_END_FINALLY: {
                // Pops the innermost block, whose payload must be on top; an
                // unwind or return it resumes was checked where it began.
                const block_t *b = block == NO_BLOCK ? nullptr : &v->blocks[block];
                if (b == nullptr || b->phase == PHASE_BODY || (b->kind == BLOCK_WITH) != (b->phase == PHASE_CLEANED) ||
                    depth != (b->phase == PHASE_CLEANED ? b->level - 1 : b->level + 1)) {
                    fail(v);
                    return;
                }
                reach(v, (ptrdiff_t)next, depth - 1, b->parent, false);
                return;
            }
            case QV_BC_POP_EXCEPT_JUMP: {
                const block_t *b = block == NO_BLOCK ? nullptr : &v->blocks[block];
                if (b == nullptr || b->kind != BLOCK_EXCEPT || depth < b->level) {
                    fail(v);
                    return;
                }
                reach(v, target, depth, b->parent, true);
                return;
            }
            case QV_BC_UNWIND_JUMP:
                note_words(v, depth + extra_words + 2);
                unwind(v, depth, block, extra_byte & 0x7F, (extra_byte & QV_BC_UNWIND_JUMP_FOR_FLAG) != 0, target);
                return;
            case QV_BC_RETURN_VALUE:
                if (depth - 1 < floor) {
                    fail(v);
                    return;
                }
                return_value(v, depth, block);
                return;
            case QV_BC_SETUP_EXCEPT:
            case QV_BC_SETUP_FINALLY:
            case QV_BC_SETUP_WITH: {
                bool with = op == QV_BC_SETUP_WITH;
                if (with && depth - 1 < floor) {
                    fail(v);
                    return;
                }
                block_kind_t kind = with ? BLOCK_WITH : op == QV_BC_SETUP_EXCEPT ? BLOCK_EXCEPT : BLOCK_FINALLY;
                block_t b = {block, kind, PHASE_BODY, (uint16_t)(with ? depth + 1 : depth), (uint32_t)target};
                if (target < 0 || (size_t)target <= offset || chain_length(v, block) + 1 > v->sig.n_exc_stack) {
                    fail(v);
                    return;
                }
                int16_t body = intern_block(v, b);
                if (!v->ok) {
                    return;
                }
                b.phase = PHASE_HANDLER;
                int16_t handler = intern_block(v, b);
                // The handler starts with the exception (or a finally's payload) above the level.
                if (!v->ok || !reach(v, target, b.level + 1, handler, true)) {
                    return;
                }
                depth += with ? 2 : 0;
                block = body;
                note_words(v, depth + extra_words);
                reach(v, (ptrdiff_t)next, depth, block, false);
                return;
            }
            default:
                break;
        }

        // Ordinary instructions: the table's effect, the reads, the stack's bounds.
        if (op == QV_BC_BUILD_SLICE && value != 2 && value != 3) {
            fail(v);
            return;
        }
        if (op == QV_BC_STORE_COMP && (value >> 2) < (size_t)((value & 3) == 1 ? 2 : 1)) {
            fail(v);
            return;
        }
        int n_closed = (int)extra_byte;
        const int net = table_effect(op, value, n_closed);
        const int reads = reads_of(op, value, net);
        if (depth - reads < floor) {
            // Copying a payload's top word is safe (an object); an except
            // handler may take its exception (then it has no END_FINALLY).
            const block_t *b = block == NO_BLOCK ? nullptr : &v->blocks[block];
            bool takes_exception = b != nullptr && b->kind == BLOCK_EXCEPT && b->phase == PHASE_HANDLER &&
                                   depth == floor && reads == 1 && net == -1 &&
                                   (op == QV_BC_POP_TOP || op == QV_BC_STORE_NAME || op == QV_BC_STORE_GLOBAL ||
                                    op == QV_BC_STORE_FAST_N || op == QV_BC_STORE_DEREF ||
                                    (op >= QV_BC_STORE_FAST_MULTI && op < QV_BC_STORE_FAST_MULTI + QV_BC_FAST_MULTI_NUM));
            if (op == QV_BC_DUP_TOP && depth == floor && depth >= 1) {
                // allowed
            } else if (takes_exception) {
                block = with_phase(v, block, PHASE_CLEANED);
                if (!v->ok) {
                    return;
                }
            } else {
                fail(v);
                return;
            }
        }
        int after = depth + net;
        note_words(v, (size_t)(after > depth ? after : depth) + extra_words);

        switch (op) {
            case QV_BC_MAKE_FUNCTION:
            case QV_BC_MAKE_FUNCTION_DEFARGS:
                if (!note_child(v, value, 0)) {
                    return;
                }
                break;
            case QV_BC_MAKE_CLOSURE:
            case QV_BC_MAKE_CLOSURE_DEFARGS:
                // The cells come straight from cell loads in this run.
                if (n_closed == 0 || cell_loads < (size_t)n_closed || !note_child(v, value, n_closed)) {
                    fail(v);
                    return;
                }
                note_closure(v, (uint32_t)offset, (uint32_t)cell_loads_start);
                break;
            case QV_BC_JUMP:
                falls = false;
                reach(v, target, depth, block, true);
                break;
            case QV_BC_POP_JUMP_IF_TRUE:
            case QV_BC_POP_JUMP_IF_FALSE:
                reach(v, target, after, block, true);
                break;
            case QV_BC_JUMP_IF_TRUE_OR_POP:
            case QV_BC_JUMP_IF_FALSE_OR_POP:
                reach(v, target, depth, block, true);
                break;
            case QV_BC_FOR_ITER:
                reach(v, target, depth - ITER_SLOTS, block, true);
                break;
            case QV_BC_RAISE_LAST:
            case QV_BC_RAISE_OBJ:
            case QV_BC_RAISE_FROM:
                falls = false;
                break;
            default:
                break;
        }
        if (!v->ok || !falls) {
            return;
        }
        // The run of cell loads a closure may take its cells from.
        if (is_cell_load(v, op, operand)) {
            if (cell_loads == 0) {
                cell_loads_start = offset;
            }
            // Only the latest loads count; a longer run keeps its start moving.
            ++cell_loads;
        } else {
            cell_loads = 0;
        }
        depth = after;
        if (next >= v->len) {
            fail(v); // runs off the end
            return;
        }
        if (v->states[next].depth != UNVISITED) {
            reach(v, (ptrdiff_t)next, depth, block, false);
            return;
        }
        if (!reach(v, (ptrdiff_t)next, depth, block, false)) {
            return;
        }
        // Walked here directly rather than through the worklist.
        --v->n_work;
        offset = next;
    }
}

// The loads a closure takes its cells from must run straight into it: no
// jump may land between them, and they must be its last cell loads.
bool closures_take_cells(verifier_t *v) {
    for (size_t i = 0; i < v->n_closures; i += 2) {
        size_t make = v->closures[i];
        size_t n_closed = *qv_decode_uint_skip(v->code + make + 1); // after the child index
        // The n_closed loads just before the closure: walk them from the run's start.
        size_t starts[256];
        size_t n = 0;
        for (size_t at = v->closures[i + 1]; at < make;) {
            starts[n++ & 0xFF] = at;
            const byte *p = v->code + at + 1;
            if (v->code[at] == QV_BC_LOAD_FAST_N) {
                p = qv_decode_uint_skip(p);
            }
            at = (size_t)(p - v->code);
        }
        if (n < n_closed) {
            return fail(v);
        }
        size_t first = starts[(n - n_closed) & 0xFF];
        for (size_t at = first + 1; at <= make; ++at) {
            if (v->targets[at]) {
                return fail(v);
            }
        }
    }
    return true;
}

bool verify_function(const qv_raw_code_t *rc, size_t n_closed, uint16_t *child_closed) {
    verifier_t v = {};
    v.ok = true;
    v.rc = rc;
    v.n_closed = n_closed;
    v.child_closed = child_closed;
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(rc->fun_data, &prelude);
    v.sig = prelude.sig;
    v.cells = prelude.cells;
    v.n_cells = prelude.n_cells;
    v.code = prelude.bytecode;
    v.len = (size_t)(rc->fun_data + rc->fun_data_len - prelude.bytecode);
    // Frames keep 16-bit counts, and the closure's cells arrive as the first
    // positional parameters.
    if (v.len == 0 || v.len > 0x7FFFFFFF || n_closed > v.sig.n_pos_args) {
        return false;
    }
    size_t n_args = v.sig.n_pos_args + v.sig.n_kwonly_args + ((v.sig.scope_flags & QV_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                    ((v.sig.scope_flags & QV_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    v.n_locals = n_args;
    for (size_t i = 0; i < v.n_cells; ++i) {
        note_local(&v, v.cells[i]);
    }
    // One block for the per-offset tables: states, worklist, jump-target marks.
    size_t table_bytes = v.len * (sizeof(state_t) + sizeof(uint32_t) + 1);
    byte *tables = (byte *)m_malloc_without_collect(table_bytes);
    v.states = (state_t *)tables;
    v.worklist = (uint32_t *)(tables + v.len * sizeof(state_t));
    v.targets = tables + v.len * (sizeof(state_t) + sizeof(uint32_t));
    memset(v.states, 0xFF, v.len * sizeof(state_t)); // UNVISITED, NO_BLOCK
    memset(v.targets, 0, v.len);
    reach(&v, 0, 0, NO_BLOCK, false);
    while (v.ok && v.n_work != 0) {
        walk(&v, v.worklist[--v.n_work]);
    }
    bool ok = v.ok && closures_take_cells(&v) && v.max_words + v.n_locals <= v.sig.n_state;
    m_free(tables);
    m_del(block_t, v.blocks, v.blocks_alloc);
    m_del(uint32_t, v.closures, v.closures_alloc);
    return ok;
}

} // namespace

bool qv_bytecode_verify(const qv_raw_code_t *rc, size_t n_closed) {
    qv_cstack_check(); // children nest
    uint16_t *child_closed = m_new(uint16_t, rc->n_children + 1);
    for (size_t i = 0; i < rc->n_children; ++i) {
        child_closed[i] = NOT_MADE;
    }
    bool ok = verify_function(rc, n_closed, child_closed);
    // Children no reachable instruction makes can never run.
    for (size_t i = 0; ok && i < rc->n_children; ++i) {
        if (child_closed[i] != NOT_MADE) {
            ok = qv_bytecode_verify(rc->children[i], child_closed[i]);
        }
    }
    m_del(uint16_t, child_closed, rc->n_children + 1);
    return ok;
}
