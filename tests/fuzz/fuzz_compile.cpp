// libFuzzer target: the input is Python source, parsed and compiled. A first
// byte of 0x01 selects interactive input and 0x02 eval input (the rest is the
// source); any other input is a module.
//
// Whatever the source, compiling must either succeed or raise SyntaxError
// (IndentationError), RuntimeError (recursion depth, a jump or name beyond
// the format's limits) or MemoryError; never crash or touch memory it does
// not own. Compiled code is then checked for the structure the interpreter
// relies on: every unit decodes instruction by instruction to its end, jumps
// land on instructions of the same unit, and every table index (qstr,
// constant, child, local) lies inside its table. The disassembler runs over
// the result as well.
//
// The regression corpus is tests/fuzz/corpus/compile/.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "py/bc0.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "py/stackctrl.h"

namespace {

alignas(16) byte heap[8 << 20];

void null_strn(void *, const char *, size_t) {
}

[[noreturn]] void fail(const char *what, size_t at) {
    fprintf(stderr, "fuzz_compile: %s (at %u)\n", what, (unsigned)at);
    abort();
}

struct tables_t {
    size_t n_qstr;
    size_t n_obj;
};

void check_unit(const qv_raw_code_t *rc, const tables_t &tables) {
    if (rc->kind != QV_CODE_BYTECODE) {
        fail("unit without bytecode", 0);
    }
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(rc->fun_data, &prelude);
    const byte *end = rc->fun_data + rc->fun_data_len;
    const byte *code = prelude.bytecode;
    if (code > end || prelude.line_info > prelude.line_info_end) {
        fail("prelude overruns the unit", 0);
    }
    const byte *names = prelude.qstr_names;
    for (size_t i = 0; i < 1 + prelude.sig.n_pos_args + prelude.sig.n_kwonly_args; ++i) {
        if (qv_decode_uint(&names) >= tables.n_qstr) {
            fail("name index outside the qstr table", i);
        }
    }
    if (names != prelude.line_info) {
        fail("names do not end where the line table starts", 0);
    }
    for (size_t i = 0; i < prelude.n_cells; ++i) {
        if (prelude.cells[i] >= prelude.sig.n_state) {
            fail("cell outside the frame", i);
        }
    }

    std::vector<bool> starts(end - code + 1);
    std::vector<std::pair<size_t, size_t>> jumps;
    for (const byte *ip = code; ip < end;) {
        size_t at = ip - code;
        starts[at] = true;
        byte opcode = *ip++;
        const qv_bc_opcode_info_t *info = qv_bc_opcode_info(opcode);
        if (info == nullptr) {
            fail("byte that is not an opcode", at);
        }
        size_t value = 0;
        switch (info->form) {
            case QV_BC_FORM_NONE:
                if ((info->first == QV_BC_LOAD_FAST_MULTI || info->first == QV_BC_STORE_FAST_MULTI) &&
                    (size_t)(opcode - info->first) >= prelude.sig.n_state) {
                    fail("local outside the frame", at);
                }
                break;
            case QV_BC_FORM_QSTR:
                if (qv_decode_uint(&ip) >= tables.n_qstr) {
                    fail("qstr index outside the table", at);
                }
                break;
            case QV_BC_FORM_CONST:
                if (qv_decode_uint(&ip) >= tables.n_obj) {
                    fail("constant index outside the table", at);
                }
                break;
            case QV_BC_FORM_CHILD:
            case QV_BC_FORM_CLOSURE:
                if (qv_decode_uint(&ip) >= rc->n_children) {
                    fail("child index outside the table", at);
                }
                ip += info->form == QV_BC_FORM_CLOSURE ? 1 : 0;
                break;
            case QV_BC_FORM_SINT:
                ip = qv_decode_uint_skip(ip);
                break;
            case QV_BC_FORM_UINT:
                value = qv_decode_uint(&ip);
                if (opcode >= QV_BC_LOAD_FAST_N && opcode <= QV_BC_DELETE_DEREF && value >= prelude.sig.n_state) {
                    fail("local outside the frame", at);
                }
                break;
            default: {
                bool is_signed = info->form != QV_BC_FORM_JUMP_UNSIGNED;
                qv_int_t offset = *ip;
                if (offset & 0x80) {
                    offset = ((offset & 0x7F) | (qv_int_t)ip[1] << 7) - (is_signed ? 0x4000 : 0);
                    ip += 2;
                } else {
                    offset -= is_signed ? 0x40 : 0;
                    ip += 1;
                }
                jumps.push_back({at, (size_t)((ip - code) + offset)});
                ip += info->form == QV_BC_FORM_UNWIND ? 1 : 0;
                break;
            }
        }
        if (ip > end) {
            fail("instruction overruns the unit", at);
        }
    }
    for (const auto &jump : jumps) {
        if (jump.second >= starts.size() || !starts[jump.second]) {
            fail("jump into the middle of an instruction", jump.first);
        }
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        check_unit(rc->children[i], tables);
    }
}

// Big integers print in quadratic time, and constant folding makes huge
// ones from short sources (1 << 789012): the disassembler skips such code.
bool has_big_int(qv_obj_t o) {
    if (qv_obj_is_type(o, &qv_type_int)) {
        return true;
    }
    if (qv_obj_is_type(o, &qv_type_tuple)) {
        const qv_obj_tuple_t *t = QV_OBJ_TO_PTR(o);
        for (size_t i = 0; i < t->len; ++i) {
            if (has_big_int(t->items[i])) {
                return true;
            }
        }
    }
    return false;
}

bool expected_failure(qv_obj_t exc) {
    return qv_obj_exception_match(exc, &qv_type_SyntaxError) || qv_obj_exception_match(exc, &qv_type_RuntimeError) ||
           qv_obj_exception_match(exc, &qv_type_MemoryError);
}

} // namespace

// Compiles one input and checks the result. Apart from the input's kind
// byte, so that nothing changed before the handler lives across it.
static void compile_input(const uint8_t *data, size_t size, qv_parse_input_kind_t kind) {
    int stack_top;
    qv_stack_set_top(&stack_top);
    qv_stack_set_limit(512 * 1024);
    gc_init(heap, heap + sizeof(heap));
    qstr_init();
    QV_STATE_VM(qv_optimise_value) = 0;

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_lexer_t *lex =
            qv_lexer_new_from_str_len(qstr_from_str("<fuzz>"), (const char *)data, size, QV_READER_MEM_NOT_OWNED);
        qv_parse_tree_t tree = qv_parse(lex, kind);
        qv_module_context_t context;
        qv_raw_code_t *rc = qv_compile_to_raw_code(&tree, qstr_from_str("<fuzz>"), kind == QV_PARSE_SINGLE_INPUT,
                                                   &context);
        // The tables share one zeroed block: the qstr entries (never 0) up to
        // the constants (never null), then zero padding.
        tables_t tables = {0, 0};
        const uint16_t *qstrs = context.constants.qstr_table;
        const qv_obj_t *objs = context.constants.obj_table;
        while ((const void *)(qstrs + tables.n_qstr + 1) <= (const void *)objs && qstrs[tables.n_qstr] != 0) {
            ++tables.n_qstr;
        }
        size_t obj_slots = (gc_nbytes(qstrs) - ((const byte *)objs - (const byte *)qstrs)) / sizeof(qv_obj_t);
        while (tables.n_obj < obj_slots && objs[tables.n_obj] != QV_OBJ_NULL) {
            ++tables.n_obj;
        }
        check_unit(rc, tables);
        bool printable = true;
        for (size_t i = 0; i < tables.n_obj; ++i) {
            printable = printable && !has_big_int(objs[i]);
        }
        if (printable) {
            qv_print_t null_print = {nullptr, null_strn};
            qv_raw_code_print(&null_print, rc, &context.constants);
        }
        nlr_pop();
    } else {
        qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
        if (!expected_failure(exc)) {
            qv_print_t err = {nullptr, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stderr); }};
            qv_obj_print_exception(&err, exc);
            fail("unexpected exception", 0);
        }
    }
    gc_deinit();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv_parse_input_kind_t kind = QV_PARSE_FILE_INPUT;
    if (size > 0 && (data[0] == 0x01 || data[0] == 0x02)) {
        kind = data[0] == 0x01 ? QV_PARSE_SINGLE_INPUT : QV_PARSE_EVAL_INPUT;
        ++data;
        --size;
    }
    compile_input(data, size, kind);
    return 0;
}
