// Packed binary values: the element types of arrays and the items of struct
// formats, between Python numbers and bytes.
//
// Type codes: 1 (bytearray element), b/B, h/H, i/I, l/L (32 bits), q/Q,
// f, d, e (half float) and x (pad). Lower case integer codes are signed.
// struct_type is '@' (native sizes and alignment), '<' or '>' (standard
// sizes, alignment 1, that byte order).
#pragma once

#include "py/obj.h"

#define QV_BINARY_BYTEARRAY_CODE (1)

// The size of one element (ValueError for an unknown code or order); the
// alignment is stored when palign is not null.
size_t qv_binary_get_size(char struct_type, char val_type, size_t *palign);

// Element index of a native array of code val_type.
qv_obj_t qv_binary_get_val_array(char typecode, const void *items, size_t index);
void qv_binary_set_val_array(char typecode, void *items, size_t index, qv_obj_t value);

// One struct item at *ptr, which advances (aligned first for '@').
qv_obj_t qv_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr);
void qv_binary_set_val(char struct_type, char val_type, qv_obj_t value, byte *p_base, byte **ptr);

// size bytes at src as an integer (sign-extended when is_signed).
long long qv_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
// The low size bytes of val.
void qv_binary_set_int(size_t size, bool big_endian, byte *dest, unsigned long long val);
