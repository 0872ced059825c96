/*
 * Exposes the quadrature encoder to Python as a class with position and divisor properties, and
 * defines the module that holds it. The constructor parses its arguments, checks both pins,
 * allocates the object and hands it to the common_hal functions, which do the hardware work.
 * Property access goes through live, which raises once the encoder is deinitialised, while deinit
 * goes through encoder_of and skips that check. The finaliser runs the same deinit function as an
 * explicit call.
 */
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "ports/zephyr/common-hal/rotaryio/IncrementalEncoder.h"
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared/runtime/context_manager_helpers.h"

namespace {

// An unchecked cast: the caller must know that self_in is an encoder. It says nothing about
// whether the encoder is still in use.
rotaryio_incrementalencoder_obj_t *encoder_of(qv_obj_t self_in) {
    return static_cast<rotaryio_incrementalencoder_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// The gate for the property getters and setters, so a deinitialised encoder raises before its
// state is read or changed.
rotaryio_incrementalencoder_obj_t *live(qv_obj_t self_in) {
    rotaryio_incrementalencoder_obj_t *self = encoder_of(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

qv_obj_t encoder_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_pin_a, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_pin_b, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_divisor, QV_ARG_INT, {.u_int = 4}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // Both pins are checked before the allocation, so an unsuitable pin raises without leaving an
    // object for the finaliser.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(vals[ARG_pin_a].u_obj, QV_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(vals[ARG_pin_b].u_obj, QV_QSTR_pin_b);
    // The finaliser takes the callbacks out of the GPIO driver before the
    // memory goes back to the heap.
    auto *self = qv_obj_malloc_with_finaliser(rotaryio_incrementalencoder_obj_t, &rotaryio_incrementalencoder_type);
    // Construct can raise, and the object already has its finaliser by then. Setting the field
    // first means a later deinit finds null here rather than an undefined value.
    self->pin_a = nullptr;
    common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    // Goes through the same function as the divisor property, so a value given here is treated
    // like one assigned later. It must follow construct, which sets up the object. Without the
    // argument the divisor is 4.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, vals[ARG_divisor].u_int);
    return QV_OBJ_FROM_PTR(self);
}

// Uses encoder_of rather than live, so a second deinit, or the finaliser running after an explicit
// one, does not raise the deinited error here.
qv_obj_t encoder_deinit(qv_obj_t self_in) {
    common_hal_rotaryio_incrementalencoder_deinit(encoder_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(encoder_deinit_obj, encoder_deinit);

// Entering a with block yields the encoder itself, so the name after "as" is bound to the object
// just constructed.
QV_DEFINE_CONST_FUN_OBJ_1(encoder_enter_obj, qv_identity);

qv_obj_t encoder_get_position(qv_obj_t self_in) {
    return qv_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(encoder_get_position_obj, encoder_get_position);

// Writing sets the count to a value of the caller's choice, for example 0 to start again from the
// current shaft position.
qv_obj_t encoder_set_position(qv_obj_t self_in, qv_obj_t value) {
    common_hal_rotaryio_incrementalencoder_set_position(live(self_in), qv_obj_get_int(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(encoder_set_position_obj, encoder_set_position);
QV_PROPERTY_GETSET(encoder_position_obj, &encoder_get_position_obj, &encoder_set_position_obj);

qv_obj_t encoder_get_divisor(qv_obj_t self_in) {
    return qv_obj_new_int(common_hal_rotaryio_incrementalencoder_get_divisor(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(encoder_get_divisor_obj, encoder_get_divisor);

qv_obj_t encoder_set_divisor(qv_obj_t self_in, qv_obj_t value) {
    common_hal_rotaryio_incrementalencoder_set_divisor(live(self_in), qv_obj_get_int(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(encoder_set_divisor_obj, encoder_set_divisor);
QV_PROPERTY_GETSET(encoder_divisor_obj, &encoder_get_divisor_obj, &encoder_set_divisor_obj);

// deinit and __del__ share one function object, so any change to encoder_deinit also changes what
// happens at garbage collection.
const qv_rom_map_elem_t encoder_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&encoder_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&encoder_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&encoder_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
    {QV_ROM_QSTR(QV_QSTR_position), QV_ROM_PTR(&encoder_position_obj)},
    {QV_ROM_QSTR(QV_QSTR_divisor), QV_ROM_PTR(&encoder_divisor_obj)},
};
QV_DEFINE_CONST_DICT(encoder_locals_dict, encoder_locals_table);

const qv_rom_map_elem_t rotaryio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_rotaryio)},
    {QV_ROM_QSTR(QV_QSTR_IncrementalEncoder), QV_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
QV_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);

} // namespace

// The special accessors flag goes with position and divisor, which are property objects in the
// locals table: reading or assigning them has to run the getter or setter instead of returning the
// property itself.
QV_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, QV_QSTR_IncrementalEncoder,
                         QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, encoder_make_new, locals_dict,
                         &encoder_locals_dict);
QV_DEFINE_CONST_MODULE(rotaryio_module, rotaryio_module_globals);
