// vendrake_bus_device: I2CDevice and SPIDevice, the helpers Python drivers
// use to talk to one peripheral on a shared bus.
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-module/vendrake_bus_device/devices.h"

namespace {

// Lets a Python driver hold a shared bus for the length of a with block: entering takes the bus
// and leaving gives it back. I2CDevice's transfer methods parse their arguments and go through
// forward, which calls the matching method of the bus object by name and adds the device address.
// SPIDevice has no transfer methods and returns from __enter__ whatever the common layer supplies.
// Each type sits in a submodule of its own. END, the largest signed 32-bit number, marks an end
// the caller did not give.
constexpr qv_int_t END = 2147483647;

vendrake_bus_device_i2cdevice_obj_t *i2cdevice_of(qv_obj_t self_in) {
    return static_cast<vendrake_bus_device_i2cdevice_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

qv_obj_t i2cdevice_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_i2c, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_device_address, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_probe, QV_ARG_BOOL, {.u_bool = true}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // Allocated only after parsing, so a call with missing or wrong arguments raises before an
    // object exists.
    auto *self = qv_obj_malloc(vendrake_bus_device_i2cdevice_obj_t, &vendrake_bus_device_i2cdevice_type);
    common_hal_vendrake_bus_device_i2cdevice_construct(self, vals[ARG_i2c].u_obj,
                                                       uint8_t(vals[ARG_device_address].u_int), vals[ARG_probe].u_bool);
    return QV_OBJ_FROM_PTR(self);
}

// Returns the device itself, so the name after "as" in a with statement is the I2CDevice and its
// transfer methods can be called on it.
qv_obj_t i2cdevice_enter(qv_obj_t self_in) {
    common_hal_vendrake_bus_device_i2cdevice_lock(i2cdevice_of(self_in));
    return self_in;
}
QV_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

qv_obj_t i2cdevice_exit(size_t n_args, const qv_obj_t *args) {
    common_hal_vendrake_bus_device_i2cdevice_unlock(i2cdevice_of(args[0]));
    // None counts as false, so an exception raised inside the with block carries on after the bus
    // has been unlocked.
    return qv_const_none;
}
// Exactly four arguments: self and the exception type, value and traceback that a with statement
// passes.
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

// Calls the bus method with the address, the buffers, the starts always and
// each end only when given, as keywords.
qv_obj_t forward(vendrake_bus_device_i2cdevice_obj_t *self, qstr method, size_t n_buffers, const qv_obj_t *buffers,
                 size_t n_bounds, const qstr *names, const qv_arg_val_t *bounds) {
    // Two slots for the method and its self, three for the address and up to two buffers, and a
    // name and a value for each of up to four bounds. write_then_readinto with both ends given
    // fills all 13, so a further buffer or bound needs a larger array.
    qv_obj_t call[2 + 3 + 2 * 4];
    // Fills the first two slots, which is why n starts at 2. The lookup is by name, so the bus can
    // be any object that has the method.
    qv_load_method(self->i2c, method, call);
    size_t n = 2;
    call[n++] = QV_OBJ_NEW_SMALL_INT(self->device_address);
    for (size_t i = 0; i < n_buffers; i++) {
        call[n++] = buffers[i];
    }
    size_t n_kw = 0;
    for (size_t i = 0; i < n_bounds; i++) {
        // Bounds must come as start, end, start, end, so that the odd positions are the ends.
        bool is_end = i % 2 == 1;
        // Leaving the end out lets the bus method use its own default. With address 64,
        // readinto(buf, start=2) becomes readfrom_into(64, buf, start=2) with n_kw at 1.
        if (is_end && bounds[i].u_int == END) {
            continue;
        }
        // Each keyword takes two slots but counts once in n_kw. Keywords go in after the address
        // and buffers because a call expects its positional arguments first.
        call[n++] = QV_OBJ_NEW_QSTR(names[i]);
        call[n++] = qv_obj_new_int(bounds[i].u_int);
        n_kw++;
    }
    // The positional count is the address plus the buffers; the method's self is not included.
    return qv_call_method_n_kw(1 + n_buffers, n_kw, call);
}

qv_obj_t i2cdevice_readinto(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    // start and end must stay next to each other, because forward receives the address of start
    // and reads both from there.
    enum { ARG_buffer, ARG_start, ARG_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    // The first positional argument is self, so parsing begins at the one after it.
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    static const qstr names[] = {QV_QSTR_start, QV_QSTR_end};
    // The address of the single buffer serves as an array of one. The bus method's result is
    // dropped, and Python gets None.
    forward(i2cdevice_of(pos_args[0]), QV_QSTR_readfrom_into, 1, &args[ARG_buffer].u_obj, 2, names, &args[ARG_start]);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

qv_obj_t i2cdevice_write(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    static const qstr names[] = {QV_QSTR_start, QV_QSTR_end};
    // Differs from readinto only in the bus method called; the buffer is the data to send.
    forward(i2cdevice_of(pos_args[0]), QV_QSTR_writeto, 1, &args[ARG_buffer].u_obj, 2, names, &args[ARG_start]);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

qv_obj_t i2cdevice_write_then_readinto(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    // The four bounds must stay together in this order, since forward reads them in a row from
    // out_start and pairs them by position with the names array.
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_out_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_in_buffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_out_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_out_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
        {QV_QSTR_in_start, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_in_end, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = END}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    static const qstr names[] = {QV_QSTR_out_start, QV_QSTR_out_end, QV_QSTR_in_start, QV_QSTR_in_end};
    // forward needs plain objects side by side, while args holds qv_arg_val_t values, so the two
    // are copied out. The output buffer comes first, as writeto_then_readfrom takes it.
    qv_obj_t buffers[] = {args[ARG_out_buffer].u_obj, args[ARG_in_buffer].u_obj};
    forward(i2cdevice_of(pos_args[0]), QV_QSTR_writeto_then_readfrom, 2, buffers, 4, names, &args[ARG_out_start]);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const qv_rom_map_elem_t i2cdevice_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&i2cdevice_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&i2cdevice_exit_obj)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&i2cdevice_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&i2cdevice_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_write_then_readinto), QV_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
QV_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_table);

qv_obj_t spidevice_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    // With only spi given, the device has no chip select and runs at 100000 baud with polarity 0,
    // phase 0 and no extra clocks. cs_active_value defaults to false, a select line that is active
    // when low.
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_spi, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_chip_select, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_cs_active_value, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_baudrate, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 100000}},
        {QV_QSTR_polarity, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_phase, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_extra_clocks, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    // None is accepted for a device without a select pin; anything else must be a DigitalInOut.
    // The check comes before the allocation, so a wrong type leaves no object behind.
    qv_obj_t cs =
        qv_arg_validate_type_or_none(vals[ARG_chip_select].u_obj, &digitalio_digitalinout_type, QV_QSTR_chip_select);
    auto *self = qv_obj_malloc(vendrake_bus_device_spidevice_obj_t, &vendrake_bus_device_spidevice_type);
    common_hal_vendrake_bus_device_spidevice_construct(
        self, vals[ARG_spi].u_obj, cs, vals[ARG_cs_active_value].u_bool, uint32_t(vals[ARG_baudrate].u_int),
        uint8_t(vals[ARG_polarity].u_int), uint8_t(vals[ARG_phase].u_int), uint8_t(vals[ARG_extra_clocks].u_int));
    return QV_OBJ_FROM_PTR(self);
}

// Unlike I2CDevice, this hands on the object the common layer returns, and that is what the name
// after "as" refers to.
qv_obj_t spidevice_enter(qv_obj_t self_in) {
    return common_hal_vendrake_bus_device_spidevice_enter(
        static_cast<vendrake_bus_device_spidevice_obj_t *>(QV_OBJ_TO_PTR(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

// Takes the same four arguments as the I2C version and uses only self. Returning None lets an
// exception from the with block carry on.
qv_obj_t spidevice_exit(size_t n_args, const qv_obj_t *args) {
    common_hal_vendrake_bus_device_spidevice_exit(
        static_cast<vendrake_bus_device_spidevice_obj_t *>(QV_OBJ_TO_PTR(args[0])));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

const qv_rom_map_elem_t spidevice_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&spidevice_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&spidevice_exit_obj)},
};
QV_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_table);

} // namespace

// Neither type has properties in its locals, only methods, so no accessor flag is set.
QV_DEFINE_CONST_OBJ_TYPE(vendrake_bus_device_i2cdevice_type, QV_QSTR_I2CDevice, QV_TYPE_FLAG_NONE, make_new,
                         i2cdevice_make_new, locals_dict, &i2cdevice_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(vendrake_bus_device_spidevice_type, QV_QSTR_SPIDevice, QV_TYPE_FLAG_NONE, make_new,
                         spidevice_make_new, locals_dict, &spidevice_locals_dict);

static const qv_rom_map_elem_t i2c_device_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_i2c_device)},
    {QV_ROM_QSTR(QV_QSTR_I2CDevice), QV_ROM_PTR(&vendrake_bus_device_i2cdevice_type)},
};
static QV_DEFINE_CONST_DICT(i2c_device_globals, i2c_device_globals_table);
// Static, because Python reaches this submodule only through the package's table below, as
// vendrake_bus_device.i2c_device.
static QV_DEFINE_CONST_MODULE(i2c_device_module, i2c_device_globals);

static const qv_rom_map_elem_t spi_device_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_spi_device)},
    {QV_ROM_QSTR(QV_QSTR_SPIDevice), QV_ROM_PTR(&vendrake_bus_device_spidevice_type)},
};
static QV_DEFINE_CONST_DICT(spi_device_globals, spi_device_globals_table);
static QV_DEFINE_CONST_MODULE(spi_device_module, spi_device_globals);

static const qv_rom_map_elem_t vendrake_bus_device_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_vendrake_bus_device)},
    {QV_ROM_QSTR(QV_QSTR_i2c_device), QV_ROM_PTR(&i2c_device_module)},
    {QV_ROM_QSTR(QV_QSTR_spi_device), QV_ROM_PTR(&spi_device_module)},
};
static QV_DEFINE_CONST_DICT(vendrake_bus_device_globals, vendrake_bus_device_globals_table);
QV_DEFINE_CONST_MODULE(vendrake_bus_device_module, vendrake_bus_device_globals);
