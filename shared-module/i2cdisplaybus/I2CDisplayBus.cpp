/*
 * Drives a display over an I2C bus that other code may be using too, so access goes through the
 * bus lock. Construction resets the display if it has a reset line, waits for the lock and probes
 * the address. After that the display code calls in through the table at the end:
 * begin_transaction takes the lock, send turns commands and data into I2C writes, and
 * end_transaction gives the lock back. A null bus pointer marks a deinitialised object, which
 * reports itself as not free and refuses transactions.
 */
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"

namespace {

i2cdisplaybus_i2cdisplaybus_obj_t *bus_of(qv_obj_t self) {
    return static_cast<i2cdisplaybus_i2cdisplaybus_obj_t *>(QV_OBJ_TO_PTR(self));
}

} // namespace

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self,
                                                      busio_i2c_obj_t *i2c, uint16_t device_address,
                                                      qv_obj_t reset) {
    self->bus = i2c;
    self->address = device_address;
    bool owned;
    self->reset = digitalinout_protocol_from_pin(reset, QV_QSTR_reset, true, true, &owned);
    if (self->reset != qv_const_none) {
        // The line rests high; the reset that follows pulls it low for a moment, so the display
        // starts from a known state before it is probed.
        digitalinout_switch_to_output(self->reset, true, DRIVE_MODE_PUSH_PULL);
        common_hal_i2cdisplaybus_i2cdisplaybus_reset(QV_OBJ_FROM_PTR(self));
    }
    // The program may hold the bus; the probe waits its turn as a user would.
    while (!common_hal_busio_i2c_try_lock(i2c)) {
        background_callback_run_all();
        if (qv_hal_is_interrupted()) {
            // Released before the pending work is handled, because that may raise and leave this
            // function for good.
            common_hal_i2cdisplaybus_i2cdisplaybus_deinit(self);
            qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
    }
    bool found = common_hal_busio_i2c_probe(i2c, uint8_t(device_address));
    // Unlocked before the result is looked at, so the error path does not leave the bus locked.
    common_hal_busio_i2c_unlock(i2c);
    if (!found) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(self);
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Unable to find I2C Display at %x"), unsigned(device_address));
    }
    common_hal_busio_i2c_never_reset(i2c);
}

// Leaves None and a null bus behind, so a second call finds nothing to release.
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->reset != qv_const_none && self->reset != QV_OBJ_NULL) {
        digitalinout_deinit(self->reset);
        port_free(QV_OBJ_TO_PTR(self->reset));
    }
    self->reset = qv_const_none;
    self->bus = nullptr;
}

// Returns false when there is no reset line; otherwise holds it low for 4 microseconds.
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(qv_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = bus_of(self_in);
    if (self->reset == qv_const_none) {
        return false;
    }
    digitalinout_set_value(self->reset, false);
    common_hal_mcu_delay_us(4);
    digitalinout_set_value(self->reset, true);
    return true;
}

// Only a look at the lock: begin_transaction is what claims it, and it can still fail after this
// returned true.
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(qv_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = bus_of(self_in);
    return self->bus != nullptr && !common_hal_busio_i2c_has_lock(self->bus);
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(qv_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = bus_of(self_in);
    return self->bus != nullptr && common_hal_busio_i2c_try_lock(self->bus);
}

// The caller must hold the lock from begin_transaction. chip_select has no effect here, and a zero
// length writes nothing.
void common_hal_i2cdisplaybus_i2cdisplaybus_send(qv_obj_t self_in, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t length) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = bus_of(self_in);
    // One write per call, built in a fixed buffer: a refresh sends at most a
    // subrectangle (512 bytes) at a time, and longer sends go in pieces.
    uint8_t out[1 + 512];
    // Each piece carries its own control byte: 1000 bytes go out as writes of 513 and 489.
    if (byte_type == DISPLAY_DATA) {
        while (length > 0) {
            uint32_t n = length < 512 ? length : 512;
            out[0] = 0x40;
            for (uint32_t i = 0; i < n; i++) {
                out[1 + i] = data[i];
            }
            common_hal_busio_i2c_write(self->bus, self->address, out, n + 1);
            data += n;
            length -= n;
        }
        return;
    }
    // Every command byte becomes a pair, so 256 of them fill 512 bytes of the buffer; three
    // commands make one write of six bytes.
    while (length > 0) {
        uint32_t n = length < 256 ? length : 256;
        for (uint32_t i = 0; i < n; i++) {
            out[2 * i] = 0x80;
            out[2 * i + 1] = data[i];
        }
        common_hal_busio_i2c_write(self->bus, self->address, out, 2 * n);
        data += n;
        length -= n;
    }
}

// Belongs after a begin_transaction that returned true; the bus pointer is used unchecked.
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(qv_obj_t self_in) {
    common_hal_busio_i2c_unlock(bus_of(self_in)->bus);
}

// ---- the bus slot's operations ---------------------------------------------------------------

namespace {

// The I2C bus is the board's own and the reset line lives on the outer
// heap: nothing of the bus belongs to a program.
void reset_between_runs(qv_obj_t self) {}

void collect_ptrs(qv_obj_t self) {}

void deinit(qv_obj_t self) {
    common_hal_i2cdisplaybus_i2cdisplaybus_deinit(bus_of(self));
}

} // namespace

const display_bus_p_t i2cdisplaybus_display_bus_p = {
    QV_QSTR_protocol_display_bus,
    common_hal_i2cdisplaybus_i2cdisplaybus_reset,
    common_hal_i2cdisplaybus_i2cdisplaybus_bus_free,
    common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction,
    common_hal_i2cdisplaybus_i2cdisplaybus_send,
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction,
    nullptr,
    collect_ptrs,
    reset_between_runs,
    deinit,
};
