// Non-local return: jumps out of deep native recursion restore the handler
// chain and the Python stack; jump callbacks run innermost first, once each;
// callee-saved registers and locals of the pushing frame survive.
#include <gtest/gtest.h>

#include <vector>

#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/pystack.h"
#include "tests/unit/errors_test_env.h"

namespace {

alignas(8) byte pystack_area[4096];

class NlrTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV_STATE_THREAD(nlr_top) = nullptr;
        QV_STATE_THREAD(nlr_jump_callback_top) = nullptr;
        qv_pystack_init(pystack_area, pystack_area + sizeof(pystack_area));
    }
    void TearDown() override {
        EXPECT_EQ(QV_STATE_THREAD(nlr_top), nullptr) << "a handler was left on the chain";
        EXPECT_EQ(QV_STATE_THREAD(nlr_jump_callback_top), nullptr) << "a callback was left on the chain";
    }
};

// Recurses depth frames, each taking Python stack and doing some arithmetic
// in callee-saved registers, then jumps with val.
QV_NOINLINE void recurse_and_jump(int depth, uintptr_t val) {
    volatile int keep[8];
    for (int i = 0; i < 8; ++i) {
        keep[i] = depth * i;
    }
    qv_pystack_alloc(16);
    if (depth == 0) {
        nlr_jump((void *)val);
    }
    recurse_and_jump(depth - 1, val + keep[1] - keep[1]);
}

// One depth of the test below, in a frame of its own so that no loop
// variable lives across the handlers.
void check_jump_out_of_recursion(int depth) {
    nlr_buf_t outer;
    ASSERT_EQ(nlr_push(&outer), 0u);
    byte *pystack_before = QV_STATE_THREAD(pystack_cur);
    nlr_buf_t inner;
    volatile int local = 1234; // changed after the push, so volatile
    if (nlr_push(&inner) == 0) {
        local = 5678;
        qv_pystack_alloc(8);
        recurse_and_jump(depth, 0x1000 + depth);
        FAIL() << "recurse_and_jump returned";
    } else {
        EXPECT_EQ(inner.ret_val, (void *)(uintptr_t)(0x1000 + depth));
        EXPECT_EQ(local, 5678);
        EXPECT_EQ(QV_STATE_THREAD(nlr_top), &outer) << "the landed handler is unlinked";
        EXPECT_EQ(QV_STATE_THREAD(pystack_cur), pystack_before) << "frames of the abandoned calls are freed";
    }
    nlr_pop();
}

TEST_F(NlrTest, JumpOutOfDeepRecursionRestoresChainAndPythonStack) {
    for (int depth : {0, 1, 10, 200}) {
        SCOPED_TRACE(depth);
        check_jump_out_of_recursion(depth);
    }
}

TEST_F(NlrTest, NestedHandlersCatchInnermostFirst) {
    nlr_buf_t outer;
    std::vector<int> seen;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            nlr_jump((void *)1);
        } else {
            seen.push_back((int)(uintptr_t)inner.ret_val);
        }
        // The inner handler is gone; the next jump lands on the outer one.
        nlr_jump((void *)2);
    } else {
        seen.push_back((int)(uintptr_t)outer.ret_val);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// ---- jump callbacks -----------------------------------------------------------------------

struct tracked_node_t {
    nlr_jump_callback_node_t node; // first: the callback receives the node's address
    int id;
    std::vector<int> *log;
};

void log_callback(void *ctx) {
    tracked_node_t *t = static_cast<tracked_node_t *>(ctx);
    t->log->push_back(t->id);
}

// Registers a node in each of n frames, then jumps.
QV_NOINLINE void register_and_jump(int n, std::vector<int> *log) {
    tracked_node_t t = {{}, n, log};
    nlr_push_jump_callback(&t.node, log_callback);
    if (n == 1) {
        nlr_jump((void *)7);
    }
    register_and_jump(n - 1, log);
}

// Pushes a handler in its own frame, below the caller's.
QV_NOINLINE void handle_register_and_jump(std::vector<int> *log) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_and_jump(5, log);
    }
}

TEST_F(NlrTest, JumpRunsCallbacksBelowTheHandlerInnermostFirstOnce) {
    std::vector<int> log;
    // A node registered in a frame above the handler's must survive the jump.
    tracked_node_t outside = {{}, 100, &log};
    nlr_push_jump_callback(&outside.node, log_callback);
    handle_register_and_jump(&log);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(QV_STATE_THREAD(nlr_jump_callback_top), &outside.node);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5, 100}));
}

TEST_F(NlrTest, PoppedCallbacksDoNotRun) {
    std::vector<int> log;
    tracked_node_t a = {{}, 1, &log}, b = {{}, 2, &log};
    nlr_push_jump_callback(&a.node, log_callback);
    nlr_push_jump_callback(&b.node, log_callback);
    nlr_pop_jump_callback(false);
    EXPECT_TRUE(log.empty());
    nlr_pop_jump_callback(true);
    EXPECT_EQ(log, (std::vector<int>{1}));
}

// A callback that raises while a jump runs it: the jump goes on to the same
// handler, and the remaining callbacks still run once.
void raising_callback(void *ctx) {
    log_callback(ctx);
    nlr_jump((void *)9);
}

QV_NOINLINE void register_raising_then_jump(std::vector<int> *log) {
    tracked_node_t deeper = {{}, 1, log};
    nlr_push_jump_callback(&deeper.node, log_callback);
    tracked_node_t deepest = {{}, 0, log};
    nlr_push_jump_callback(&deepest.node, raising_callback);
    nlr_jump((void *)8);
}

TEST_F(NlrTest, CallbackRaisingDuringAJump) {
    std::vector<int> log;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_raising_then_jump(&log);
    } else {
        EXPECT_EQ(nlr.ret_val, (void *)9);
    }
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
}

} // namespace
