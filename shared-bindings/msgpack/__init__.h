// The msgpack module: values to MessagePack on a stream and back, one value
// per call, without building the message in memory.
#pragma once

#include "shared-module/msgpack/__init__.h"

extern const qv_obj_module_t msgpack_module;

extern const qv_obj_type_t mod_msgpack_exttype_type;
qv_obj_t mod_msgpack_exttype_new(int32_t code, qv_obj_t data);

// Writes the encoding of obj to stream (which can write). default_handler is
// None or a function called with each value that has no encoding of its own;
// its result is packed in place of that value.
void shared_module_msgpack_pack(qv_obj_t obj, qv_obj_t stream, qv_obj_t default_handler);
// Reads exactly one value from stream (which can read). ext_hook is None or a
// function called with (code, data) for each extension value; arrays become
// lists when use_list is set, else tuples.
qv_obj_t shared_module_msgpack_unpack(qv_obj_t stream, qv_obj_t ext_hook, bool use_list);
