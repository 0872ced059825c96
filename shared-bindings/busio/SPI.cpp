/*
 * Gives Python the SPI bus: the methods unpack their arguments, turn buffers into byte ranges and
 * hand the work to the common_hal_busio_spi functions. A bus comes ready-made from the board, as
 * calling the type ends in an exception whatever the arguments. Python code has to take the lock
 * with try_lock before configure, readinto, write or write_readinto, and give it back with unlock;
 * frequency and deinit do not ask for it. A transfer that the lower layer reports as failed
 * becomes an OSError.
 */
#include "shared-bindings/busio/SPI.h"

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer_slice.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared/runtime/context_manager_helpers.h"

namespace {

// Default for the end arguments, cut back to the buffer's length by the slice rules, so leaving
// end out means up to the last element. With a 10-byte buffer, start=2 and no end, the slice
// covers bytes 2 to 9, a length of 8.
constexpr qv_int_t END = 2147483647;
constexpr int EIO_ERRNO = 5; // the board's EIO

busio_spi_obj_t *spi_of(qv_obj_t self_in) {
    return static_cast<busio_spi_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// Gate for the methods that transfer data or change settings. It learns only that the bus is
// locked, not by whom, because the bus object is all it passes on.
busio_spi_obj_t *locked(qv_obj_t self_in) {
    busio_spi_obj_t *self = spi_of(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// The lower layer reports success as a bool without a cause, so each failed transfer gives the
// same errno, 5.
void check(bool ok) {
    if (!ok) {
        qv_raise_OSError(EIO_ERRNO);
    }
}

// Checks the arguments in full before refusing, so a caller's own mistake is named first: a bad or
// occupied clock pin, then MOSI, then MISO, then neither data pin. SPI(clock) with a free pin
// stops at the ValueError; adding a free MOSI gets as far as the NotImplementedError.
qv_obj_t spi_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_clock, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_MOSI, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_MISO, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_half_duplex, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    validate_obj_is_free_pin(vals[ARG_clock].u_obj, QV_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[ARG_MOSI].u_obj, QV_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[ARG_MISO].u_obj, QV_QSTR_MISO);
    if (mosi == nullptr && miso == nullptr) {
        qv_raise_ValueError(QV_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    qv_raise_NotImplementedError_varg(QV_ERROR_TEXT("%q cannot be made from pins on this board: use board.%q()"),
                                      QV_QSTR_SPI, QV_QSTR_SPI);
}

qv_obj_t spi_deinit(qv_obj_t self_in) {
    common_hal_busio_spi_deinit(spi_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

QV_DEFINE_CONST_FUN_OBJ_1(spi_enter_obj, qv_identity);

qv_obj_t spi_configure(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_baudrate, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 100000}},
        {QV_QSTR_polarity, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_phase, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_bits, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 8}},
    };
    // The lock is checked before the arguments are parsed, so an unlocked bus gives the
    // RuntimeError even when a keyword is wrong as well.
    busio_spi_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    // Element 0 is the bus itself, so parsing starts one past it with one argument fewer.
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The range checks come before the casts below, so these values fit a uint8_t: polarity and
    // phase are 0 or 1, bits is 8 or 9. Leaving everything out gives polarity 0, phase 0 and 8
    // bits at 100000 baud.
    qv_int_t polarity = qv_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, QV_QSTR_polarity);
    qv_int_t phase = qv_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, QV_QSTR_phase);
    qv_int_t bits = qv_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, QV_QSTR_bits);
    common_hal_busio_spi_configure(self, uint32_t(args[ARG_baudrate].u_int), uint8_t(polarity), uint8_t(phase),
                                   uint8_t(bits));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

qv_obj_t spi_try_lock(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_busio_spi_try_lock(spi_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

qv_obj_t spi_unlock(qv_obj_t self_in) {
    common_hal_busio_spi_unlock(spi_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

qv_obj_t spi_readinto(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
        {QV_QSTR_write_value, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Writable access is asked for because received bytes land in the caller's own buffer; start
    // and end count its elements, while in.len is in bytes.
    busio_buffer_slice_t in =
        busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int, QV_BUFFER_WRITE);
    // Clocking data in means sending something: write_value goes out, cut to its low 8 bits, so
    // 0x1FF sends 0xFF.
    check(common_hal_busio_spi_read(self, in.data, in.len, uint8_t(args[ARG_write_value].u_int)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

qv_obj_t spi_write(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_buffer_slice_t out =
        busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int, QV_BUFFER_READ);
    check(common_hal_busio_spi_write(self, out.data, out.len));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

qv_obj_t spi_write_readinto(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_out_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_in_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_out_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_out_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
        {QV_QSTR_in_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_in_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    busio_spi_obj_t *self = locked(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_buffer_slice_t out = busio_buffer_slice(args[ARG_out_buffer].u_obj, args[ARG_out_start].u_int,
                                                  args[ARG_out_end].u_int, QV_BUFFER_READ);
    busio_buffer_slice_t in = busio_buffer_slice(args[ARG_in_buffer].u_obj, args[ARG_in_start].u_int,
                                                 args[ARG_in_end].u_int, QV_BUFFER_WRITE);
    // One length drives both directions, so the slices have to match in bytes, not elements: 4
    // elements of 2 bytes pair with 8 elements of 1 byte. Without this test the transfer could run
    // past the end of the shorter slice.
    if (out.len != in.len) {
        qv_raise_ValueError(QV_ERROR_TEXT("buffer slices must be of equal length"));
    }
    check(common_hal_busio_spi_transfer(self, out.data, in.data, out.len));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

qv_obj_t spi_get_frequency(qv_obj_t self_in) {
    return qv_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(spi_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);
// Getter only, so frequency cannot be assigned from Python; the rate is asked for through
// configure.
QV_PROPERTY_GETTER(spi_frequency_obj, &spi_get_frequency_obj);

// __del__ and deinit share one function object, so finalising a bus and closing it by hand take
// the same path.
const qv_rom_map_elem_t spi_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&spi_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&spi_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&spi_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
    {QV_ROM_QSTR(QV_QSTR_configure), QV_ROM_PTR(&spi_configure_obj)},
    {QV_ROM_QSTR(QV_QSTR_try_lock), QV_ROM_PTR(&spi_try_lock_obj)},
    {QV_ROM_QSTR(QV_QSTR_unlock), QV_ROM_PTR(&spi_unlock_obj)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&spi_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&spi_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_write_readinto), QV_ROM_PTR(&spi_write_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_frequency), QV_ROM_PTR(&spi_frequency_obj)},
};
QV_DEFINE_CONST_DICT(spi_locals_dict, spi_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(busio_spi_type, QV_QSTR_SPI, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, spi_make_new,
                         locals_dict, &spi_locals_dict);

busio_spi_obj_t *validate_obj_is_spi_bus(qv_obj_t obj, qstr arg_name) {
    return static_cast<busio_spi_obj_t *>(QV_OBJ_TO_PTR(qv_arg_validate_type(obj, &busio_spi_type, arg_name)));
}
