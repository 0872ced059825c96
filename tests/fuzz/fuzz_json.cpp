// libFuzzer target: the input is JSON text.
//
// json.loads must give a value or fail with ValueError (UnicodeError for bad
// UTF-8), MemoryError or RuntimeError; never crash, hang or touch memory it
// does not own. json.load reads the same text through a stream and must
// agree: whenever loads succeeds, load returns an equal value. Every value
// is dumped again, which may fail only for depth (the printers recurse).
//
// The regression corpus is tests/fuzz/corpus/json/; test_json_fuzz_corpus replays it.
#include <vector>

#include "py/objlist.h"

#include "tests/fuzz/codec_fuzz_env.h"

extern const qv_obj_module_t json_module;

namespace {

qv_obj_t json_call(qstr name, qv_obj_t arg) {
    return qv_call_function_1(qv_load_attr(QV_OBJ_FROM_PTR(&json_module), name), arg);
}

// Whether a NaN is anywhere inside (it compares unequal to itself). A work
// list, as values may nest far deeper than the machine stack allows; nothing
// here allocates on the heap, so the collector never runs meanwhile.
bool has_nan(qv_obj_t value) {
    std::vector<qv_obj_t> work = {value};
    while (!work.empty()) {
        qv_obj_t v = work.back();
        work.pop_back();
        if (v == QV_OBJ_FLOAT_NAN) {
            return true;
        }
        if (qv_obj_is_type(v, &qv_type_list)) {
            size_t len;
            qv_obj_t *items;
            qv_obj_list_get(v, &len, &items);
            work.insert(work.end(), items, items + len);
        } else if (qv_obj_is_type(v, &qv_type_dict)) {
            qv_map_t *map = qv_obj_dict_get_map(v);
            for (size_t i = 0; i < map->alloc; ++i) {
                if (qv_map_slot_is_filled(map, i)) {
                    work.push_back(map->table[i].key);
                    work.push_back(map->table[i].value);
                }
            }
        }
    }
    return false;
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
        bool equal = true;
        // Comparing nested values recurses: too deep raises RuntimeError.
        exc = codec_fuzz::attempt([&] { equal = first == QV_OBJ_NULL || has_nan(whole) || qv_obj_equal(whole, first); });
        if (!equal) {
            codec_fuzz::fail("fuzz_json", "load and loads disagree", QV_OBJ_NULL);
        }
        exc = codec_fuzz::attempt([&] { json_call(QV_QSTR_dumps, whole); });
        if (exc != QV_OBJ_NULL && !qv_obj_exception_match(exc, &qv_type_RuntimeError) &&
            !qv_obj_exception_match(exc, &qv_type_MemoryError)) {
            codec_fuzz::fail("fuzz_json", "dumps of a loaded value failed", exc);
        }
    }
    codec_fuzz::finish();
    return 0;
}
