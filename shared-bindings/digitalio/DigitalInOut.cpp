/*
 * Exposes one pin to Python as an input or output object, and offers the same object to native
 * code through the plain functions at the end. Python methods other than deinit first pass through
 * live, which rejects a deinited object, then through a direction check where a setting belongs to
 * one direction, and then call the common_hal layer. Result codes from switching or reconfiguring
 * become exceptions in check_result. Native callers get their object from
 * digitalinout_protocol_from_pin and use the functions below it, which make neither check.
 */
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/enums.h"
#include "shared-bindings/util.h"
#include "shared/runtime/context_manager_helpers.h"
#include "supervisor/port_heap.h"

namespace {

digitalio_digitalinout_obj_t *live(qv_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = static_cast<digitalio_digitalinout_obj_t *>(QV_OBJ_TO_PTR(self_in));
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Turns result codes into exceptions and lets any other code, DIGITALINOUT_OK included, pass
// silently. No argument name is at hand here, so a busy pin is reported as Pin.
void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        raise_pin_in_use(QV_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        qv_arg_error_invalid(QV_QSTR_pull);
    }
}

digitalio_drive_mode_t drive_mode_of(qv_obj_t obj) {
    return obj == QV_OBJ_FROM_PTR(&digitalio_drive_mode_OPEN_DRAIN_obj) ? DRIVE_MODE_OPEN_DRAIN
                                                                        : DRIVE_MODE_PUSH_PULL;
}

qv_obj_t digitalinout_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], QV_QSTR_pin);
    digitalio_digitalinout_obj_t *self = qv_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    common_hal_digitalio_digitalinout_construct(self, pin);
    return QV_OBJ_FROM_PTR(self);
}

// Does not go through live, so a deinited object can be deinited again without the deinited error
// being raised here.
qv_obj_t digitalinout_deinit(qv_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(static_cast<digitalio_digitalinout_obj_t *>(QV_OBJ_TO_PTR(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_deinit);

// Entering a with block on a deinited object raises right there, not at the first use inside the
// block.
qv_obj_t digitalinout_enter(qv_obj_t self_in) {
    live(self_in);
    return self_in;
}
QV_DEFINE_CONST_FUN_OBJ_1(digitalinout_enter_obj, digitalinout_enter);

// Called without arguments, it makes the pin a push-pull output at low level. value takes any
// Python object by its truth, so 1 and True are equal.
qv_obj_t digitalinout_switch_to_output(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_value, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_FALSE}},
        {QV_QSTR_drive_mode, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_PTR(&digitalio_drive_mode_PUSH_PULL_obj)}},
    };
    digitalio_digitalinout_obj_t *self = live(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, qv_obj_is_true(args[ARG_value].u_obj),
                                                                    drive_mode_of(args[ARG_drive_mode].u_obj)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output);

qv_obj_t digitalinout_switch_to_input(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_pull };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_pull, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = live(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // validate_pull runs first, as an argument of the call, so a bad pull raises before the pin is
    // touched.
    check_result(
        common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(args[ARG_pull].u_obj, QV_QSTR_pull)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input);

qv_obj_t digitalinout_get_direction(qv_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT
               ? QV_OBJ_FROM_PTR(&digitalio_direction_OUTPUT_obj)
               : QV_OBJ_FROM_PTR(&digitalio_direction_INPUT_obj);
}
QV_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_get_direction);

// Assigning a direction is a full switch with default settings, not a mere flag change: INPUT asks
// for no pull and OUTPUT asks for low and push-pull, whatever was set before. To choose other
// settings in the same step, use switch_to_input or switch_to_output.
qv_obj_t digitalinout_set_direction(qv_obj_t self_in, qv_obj_t value) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (value == QV_OBJ_FROM_PTR(&digitalio_direction_INPUT_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == QV_OBJ_FROM_PTR(&digitalio_direction_OUTPUT_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        qv_arg_error_invalid(QV_QSTR_direction);
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_set_direction);
QV_PROPERTY_GETSET(digitalinout_direction_obj, &digitalinout_get_direction_obj, &digitalinout_set_direction_obj);

qv_obj_t digitalinout_get_value(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_digitalio_digitalinout_get_value(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_get_value);

qv_obj_t digitalinout_set_value(qv_obj_t self_in, qv_obj_t value) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        qv_raise_AttributeError(QV_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_set_value);
QV_PROPERTY_GETSET(digitalinout_value_obj, &digitalinout_get_value_obj, &digitalinout_set_value_obj);

// Gate for both drive_mode accessors: live comes first, so a deinited object gets that error and
// is never asked for its direction.
digitalio_digitalinout_obj_t *output_only(qv_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        qv_raise_AttributeError(QV_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

qv_obj_t digitalinout_get_drive_mode(qv_obj_t self_in) {
    return common_hal_digitalio_digitalinout_get_drive_mode(output_only(self_in)) == DRIVE_MODE_OPEN_DRAIN
               ? QV_OBJ_FROM_PTR(&digitalio_drive_mode_OPEN_DRAIN_obj)
               : QV_OBJ_FROM_PTR(&digitalio_drive_mode_PUSH_PULL_obj);
}
QV_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_get_drive_mode);

qv_obj_t digitalinout_set_drive_mode(qv_obj_t self_in, qv_obj_t value) {
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(output_only(self_in), drive_mode_of(value)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_set_drive_mode);
QV_PROPERTY_GETSET(digitalinout_drive_mode_obj, &digitalinout_get_drive_mode_obj, &digitalinout_set_drive_mode_obj);

// Mirror of output_only: pull can be used only while the pin is an input, for reading as well as
// setting.
digitalio_digitalinout_obj_t *input_only(qv_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        qv_raise_AttributeError(QV_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

qv_obj_t digitalinout_get_pull(qv_obj_t self_in) {
    switch (common_hal_digitalio_digitalinout_get_pull(input_only(self_in))) {
    case PULL_UP:
        return QV_OBJ_FROM_PTR(&digitalio_pull_UP_obj);
    case PULL_DOWN:
        return QV_OBJ_FROM_PTR(&digitalio_pull_DOWN_obj);
    // PULL_NONE lands here and reads as None, the same value the setter takes for no pull.
    default:
        return qv_const_none;
    }
}
QV_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_get_pull);

qv_obj_t digitalinout_set_pull(qv_obj_t self_in, qv_obj_t value) {
    // The direction is checked before the value, so on an output even a bad pull gives the
    // AttributeError.
    digitalio_digitalinout_obj_t *self = input_only(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, QV_QSTR_pull)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_set_pull);
QV_PROPERTY_GETSET(digitalinout_pull_obj, &digitalinout_get_pull_obj, &digitalinout_set_pull_obj);

const qv_rom_map_elem_t digitalinout_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&digitalinout_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&digitalinout_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
    {QV_ROM_QSTR(QV_QSTR_switch_to_output), QV_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {QV_ROM_QSTR(QV_QSTR_switch_to_input), QV_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {QV_ROM_QSTR(QV_QSTR_direction), QV_ROM_PTR(&digitalinout_direction_obj)},
    {QV_ROM_QSTR(QV_QSTR_value), QV_ROM_PTR(&digitalinout_value_obj)},
    {QV_ROM_QSTR(QV_QSTR_drive_mode), QV_ROM_PTR(&digitalinout_drive_mode_obj)},
    {QV_ROM_QSTR(QV_QSTR_pull), QV_ROM_PTR(&digitalinout_pull_obj)},
};
QV_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, QV_QSTR_DigitalInOut, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         digitalinout_make_new, locals_dict, &digitalinout_locals_dict);

// Turns Pull.UP, Pull.DOWN or None into the enum by comparing object pointers; it returns only for
// these three. A wrong object, say 5, matches none of them and is rejected by the type check.
digitalio_pull_t validate_pull(qv_obj_t obj, qstr arg_name) {
    if (obj == QV_OBJ_FROM_PTR(&digitalio_pull_UP_obj)) {
        return PULL_UP;
    }
    if (obj == QV_OBJ_FROM_PTR(&digitalio_pull_DOWN_obj)) {
        return PULL_DOWN;
    }
    if (obj == qv_const_none) {
        return PULL_NONE;
    }
    qv_arg_validate_type_or_none(obj, &digitalio_pull_type, arg_name);
    qv_arg_error_invalid(arg_name); // a Pull that is neither member: not reached
}

// Makes a digital pin object for native code from a pin. *out_owns_pin turns true only once the
// pin is claimed, which tells the caller whether it has an object to deinit later. With
// allow_none, None comes straight back and the flag stays false; without it, None is treated like
// any other non-pin and raises.
qv_obj_t digitalinout_protocol_from_pin(qv_obj_t pin_or_none, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin) {
    *out_owns_pin = false;
    if (allow_none && pin_or_none == qv_const_none) {
        return qv_const_none;
    }
    if (!qv_obj_is_type(pin_or_none, &mcu_pin_type)) {
        qv_proto_get_or_throw(QV_QSTR_DigitalInOut, pin_or_none); // raises: no such protocol on a non-pin
    }
    // The pin is checked before anything is allocated, so a pin in use raises with nothing to
    // free.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(pin_or_none, arg_name);
    digitalio_digitalinout_obj_t *self;
    // Port memory arrives without an object header, so the type pointer and the starting state are
    // written by hand, while qv_obj_malloc is given the type. The initialiser is positional and
    // has to follow the struct's field order.
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
        if (self == nullptr) {
            m_malloc_fail(sizeof(digitalio_digitalinout_obj_t));
        }
        *self = {{&digitalio_digitalinout_type}, nullptr, DIRECTION_INPUT, false, DRIVE_MODE_PUSH_PULL, PULL_NONE};
    } else {
        self = qv_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    }
    // Construction can still refuse the pin although it passed the earlier check, so the result is
    // tested before ownership is reported.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        // Raising leaves this function for good, so the port block is freed first; afterwards
        // nothing would hold its address.
        if (use_port_allocation) {
            port_free(self);
        }
        raise_pin_in_use(arg_name);
    }
    *out_owns_pin = true;
    return QV_OBJ_FROM_PTR(self);
}

// Makes no type or liveness check, so callers have to pass an object made by
// digitalinout_protocol_from_pin or the Python type.
static digitalio_digitalinout_obj_t *digitalinout_of(qv_obj_t obj) {
    return static_cast<digitalio_digitalinout_obj_t *>(QV_OBJ_TO_PTR(obj));
}

// Shares its name with the Python method in the unnamed namespace but is a separate function, for
// C++ callers that need no Python result.
void digitalinout_deinit(qv_obj_t obj) {
    common_hal_digitalio_digitalinout_deinit(digitalinout_of(obj));
}

void digitalinout_switch_to_output(qv_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    common_hal_digitalio_digitalinout_switch_to_output(digitalinout_of(obj), value, drive_mode);
}

// Takes the level as a plain bool and does not look at the direction first, unlike the Python
// setter. The result is always 0.
int digitalinout_set_value(qv_obj_t obj, bool value) {
    common_hal_digitalio_digitalinout_set_value(digitalinout_of(obj), value);
    return 0;
}
