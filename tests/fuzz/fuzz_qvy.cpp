// libFuzzer target: the input is a .qvy file.
//
// Loading must give a module or fail with ValueError (a bad or truncated
// file), MemoryError or RuntimeError (nesting too deep); never crash, hang or
// touch memory it does not own. A module that loads is then disassembled
// whole: the printer follows every qstr, constant and child index and every
// jump of every unit, so anything the loader let through that leaves its
// tables or its code shows up here under the sanitizers.
//
// The regression corpus is tests/fuzz/corpus/qvy/; test_qvy_fuzz_corpus replays it.
#include "py/persistentcode.h"
#include "py/showbc.h"

#include "tests/fuzz/codec_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    codec_fuzz::start();
    qv_module_context_t *context = m_new_obj(qv_module_context_t);
    context->module = nullptr;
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
    }
    codec_fuzz::finish();
    return 0;
}
