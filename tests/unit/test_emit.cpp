// The bytecode emitter driven directly: operand encodings at their
// boundaries, jump sizing and shrinking, and the frame sizes it records.
#include <functional>
#include <random>
#include <vector>

#include "py/bc0.h"
#include "py/emit.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "tests/unit/compile_test_env.h"

namespace {

typedef std::function<void(emit_t *)> emit_body_t;

// One unit emitted through the stack-size, code-size and emit passes (the
// emit pass repeated until the sizes settle, as the compiler does).
struct emitted_t {
    qv_raw_code_t *rc;
    std::vector<byte> bytecode;
    qv_bytecode_signature_t sig;
    size_t emit_passes;
};

emitted_t emit_unit(const emit_body_t &body, size_t n_labels) {
    qv_emit_common_t common;
    qv_emit_common_init(&common, qstr_from_str("<test>"));
    scope_t *scope = scope_new(SCOPE_MODULE, QV_PARSE_NODE_NULL, QV_EMIT_OPT_NONE);
    emit_t *emit = qv_emit_bc_new(&common, n_labels);
    const qv_pass_kind_t sizing[] = {QV_PASS_STACK_SIZE, QV_PASS_CODE_SIZE};
    for (qv_pass_kind_t pass : sizing) {
        common.ct_cur_child = 0;
        qv_emit_bc_start_pass(emit, pass, scope);
        body(emit);
        qv_emit_bc_end_pass(emit);
    }
    emitted_t out = {};
    do {
        ++out.emit_passes;
        common.ct_cur_child = 0;
        qv_emit_bc_start_pass(emit, QV_PASS_EMIT, scope);
        body(emit);
    } while (!qv_emit_bc_end_pass(emit));
    out.rc = scope->raw_code;
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(out.rc->fun_data, &prelude);
    out.sig = prelude.sig;
    out.bytecode.assign(prelude.bytecode, out.rc->fun_data + out.rc->fun_data_len);
    qv_emit_bc_free(emit);
    scope_free(scope);
    return out;
}

void end_module(emit_t *emit) {
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_return_value(emit);
}

// The emitted bytes without the closing LOAD_CONST_NONE, RETURN_VALUE.
std::vector<byte> body_bytes(const emit_body_t &body) {
    emitted_t e = emit_unit(
        [&](emit_t *emit) {
            body(emit);
            end_module(emit);
        },
        4);
    EXPECT_GE(e.bytecode.size(), 2u);
    return std::vector<byte>(e.bytecode.begin(), e.bytecode.end() - 2);
}

class EmitTest : public CompileTest {};

TEST_F(EmitTest, SmallIntegerLoadsUseTheShortestForm) {
    struct {
        qv_int_t value;
        std::vector<byte> bytes;
    } cases[] = {
        {-16, {0x70}},
        {0, {0x80}},
        {47, {0xAF}},
        {48, {0x22, 0x30}},
        {-17, {0x22, 0x6F}},
        {63, {0x22, 0x3F}},
        {64, {0x22, 0x80, 0x40}},
        {-64, {0x22, 0x40}},
        {-65, {0x22, 0xFF, 0x3F}},
        {100, {0x22, 0x80, 0x64}},
        {-100, {0x22, 0xFF, 0x1C}},
        {QV_SMALL_INT_MAX, {0x22, 0x83, 0xFF, 0xFF, 0xFF, 0x7F}},
        {QV_SMALL_INT_MIN, {0x22, 0xFC, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const auto &c : cases) {
        std::vector<byte> got = body_bytes([&](emit_t *emit) {
            qv_emit_bc_load_const_small_int(emit, c.value);
            qv_emit_bc_pop_top(emit);
        });
        got.pop_back(); // the POP_TOP
        EXPECT_EQ(got, c.bytes) << c.value;
    }
}

TEST_F(EmitTest, FirstSixteenLocalsHaveOneByteLoadsAndStores) {
    struct {
        size_t local;
        int kind;
        std::vector<byte> load, store, del;
    } cases[] = {
        {0, QV_EMIT_IDOP_LOCAL_FAST, {0xB0}, {0xC0}, {0x28, 0x00}},
        {15, QV_EMIT_IDOP_LOCAL_FAST, {0xBF}, {0xCF}, {0x28, 0x0F}},
        {16, QV_EMIT_IDOP_LOCAL_FAST, {0x24, 0x10}, {0x26, 0x10}, {0x28, 0x10}},
        {200, QV_EMIT_IDOP_LOCAL_FAST, {0x24, 0x81, 0x48}, {0x26, 0x81, 0x48}, {0x28, 0x81, 0x48}},
        {0, QV_EMIT_IDOP_LOCAL_DEREF, {0x25, 0x00}, {0x27, 0x00}, {0x29, 0x00}},
        {16, QV_EMIT_IDOP_LOCAL_DEREF, {0x25, 0x10}, {0x27, 0x10}, {0x29, 0x10}},
    };
    for (const auto &c : cases) {
        std::vector<byte> load = body_bytes([&](emit_t *emit) {
            qv_emit_bc_load_local(emit, QV_QSTR_self, c.local, c.kind);
            qv_emit_bc_store_local(emit, QV_QSTR_self, c.local, c.kind);
        });
        std::vector<byte> expected = c.load;
        expected.insert(expected.end(), c.store.begin(), c.store.end());
        EXPECT_EQ(load, expected) << c.local;
        std::vector<byte> del = body_bytes([&](emit_t *emit) { qv_emit_bc_delete_local(emit, QV_QSTR_self, c.local, c.kind); });
        EXPECT_EQ(del, c.del) << c.local;
    }
}

// Filler of n one-byte instructions with no net stack effect (on a value).
void filler(emit_t *emit, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        qv_emit_bc_unary_op(emit, QV_UNARY_OP_NOT);
    }
}

// A backward JUMP whose target lies `distance` bytes before its opcode.
std::vector<byte> backward_jump(size_t distance) {
    // LOAD_CONST_NONE, filler, POP_TOP, then the jump: its opcode lies
    // 2 + filler bytes after the label.
    emitted_t e = emit_unit(
        [&](emit_t *emit) {
            qv_emit_bc_label_assign(emit, 0);
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
            filler(emit, distance - 2);
            qv_emit_bc_pop_top(emit);
            qv_emit_bc_jump(emit, 0);
            qv_emit_bc_label_assign(emit, 1);
            end_module(emit);
        },
        2);
    size_t at = distance;
    return std::vector<byte>(e.bytecode.begin() + at, e.bytecode.end() - 2);
}

TEST_F(EmitTest, BackwardJumpsShrinkWhenNear) {
    // a = target - (opcode + 2): -64 still fits the two-byte form.
    EXPECT_EQ(backward_jump(62), (std::vector<byte>{0x42, 0x00}));
    // -65: three bytes, offset a - 1 + 0x4000 relative to after the operand
    EXPECT_EQ(backward_jump(63), (std::vector<byte>{0x42, 0x80 | ((0x4000 - 66) & 0x7F), (0x4000 - 66) >> 7}));
    EXPECT_EQ(backward_jump(2), (std::vector<byte>{0x42, 0x40 - 4}));
}

// A forward jump of the given opcode over `gap` bytes of filler; the bytes
// of the jump instruction.
std::vector<byte> forward_jump(byte opcode, size_t gap) {
    emitted_t e = emit_unit(
        [&](emit_t *emit) {
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
            if (opcode == QV_BC_POP_JUMP_IF_FALSE) {
                qv_emit_bc_dup_top(emit);
                qv_emit_bc_pop_jump_if(emit, false, 0);
            } else {
                qv_emit_bc_jump_if_or_pop(emit, false, 0);
                qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
            }
            filler(emit, gap);
            qv_emit_bc_label_assign(emit, 0);
            qv_emit_bc_pop_top(emit);
            end_module(emit);
        },
        1);
    size_t at = opcode == QV_BC_POP_JUMP_IF_FALSE ? 2 : 1;
    size_t len = e.bytecode[at + 1] & 0x80 ? 3 : 2;
    return std::vector<byte>(e.bytecode.begin() + at, e.bytecode.begin() + at + len);
}

TEST_F(EmitTest, ForwardJumpsShrinkWhenNear) {
    // A forward jump is sized against its label's offset from the pass
    // before, in which the jump itself still had three bytes: the two-byte
    // form reaches one byte less far forwards than backwards.
    EXPECT_EQ(forward_jump(QV_BC_POP_JUMP_IF_FALSE, 62), (std::vector<byte>{0x44, 0x40 + 62}));
    // a = 64 in the three-byte layout: offset a - 1 + 0x4000
    EXPECT_EQ(forward_jump(QV_BC_POP_JUMP_IF_FALSE, 63), (std::vector<byte>{0x44, 0x80 | 63, 0x4000 >> 7}));
    // Unsigned forms reach 126 forwards in two bytes (the filler follows a LOAD).
    EXPECT_EQ(forward_jump(QV_BC_JUMP_IF_FALSE_OR_POP, 125), (std::vector<byte>{0x46, 126}));
    EXPECT_EQ(forward_jump(QV_BC_JUMP_IF_FALSE_OR_POP, 126), (std::vector<byte>{0x46, 0x80 | 127, 0x00}));
}

// Follows every jump of a bytecode and returns (jump offset, target) pairs.
std::vector<std::pair<size_t, size_t>> jump_targets(const std::vector<byte> &code) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t ip = 0; ip < code.size();) {
        const qv_bc_opcode_info_t *info = qv_bc_opcode_info(code[ip]);
        EXPECT_NE(info, nullptr) << "at " << ip;
        if (info == nullptr) {
            break;
        }
        size_t at = ip++;
        switch (info->form) {
            case QV_BC_FORM_NONE:
                break;
            case QV_BC_FORM_CLOSURE:
                ip = qv_decode_uint_skip(&code[ip]) - code.data() + 1;
                break;
            case QV_BC_FORM_JUMP_SIGNED:
            case QV_BC_FORM_JUMP_UNSIGNED:
            case QV_BC_FORM_UNWIND: {
                bool is_signed = info->form != QV_BC_FORM_JUMP_UNSIGNED;
                qv_int_t offset = code[ip];
                if (offset & 0x80) {
                    offset = (offset & 0x7F) | (qv_int_t)code[ip + 1] << 7;
                    offset -= is_signed ? 0x4000 : 0;
                    ip += 2;
                } else {
                    offset -= is_signed ? 0x40 : 0;
                    ip += 1;
                }
                out.push_back({at, (size_t)((qv_int_t)ip + offset)});
                if (info->form == QV_BC_FORM_UNWIND) {
                    ip += 1;
                }
                break;
            }
            default:
                ip = qv_decode_uint_skip(&code[ip]) - code.data();
                break;
        }
    }
    return out;
}

TEST_F(EmitTest, ShrinkingConvergesToExactTargets) {
    // Random tangles of forward and backward jumps around fillers that put
    // many of them near the two-byte limits: every jump must land on its
    // label however the sizes settled.
    std::mt19937 rng(12345);
    enum { FILLER, SIGNED_JUMP, JUMP, UNSIGNED_FORWARD_JUMP, LABEL };
    for (int round = 0; round < 300; ++round) {
        const size_t n_labels = 24;
        std::vector<size_t> label_order(n_labels);
        for (size_t i = 0; i < n_labels; ++i) {
            label_order[i] = i;
        }
        std::shuffle(label_order.begin(), label_order.end(), rng);
        std::vector<size_t> group_of(n_labels);
        for (size_t i = 0; i < n_labels; ++i) {
            group_of[label_order[i]] = i;
        }
        struct step_t {
            int kind;
            size_t arg;
        };
        std::vector<step_t> steps;
        for (size_t group = 0; group < n_labels; ++group) {
            for (int j = rng() % 4; j > 0; --j) {
                size_t target = rng() % n_labels;
                int kind = SIGNED_JUMP + rng() % 3;
                // unsigned jumps only ever go forward
                if (kind == UNSIGNED_FORWARD_JUMP && group_of[target] < group) {
                    kind = SIGNED_JUMP;
                }
                steps.push_back({kind, target});
                steps.push_back({FILLER, rng() % 70});
            }
            steps.push_back({LABEL, label_order[group]});
        }
        std::vector<size_t> label_at(n_labels);
        emitted_t e = emit_unit(
            [&](emit_t *emit) {
                size_t after_jump = n_labels; // one fresh label after each JUMP
                qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
                for (const step_t &step : steps) {
                    switch (step.kind) {
                        case FILLER:
                            filler(emit, step.arg);
                            break;
                        case SIGNED_JUMP:
                            qv_emit_bc_dup_top(emit);
                            qv_emit_bc_pop_jump_if(emit, true, step.arg);
                            break;
                        case JUMP:
                            qv_emit_bc_jump(emit, step.arg);
                            qv_emit_bc_label_assign(emit, after_jump++);
                            break;
                        case UNSIGNED_FORWARD_JUMP:
                            qv_emit_bc_dup_top(emit);
                            qv_emit_bc_jump_if_or_pop(emit, true, step.arg);
                            break;
                        default:
                            label_at[step.arg] = emit->bytecode_offset;
                            qv_emit_bc_label_assign(emit, step.arg);
                            break;
                    }
                }
                qv_emit_bc_pop_top(emit);
                end_module(emit);
            },
            n_labels + steps.size());
        std::vector<std::pair<size_t, size_t>> targets = jump_targets(e.bytecode);
        size_t k = 0;
        for (const step_t &step : steps) {
            if (step.kind != FILLER && step.kind != LABEL) {
                ASSERT_LT(k, targets.size());
                EXPECT_EQ(targets[k].second, label_at[step.arg]) << "round " << round << " jump " << k;
                ++k;
            }
        }
        EXPECT_EQ(k, targets.size());
    }
}

TEST_F(EmitTest, JumpsBeyondFifteenBitsFailWithRuntimeError) {
    auto try_emit = [](size_t gap, bool backward) -> std::string {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            emit_unit(
                [&](emit_t *emit) {
                    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
                    if (backward) {
                        qv_emit_bc_label_assign(emit, 0);
                        filler(emit, gap);
                        qv_emit_bc_dup_top(emit);
                        qv_emit_bc_pop_jump_if(emit, true, 0);
                    } else {
                        qv_emit_bc_setup_block(emit, 0, QV_EMIT_SETUP_BLOCK_EXCEPT);
                        filler(emit, gap);
                        qv_emit_bc_label_assign(emit, 0);
                    }
                    qv_emit_bc_pop_top(emit);
                    end_module(emit);
                },
                1);
            nlr_pop();
            return "ok";
        }
        return describe_compile_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    };
    // Backward, signed: the three-byte offset a - 1 must stay at or above
    // -16384; a = -(gap + 3) here.
    EXPECT_EQ(try_emit(16380, true), "ok");
    EXPECT_EQ(try_emit(16381, true).rfind("RuntimeError", 0), 0u);
    // Forward, unsigned: the offset a - 1 at most 32767, a = gap + 1.
    EXPECT_EQ(try_emit(32767, false), "ok");
    EXPECT_EQ(try_emit(32768, false).rfind("RuntimeError", 0), 0u);
}

TEST_F(EmitTest, FrameSizes) {
    // No locals and no stack use still gives one state slot.
    emitted_t empty = emit_unit([](emit_t *emit) { end_module(emit); }, 0);
    EXPECT_EQ(empty.sig.n_state, 1u);

    // The maximum depth counts, not the final one; WITH_CLEANUP reaches two
    // above the marker it gets.
    emitted_t deep = emit_unit(
        [](emit_t *emit) {
            for (int i = 0; i < 5; ++i) {
                qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
            }
            qv_emit_bc_build(emit, 5, QV_EMIT_BUILD_TUPLE);
            qv_emit_bc_pop_top(emit);
            end_module(emit);
        },
        0);
    EXPECT_EQ(deep.sig.n_state, 5u);
}

TEST_F(EmitTest, SuppressedJumpsAfterReturnAreDropped) {
    // Code after an unconditional transfer and before the next label is
    // unreachable: its jumps are dropped, its other instructions kept.
    // An unwinding jump goes with its count byte, which alone would read as
    // an opcode; a for loop's POP_TOPs before a plain jump stay.
    std::vector<byte> code = body_bytes([](emit_t *emit) {
        qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        qv_emit_bc_return_value(emit);
        qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_TRUE);
        qv_emit_bc_pop_jump_if(emit, true, 0);
        qv_emit_bc_unwind_jump(emit, 0, 2);
        qv_emit_bc_unwind_jump(emit, 0 | QV_EMIT_BREAK_FROM_FOR, 0);
        qv_emit_bc_label_assign(emit, 0);
    });
    EXPECT_EQ(code, (std::vector<byte>{QV_BC_LOAD_CONST_NONE, QV_BC_RETURN_VALUE, QV_BC_LOAD_CONST_TRUE, QV_BC_POP_TOP,
                                       QV_BC_POP_TOP, QV_BC_POP_TOP, QV_BC_POP_TOP}));
}

} // namespace
