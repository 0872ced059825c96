/*
 * Brackets transfers on a shared bus: lock, set up, select, and afterwards deselect and unlock.
 * Bus operations go through call_method, which looks methods up by name, while chip select is
 * driven directly through the digitalio functions. Each successful lock or enter needs a matching
 * unlock or exit, since the lock is held between the two calls.
 */
#include "shared-module/vendrake_bus_device/devices.h"

#include "py/objarray.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/background_callback.h"

namespace {

qv_obj_t call_method(qv_obj_t obj, qstr name, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    // Room for the method and its self, two positional arguments and four keyword pairs, 12 slots
    // in all. The sizes are not checked, so a call needing more must enlarge the array.
    qv_obj_t call[2 + 2 + 2 * 4];
    qv_load_method(obj, name, call);
    // args holds the positional values first, then each keyword name followed by its value.
    for (size_t i = 0; i < n_args + 2 * n_kw; i++) {
        call[2 + i] = args[i];
    }
    return qv_call_method_n_kw(n_args, n_kw, call);
}

// Tries the lock until it comes; a pending exception (Ctrl-C) ends the
// wait and is raised at once.
void lock_bus(qv_obj_t bus) {
    while (!qv_obj_is_true(call_method(bus, QV_QSTR_try_lock, 0, 0, nullptr))) {
        // Background work runs between attempts, so waiting for another holder of the bus does not
        // stall it.
        background_callback_run_all();
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// The chip select, or null; a deinitialised one raises.
digitalio_digitalinout_obj_t *chip_select_of(qv_obj_t chip_select) {
    if (chip_select == qv_const_none) {
        return nullptr;
    }
    auto *cs = static_cast<digitalio_digitalinout_obj_t *>(QV_OBJ_TO_PTR(chip_select));
    // Checked at each use, because the pin can be deinitialised between construction and a later
    // enter or exit.
    if (common_hal_digitalio_digitalinout_deinited(cs)) {
        raise_deinited_error();
    }
    return cs;
}

} // namespace

void common_hal_vendrake_bus_device_i2cdevice_construct(vendrake_bus_device_i2cdevice_obj_t *self, qv_obj_t i2c,
                                                        uint8_t device_address, bool probe) {
    // Stored before the probe, because the lock and unlock helpers reach the bus through self.
    self->i2c = i2c;
    self->device_address = device_address;
    if (!probe) {
        return;
    }
    common_hal_vendrake_bus_device_i2cdevice_lock(self);
    qv_obj_t address = QV_OBJ_NEW_SMALL_INT(device_address);
    bool found = qv_obj_is_true(call_method(i2c, QV_QSTR_probe, 1, 0, &address));
    // Unlocked before the answer is judged, so the ValueError for an absent device leaves the bus
    // free for others.
    common_hal_vendrake_bus_device_i2cdevice_unlock(self);
    if (!found) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("No I2C device at address: 0x%x"), device_address);
    }
}

void common_hal_vendrake_bus_device_i2cdevice_lock(vendrake_bus_device_i2cdevice_obj_t *self) {
    lock_bus(self->i2c);
}

void common_hal_vendrake_bus_device_i2cdevice_unlock(vendrake_bus_device_i2cdevice_obj_t *self) {
    call_method(self->i2c, QV_QSTR_unlock, 0, 0, nullptr);
}

void common_hal_vendrake_bus_device_spidevice_construct(vendrake_bus_device_spidevice_obj_t *self, qv_obj_t spi,
                                                        qv_obj_t chip_select, bool cs_active_value,
                                                        uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                        uint8_t extra_clocks) {
    // The bus settings are only recorded here; enter applies them each time, since another device
    // may have reconfigured the bus meanwhile.
    self->spi = spi;
    self->chip_select = chip_select;
    self->cs_active_value = cs_active_value;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    if (digitalio_digitalinout_obj_t *cs = chip_select_of(chip_select)) {
        common_hal_digitalio_digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    }
}

qv_obj_t common_hal_vendrake_bus_device_spidevice_enter(vendrake_bus_device_spidevice_obj_t *self) {
    lock_bus(self->spi);
    qv_obj_t kw[] = {
        QV_OBJ_NEW_QSTR(QV_QSTR_baudrate), qv_obj_new_int_from_uint(self->baudrate),
        QV_OBJ_NEW_QSTR(QV_QSTR_polarity), QV_OBJ_NEW_SMALL_INT(self->polarity),
        QV_OBJ_NEW_QSTR(QV_QSTR_phase),    QV_OBJ_NEW_SMALL_INT(self->phase),
        QV_OBJ_NEW_QSTR(QV_QSTR_bits),     QV_OBJ_NEW_SMALL_INT(8),
    };
    // Configured under the lock but before selecting, so that a change of clock polarity is not
    // seen by the selected device as a clock edge.
    call_method(self->spi, QV_QSTR_configure, 0, 4, kw);
    if (digitalio_digitalinout_obj_t *cs = chip_select_of(self->chip_select)) {
        common_hal_digitalio_digitalinout_set_value(cs, self->cs_active_value);
    }
    return self->spi;
}

void common_hal_vendrake_bus_device_spidevice_exit(vendrake_bus_device_spidevice_obj_t *self) {
    // The order matters: the device is deselected first, the extra clocks run with it deselected,
    // and the lock is given up last because those writes still use the bus.
    if (digitalio_digitalinout_obj_t *cs = chip_select_of(self->chip_select)) {
        common_hal_digitalio_digitalinout_set_value(cs, !self->cs_active_value);
    }
    if (self->extra_clocks > 0) {
        uint8_t ones = 0xFF;
        qv_obj_t buffer = qv_obj_new_bytearray(1, &ones);
        // Rounded up to whole bytes: 1 to 8 extra clocks send one byte, and 10 send two, which
        // makes 16 clocks.
        for (int i = 0; i < (self->extra_clocks + 7) / 8; i++) {
            call_method(self->spi, QV_QSTR_write, 1, 0, &buffer);
        }
    }
    call_method(self->spi, QV_QSTR_unlock, 0, 0, nullptr);
}
