// Enumeration constants of the hardware and display modules.
//
// An enum type is a constant type whose locals table holds its members; each
// member is a constant record with its value and its name, and prints as
// "module.Type.MEMBER". Bindings define one like this (the type must be
// declared first, since its members point at it):
//
//   extern const qv_obj_type_t digitalio_direction_type;
//   TW_ENUM_VALUE(digitalio_direction, INPUT, QV_QSTR_INPUT, 0);
//   TW_ENUM_VALUE(digitalio_direction, OUTPUT, QV_QSTR_OUTPUT, 1);
//   static const qv_rom_map_elem_t digitalio_direction_locals_table[] = {
//       TW_ENUM_ENTRY(digitalio_direction, INPUT, QV_QSTR_INPUT),
//       TW_ENUM_ENTRY(digitalio_direction, OUTPUT, QV_QSTR_OUTPUT),
//   };
//   TW_DEFINE_ENUM_TYPE(digitalio_direction, QV_QSTR_digitalio, QV_QSTR_Direction,
//                       digitalio_direction_locals_table);
//
// Qstrs are written out in full because the qstr scan reads them from the
// source text.
#pragma once

#include "py/obj.h"

struct tw_enum_obj_t {
    qv_obj_base_t base;
    int16_t value;
    uint16_t name; // qstr
};

#define TW_ENUM_VALUE(prefix, member, member_qstr, member_value)                                         \
    const tw_enum_obj_t prefix##_##member##_obj = {{&prefix##_type}, (int16_t)(member_value),           \
                                                   (uint16_t)(member_qstr)}

#define TW_ENUM_ENTRY(prefix, member, member_qstr) {QV_ROM_QSTR(member_qstr), QV_ROM_PTR(&prefix##_##member##_obj)}

#define TW_DEFINE_ENUM_TYPE(prefix, module_qstr, type_qstr, locals_table)                                     \
    static QV_DEFINE_CONST_DICT(prefix##_locals_dict, locals_table);                                           \
    static void prefix##_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {              \
        tw_enum_print_helper((module_qstr), print, self_in, kind);                                              \
    }                                                                                                          \
    QV_DEFINE_CONST_OBJ_TYPE(prefix##_type, type_qstr, QV_TYPE_FLAG_NONE, print, prefix##_print, locals_dict, \
                             &prefix##_locals_dict)

// The member of type whose value is value (the first in the locals table),
// or None.
qv_obj_t tw_enum_find(const qv_obj_type_t *type, int value);
// The value of obj, which must be a member of type (TypeError naming
// arg_name otherwise).
int tw_enum_value(const qv_obj_type_t *type, qv_obj_t obj, qstr arg_name);
// Prints "module.Type.MEMBER" whatever the kind.
void tw_enum_print_helper(qstr module_name, const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind);
