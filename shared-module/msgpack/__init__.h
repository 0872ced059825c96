// MessagePack over a byte stream: the records the encoder and decoder share
// with the module's Python face.
#pragma once

#include "py/obj.h"

// An extension value: a type code and its data. The code is 0..127 when
// Python makes one and -128..127 when the decoder does; data must offer a
// read buffer when it is packed.
struct mod_msgpack_extype_obj_t {
    qv_obj_base_t base;
    int32_t code;
    qv_obj_t data;
};
