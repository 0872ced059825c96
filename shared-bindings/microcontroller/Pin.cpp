/*
 * Lets Python name the processor's pins and gives constructors a shared way to check their pin
 * arguments. A pin's name isn't stored in the pin: name_in finds it by searching the board's table
 * and then the processor's for the same object, both when printing and when an error has to name a
 * pin. The checks build on each other, from type check to free check to the variant that accepts
 * None. Each returns the pin, so a caller can validate and convert in one step.
 */
#include "shared-bindings/microcontroller/Pin.h"

#include "py/runtime.h"

namespace {

// The name under which table lists pin, or 0.
qstr name_in(const qv_obj_dict_t &table, const mcu_pin_obj_t *pin) {
    const qv_map_t &map = table.map;
    // A linear search comparing object pointers, so a pin listed under two names is reported by
    // the first.
    for (size_t i = 0; i < map.used; i++) {
        if (map.table[i].value == QV_OBJ_FROM_PTR(pin)) {
            return QV_OBJ_QSTR_VALUE(map.table[i].key);
        }
    }
    return 0;
}

// The board's name first (board.LED1), else the processor's
// (microcontroller.pin.P3_07).
void pin_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const mcu_pin_obj_t *self = static_cast<const mcu_pin_obj_t *>(QV_OBJ_TO_PTR(self_in));
    qstr name = name_in(board_module_globals, self);
    if (name != 0) {
        qv_printf(print, "%q.%q", QV_QSTR_board, name);
    } else {
        qv_printf(print, "%q.%q.%q", QV_QSTR_microcontroller, QV_QSTR_pin, name_in(mcu_pin_globals, self));
    }
}

qstr pin_name(const mcu_pin_obj_t *pin) {
    qstr name = name_in(board_module_globals, pin);
    return name != 0 ? name : name_in(mcu_pin_globals, pin);
}

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, QV_QSTR_Pin, QV_TYPE_FLAG_NONE, print, pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(qv_obj_t obj, qstr arg_name) {
    return static_cast<const mcu_pin_obj_t *>(QV_OBJ_TO_PTR(qv_arg_validate_type(obj, &mcu_pin_type, arg_name)));
}

const mcu_pin_obj_t *validate_obj_is_free_pin(qv_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(qv_obj_t obj, qstr arg_name) {
    // None has to be caught first, because validate_obj_is_pin would reject it with a TypeError.
    return obj == qv_const_none ? nullptr : validate_obj_is_free_pin(obj, arg_name);
}

void raise_pin_in_use(qstr pin_name) {
    qv_raise_ValueError_varg(QV_ERROR_TEXT("%q in use"), pin_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // The null test comes first so that optional pins can be passed straight in.
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        raise_pin_in_use(pin_name(pin));
    }
}
