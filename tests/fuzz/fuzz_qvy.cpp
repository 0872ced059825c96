// libFuzzer target: the input is a .qvy file.
//
// Loading must give a module or fail with ValueError (a bad or truncated
// file), MemoryError or RuntimeError (nesting too deep); never crash, hang or
// touch memory it does not own. A module that loads is then disassembled
// whole: the printer follows every qstr, constant and child index and every
// jump of every unit, so anything the loader let through that leaves its
// tables or its code shows up here under the sanitizers. Then it runs: any
// Python exception is a fine outcome for code from a file, but nothing it
// does may crash or touch memory it does not own. A budget of check points
// and of time ends loops (a few costly steps, such as big formatting under
// the sanitizers, exhaust the time first): past it, every check point raises
// KeyboardInterrupt, as Ctrl-C would; recursion meets the small Python and
// machine stacks.
//
// The regression corpus is tests/fuzz/corpus/qvy/; test_qvy_fuzz_corpus replays it.
#include "py/persistentcode.h"
#include "py/showbc.h"
#include "supervisor/shared/background_callback.h"

#include "tests/fuzz/codec_fuzz_env.h"

#include <time.h>

namespace {

constexpr unsigned CHECK_POINT_BUDGET = 20000;
constexpr int64_t TIME_BUDGET_NS = 500 * 1000 * 1000;
background_callback_t budget_callback;
unsigned check_points;
int64_t started_ns;
bool running;

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs at every check point while the module runs, queueing itself again.
void count_check_point(void *) {
    if (!running) {
        return;
    }
    if (++check_points > CHECK_POINT_BUDGET || now_ns() - started_ns > TIME_BUDGET_NS) {
        qv_sched_keyboard_interrupt();
    }
    background_callback_add(&budget_callback, count_check_point, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    codec_fuzz::start();
    qv_module_context_t *context = m_new_obj(qv_module_context_t);
    qv_obj_module_t *module = qv_obj_malloc(qv_obj_module_t, &qv_type_module);
    module->globals = (qv_obj_dict_t *)QV_OBJ_TO_PTR(qv_obj_new_dict(0));
    context->module = module;
    qv_compiled_module_t cm = {context, nullptr};
    qv_obj_t exc = codec_fuzz::attempt([&] { qv_raw_code_load_mem(data, size, &cm); });
    if (exc != QV_OBJ_NULL && !codec_fuzz::is_expected(exc, {})) {
        codec_fuzz::fail("fuzz_qvy", "unexpected exception from the loader", exc);
    }
    if (exc == QV_OBJ_NULL) {
        static const qv_print_t discard = {nullptr, [](void *, const char *, size_t) {}};
        exc = codec_fuzz::attempt([&] { qv_raw_code_print(&discard, cm.rc, &context->constants); });
        if (exc != QV_OBJ_NULL && !qv_obj_exception_match(exc, &qv_type_RuntimeError) &&
            !qv_obj_exception_match(exc, &qv_type_MemoryError)) {
            codec_fuzz::fail("fuzz_qvy", "printing a loaded module failed", exc);
        }
        check_points = 0;
        started_ns = now_ns();
        running = true;
        qv_sched_set_ready(true);
        background_callback_add(&budget_callback, count_check_point, nullptr);
        qv_obj_dict_t *old_globals = QV_STATE_THREAD(dict_globals);
        QV_STATE_THREAD(dict_globals) = module->globals;
        codec_fuzz::attempt([&] {
            qv_obj_t fun = qv_make_function_from_proto_fun(cm.rc, context, nullptr);
            qv_call_function_0(fun);
        });
        QV_STATE_THREAD(dict_globals) = old_globals;
        running = false;
        background_callback_run_all(); // takes the counter off the queue
        QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
    }
    codec_fuzz::finish();
    return 0;
}
