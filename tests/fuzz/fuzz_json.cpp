// libFuzzer target: the input is JSON text.
//
// json.loads must give a value or fail with ValueError (UnicodeError for bad
// UTF-8), MemoryError or RuntimeError; never crash, hang or touch memory it
// does not own. json.load reads the same text through a stream and must
// agree: whenever loads succeeds, load returns the same value (the same
// text when dumped). Dumping may fail only for depth (the printers recurse)
// or memory.
//
// The regression corpus is tests/fuzz/corpus/json/; test_json_fuzz_corpus replays it.
#include "py/objstr.h"

#include "tests/fuzz/codec_fuzz_env.h"

extern const qv_obj_module_t json_module;

namespace {

qv_obj_t json_call(qstr name, qv_obj_t arg) {
    return qv_call_function_1(qv_load_attr(QV_OBJ_FROM_PTR(&json_module), name), arg);
}

// The JSON text of a value, or null when printing it fails for depth or
// memory (the printers recurse).
qv_obj_t dumped(qv_obj_t value) {
    qv_obj_t text = QV_OBJ_NULL;
    qv_obj_t exc = codec_fuzz::attempt([&] { text = json_call(QV_QSTR_dumps, value); });
    if (exc != QV_OBJ_NULL && !qv_obj_exception_match(exc, &qv_type_RuntimeError) &&
        !qv_obj_exception_match(exc, &qv_type_MemoryError)) {
        codec_fuzz::fail("fuzz_json", "dumps of a loaded value failed", exc);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    codec_fuzz::start();
    qv_obj_t text = qv_obj_new_bytes(data, size);
    qv_obj_t whole = QV_OBJ_NULL;
    qv_obj_t exc = codec_fuzz::attempt([&] { whole = json_call(QV_QSTR_loads, text); });
    if (exc != QV_OBJ_NULL && !codec_fuzz::is_expected(exc, {})) {
        codec_fuzz::fail("fuzz_json", "unexpected exception from loads", exc);
    }
    qv_obj_t first = QV_OBJ_NULL;
    qv_obj_t stream_exc = codec_fuzz::attempt([&] {
        first = json_call(QV_QSTR_load, qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytesio), text));
    });
    if (stream_exc != QV_OBJ_NULL && !codec_fuzz::is_expected(stream_exc, {})) {
        codec_fuzz::fail("fuzz_json", "unexpected exception from load", stream_exc);
    }
    if (whole != QV_OBJ_NULL) {
        bool memory_short = stream_exc != QV_OBJ_NULL && qv_obj_exception_match(stream_exc, &qv_type_MemoryError);
        if (first == QV_OBJ_NULL && !memory_short) {
            codec_fuzz::fail("fuzz_json", "load fails where loads succeeds", stream_exc);
        }
        // Both readers build the same containers in the same order, so they
        // print the same text (== could not tell: a NaN, or a huge integer
        // and an infinity, which single-precision comparison finds equal).
        qv_obj_t whole_text = dumped(whole);
        qv_obj_t first_text = first == QV_OBJ_NULL ? QV_OBJ_NULL : dumped(first);
        if (whole_text != QV_OBJ_NULL && first_text != QV_OBJ_NULL && !qv_obj_str_equal(whole_text, first_text)) {
            codec_fuzz::fail("fuzz_json", "load and loads disagree", QV_OBJ_NULL);
        }
    }
    codec_fuzz::finish();
    return 0;
}
