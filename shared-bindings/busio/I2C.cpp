/*
 * Gives Python code access to an I2C bus object that the board layer has already set up. The
 * constructor checks its arguments but then always raises, pointing the caller to the board
 * module. A caller must take the lock with try_lock before probing, scanning or transferring, and
 * give it back with unlock; these operations refuse to run otherwise. Transfers turn the Python
 * buffers and their start and end arguments into pointer and length pairs, pass them to the
 * common_hal layer, and turn a nonzero status into an OSError.
 */
#include "shared-bindings/busio/I2C.h"

#include "py/argcheck.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer_slice.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared/runtime/context_manager_helpers.h"

namespace {

// Default for the end arguments, standing for "up to the end of the buffer". It is the largest
// signed 32-bit value, so busio_buffer_slice has to cut it down to the real length.
constexpr qv_int_t END = 2147483647;

busio_i2c_obj_t *i2c_of(qv_obj_t self_in) {
    return static_cast<busio_i2c_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// The gate for every operation that talks to a device: it returns the bus object only if the lock
// is held, and raises otherwise. Use it instead of i2c_of in any new method that starts bus
// traffic.
busio_i2c_obj_t *locked(qv_obj_t self_in) {
    busio_i2c_obj_t *self = i2c_of(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// Zero is success. Failures arrive as negative error numbers and the sign is flipped for Python,
// so a status of -5 raises OSError with errno 5.
void check_status(int status) {
    if (status != 0) {
        qv_raise_OSError(-status);
    }
}

// Never returns an object. The signature is still parsed and both pins are validated first, so a
// wrong argument or an unsuitable pin gets its own specific error, and only a well-formed call
// reaches the NotImplementedError.
qv_obj_t i2c_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_scl, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_sda, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_frequency, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 100000}},
        {QV_QSTR_timeout, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 255}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    validate_obj_is_free_pin(vals[ARG_scl].u_obj, QV_QSTR_scl);
    validate_obj_is_free_pin(vals[ARG_sda].u_obj, QV_QSTR_sda);
    qv_raise_NotImplementedError_varg(QV_ERROR_TEXT("%q cannot be made from pins on this board: use board.%q()"),
                                      QV_QSTR_I2C, QV_QSTR_I2C);
}

// Needs no lock, since it goes through i2c_of and not locked.
qv_obj_t i2c_deinit(qv_obj_t self_in) {
    common_hal_busio_i2c_deinit(i2c_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(i2c_deinit_obj, i2c_deinit);

// Reports the answer as a bool, so an address where nothing responds gives False and not an
// OSError.
qv_obj_t i2c_probe(qv_obj_t self_in, qv_obj_t address) {
    busio_i2c_obj_t *self = locked(self_in);
    return qv_obj_new_bool(common_hal_busio_i2c_probe(self, uint8_t(qv_obj_get_int(address))));
}
QV_DEFINE_CONST_FUN_OBJ_2(i2c_probe_obj, i2c_probe);

// Probes each address in ascending order and returns those that answered, or an empty list if none
// did. The lock is checked once, before the loop.
qv_obj_t i2c_scan(qv_obj_t self_in) {
    busio_i2c_obj_t *self = locked(self_in);
    qv_obj_t found = qv_obj_new_list(0, nullptr);
    // Both ends are inclusive, which makes 112 addresses. The 7-bit addresses below 0x08 and above
    // 0x77 are reserved by the I2C standard and are left out.
    for (int address = 0x08; address <= 0x77; address++) {
        if (common_hal_busio_i2c_probe(self, uint8_t(address))) {
            qv_obj_list_append(found, QV_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}
QV_DEFINE_CONST_FUN_OBJ_1(i2c_scan_obj, i2c_scan);

// Failure is returned as False and not raised, so the caller must test the result, typically by
// looping until it is True.
qv_obj_t i2c_try_lock(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_busio_i2c_try_lock(i2c_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(i2c_try_lock_obj, i2c_try_lock);

qv_obj_t i2c_unlock(qv_obj_t self_in) {
    common_hal_busio_i2c_unlock(i2c_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(i2c_unlock_obj, i2c_unlock);

// Reads from a device directly into the chosen part of the caller's buffer. The lock is checked
// ahead of the arguments, so a call without the lock raises RuntimeError even if its arguments are
// wrong too.
qv_obj_t i2c_readfrom_into(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_address, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    busio_i2c_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    // Self is the first positional argument and is not in allowed_args, hence the count less one
    // and the pointer moved on by one.
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_buffer_slice_t in =
        busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int, QV_BUFFER_WRITE);
    // A read must ask for at least one byte, so an empty buffer or an empty slice raises before
    // the bus is used.
    qv_arg_validate_length_min(qv_int_t(in.len), 1, QV_QSTR_buffer);
    check_status(common_hal_busio_i2c_read(self, uint16_t(args[ARG_address].u_int), in.data, in.len));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(i2c_readfrom_into_obj, 1, i2c_readfrom_into);

// Mirrors readfrom_into with two differences: the buffer only has to be readable, so a bytes
// object will do, and there is no minimum length, so an empty slice is passed on with length zero.
qv_obj_t i2c_writeto(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_address, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    busio_i2c_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_buffer_slice_t out =
        busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int, QV_BUFFER_READ);
    check_status(common_hal_busio_i2c_write(self, uint16_t(args[ARG_address].u_int), out.data, out.len));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_obj, 1, i2c_writeto);

// Sends one slice and reads into another through a single call to the common_hal layer, with one
// status for both halves. Both slices are resolved before that call, so a bad input buffer raises
// before any byte has been sent.
qv_obj_t i2c_writeto_then_readfrom(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_address, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_out_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_in_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_out_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_out_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
        {QV_QSTR_in_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_in_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    busio_i2c_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_buffer_slice_t out = busio_buffer_slice(args[ARG_out_buffer].u_obj, args[ARG_out_start].u_int,
                                                  args[ARG_out_end].u_int, QV_BUFFER_READ);
    busio_buffer_slice_t in = busio_buffer_slice(args[ARG_in_buffer].u_obj, args[ARG_in_start].u_int,
                                                 args[ARG_in_end].u_int, QV_BUFFER_WRITE);
    // Only the input side has a minimum length; the output slice may be empty.
    qv_arg_validate_length_min(qv_int_t(in.len), 1, QV_QSTR_in_buffer);
    check_status(common_hal_busio_i2c_write_read(self, uint16_t(args[ARG_address].u_int), out.data, out.len, in.data,
                                                 in.len));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_then_readfrom_obj, 1, i2c_writeto_then_readfrom);

// Entering a with block just returns the bus object. It does not take the lock, so try_lock is
// still needed inside the block.
QV_DEFINE_CONST_FUN_OBJ_1(i2c_enter_obj, qv_identity);

// An explicit deinit and the finaliser share one function, so it may run twice on the same object.
const qv_rom_map_elem_t i2c_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&i2c_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&i2c_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&i2c_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
    {QV_ROM_QSTR(QV_QSTR_probe), QV_ROM_PTR(&i2c_probe_obj)},
    {QV_ROM_QSTR(QV_QSTR_scan), QV_ROM_PTR(&i2c_scan_obj)},
    {QV_ROM_QSTR(QV_QSTR_try_lock), QV_ROM_PTR(&i2c_try_lock_obj)},
    {QV_ROM_QSTR(QV_QSTR_unlock), QV_ROM_PTR(&i2c_unlock_obj)},
    {QV_ROM_QSTR(QV_QSTR_readfrom_into), QV_ROM_PTR(&i2c_readfrom_into_obj)},
    {QV_ROM_QSTR(QV_QSTR_writeto), QV_ROM_PTR(&i2c_writeto_obj)},
    {QV_ROM_QSTR(QV_QSTR_writeto_then_readfrom), QV_ROM_PTR(&i2c_writeto_then_readfrom_obj)},
};
QV_DEFINE_CONST_DICT(i2c_locals_dict, i2c_locals_table);

} // namespace

// The constructor stays registered although it never succeeds, so that calling the type gives the
// message about the board module.
QV_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, QV_QSTR_I2C, QV_TYPE_FLAG_NONE, make_new, i2c_make_new, locals_dict,
                         &i2c_locals_dict);
