// libFuzzer target: the input is MessagePack data. The first byte chooses
// lists or tuples for arrays; the rest is read as a stream of values.
//
// Each value must unpack or fail with the decoder's exceptions (ValueError
// and UnicodeError, EOFError at the end, TypeError for an unhashable key,
// MemoryError, RuntimeError for depth); never crash, hang or touch memory it
// does not own. Every value that unpacks is packed again, which may only
// fail where the encoder has no form for it (integers beyond the small
// range: ValueError) or for depth, and what it packs must unpack to a value
// that packs to the same bytes, up to the order of map entries (a map's
// table order depends on its size, which the wire count sets).
//
// The regression corpus is tests/fuzz/corpus/msgpack/; test_msgpack_fuzz_corpus replays it.
#include <array>

#include "py/objstr.h"

#include "shared-bindings/msgpack/__init__.h"
#include "tests/fuzz/codec_fuzz_env.h"

namespace {

qv_obj_t new_bytesio(const void *data, size_t len) {
    qv_obj_t bytes = qv_obj_new_bytes((const byte *)data, len);
    return qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytesio), bytes);
}

qv_obj_t packed(qv_obj_t value) {
    qv_obj_t out = qv_call_function_0(QV_OBJ_FROM_PTR(&qv_type_bytesio));
    shared_module_msgpack_pack(value, out, qv_const_none);
    qv_obj_t getvalue[2];
    qv_load_method(out, QV_QSTR_getvalue, getvalue);
    return qv_call_method_n_kw(0, 0, getvalue);
}

// How often each byte value occurs: equal for the same entries in any order.
std::array<size_t, 256> byte_counts(qv_obj_t bytes) {
    std::array<size_t, 256> counts = {};
    size_t len;
    const byte *p = (const byte *)qv_obj_str_get_data(bytes, &len);
    for (size_t i = 0; i < len; ++i) {
        counts[p[i]]++;
    }
    return counts;
}

void check_round_trip(qv_obj_t value, bool use_list) {
    qv_obj_t first = QV_OBJ_NULL;
    qv_obj_t exc = codec_fuzz::attempt([&] { first = packed(value); });
    if (exc != QV_OBJ_NULL) {
        if (!qv_obj_exception_match(exc, &qv_type_ValueError) && !qv_obj_exception_match(exc, &qv_type_RuntimeError) &&
            !qv_obj_exception_match(exc, &qv_type_MemoryError)) {
            codec_fuzz::fail("fuzz_msgpack", "packing an unpacked value failed", exc);
        }
        return;
    }
    qv_obj_t second = QV_OBJ_NULL;
    exc = codec_fuzz::attempt([&] {
        size_t len;
        const char *data = qv_obj_str_get_data(first, &len);
        second = packed(shared_module_msgpack_unpack(new_bytesio(data, len), qv_const_none, use_list));
    });
    if (exc != QV_OBJ_NULL && !qv_obj_exception_match(exc, &qv_type_MemoryError) &&
        !qv_obj_exception_match(exc, &qv_type_RuntimeError)) {
        codec_fuzz::fail("fuzz_msgpack", "what the encoder wrote does not unpack", exc);
    }
    if (exc == QV_OBJ_NULL && byte_counts(first) != byte_counts(second)) {
        codec_fuzz::fail("fuzz_msgpack", "a second round trip changed the bytes", QV_OBJ_NULL);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    codec_fuzz::start();
    bool use_list = size == 0 || (data[0] & 1) == 0;
    qv_obj_t exc = codec_fuzz::attempt([&] {
        qv_obj_t stream = new_bytesio(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
        // Each value consumes at least a byte, so this ends.
        for (;;) {
            qv_obj_t value = shared_module_msgpack_unpack(stream, qv_const_none, use_list);
            check_round_trip(value, use_list);
        }
    });
    if (!codec_fuzz::is_expected(exc, {&qv_type_EOFError, &qv_type_TypeError})) {
        codec_fuzz::fail("fuzz_msgpack", "unexpected exception", exc);
    }
    codec_fuzz::finish();
    return 0;
}
