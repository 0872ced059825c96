/*
 * Sends display commands and data over an SPI bus that others may share. A caller opens a
 * transaction, which takes the bus lock, applies this display's settings and lowers chip select;
 * it then sends its blocks and ends the transaction, which raises chip select and then unlocks.
 * Blocks go out plainly when a command line exists and as packed 9-bit words when none does.
 * Construction makes the control lines, and deinit releases those the object owns.
 */
#include "shared-module/fourwire/FourWire.h"

#include "py/nlr.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port_heap.h"

namespace {

fourwire_fourwire_obj_t *bus_of(qv_obj_t self) {
    return static_cast<fourwire_fourwire_obj_t *>(QV_OBJ_TO_PTR(self));
}

bool present(qv_obj_t line) {
    return line != QV_OBJ_NULL && line != qv_const_none;
}

// Deinitialises and frees a line the bus made.
void release_line(qv_obj_t *line, bool *owned) {
    if (present(*line) && *owned) {
        digitalinout_deinit(*line);
        port_free(QV_OBJ_TO_PTR(*line));
    }
    *line = qv_const_none;
    *owned = false;
}

// A push-pull output, high, for a pin argument (or None).
qv_obj_t make_line(qv_obj_t pin, qstr name, bool *owned) {
    qv_obj_t line = digitalinout_protocol_from_pin(pin, name, true, true, owned);
    if (present(line)) {
        // Starting high keeps the device unselected and out of reset from the moment the lines
        // become outputs.
        digitalinout_switch_to_output(line, true, DRIVE_MODE_PUSH_PULL);
    }
    return line;
}

} // namespace

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, qv_obj_t command,
                                            qv_obj_t chip_select, qv_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase) {
    self->bus = spi;
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    // The lines and flags get empty values before any line is made, so the failure branch releases
    // only what was really claimed.
    self->command = self->chip_select = self->reset = qv_const_none;
    self->own_command = self->own_chip_select = self->own_reset = false;
    common_hal_busio_spi_never_reset(spi);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        self->command = make_line(command, QV_QSTR_command, &self->own_command);
        self->reset = make_line(reset, QV_QSTR_reset, &self->own_reset);
        self->chip_select = make_line(chip_select, QV_QSTR_chip_select, &self->own_chip_select);
        nlr_pop();
    } else {
        // Reached when a line could not be made: deinit gives back the earlier ones, then the same
        // exception goes on to the caller.
        common_hal_fourwire_fourwire_deinit(self);
        nlr_jump(nlr.ret_val);
    }
    common_hal_fourwire_fourwire_reset(QV_OBJ_FROM_PTR(self));
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    release_line(&self->command, &self->own_command);
    release_line(&self->chip_select, &self->own_chip_select);
    release_line(&self->reset, &self->own_reset);
    // A null bus makes bus_free and begin_transaction answer false and send return at once.
    self->bus = nullptr;
}

bool common_hal_fourwire_fourwire_reset(qv_obj_t self_in) {
    fourwire_fourwire_obj_t *self = bus_of(self_in);
    if (!present(self->reset)) {
        return false;
    }
    // Reset is active low: it is held for 1000 microseconds, then the device gets another 1000 to
    // start, so a call takes at least 2 ms.
    digitalinout_set_value(self->reset, false);
    common_hal_mcu_delay_us(1000);
    digitalinout_set_value(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

bool common_hal_fourwire_fourwire_bus_free(qv_obj_t self_in) {
    fourwire_fourwire_obj_t *self = bus_of(self_in);
    return self->bus != nullptr && !common_hal_busio_spi_has_lock(self->bus);
}

bool common_hal_fourwire_fourwire_begin_transaction(qv_obj_t self_in) {
    fourwire_fourwire_obj_t *self = bus_of(self_in);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    // Settings are applied after the lock, as another user of the bus may have changed them, and
    // before chip select falls, so the device is not selected while the clock's idle level
    // changes.
    common_hal_busio_spi_configure(self->bus, self->frequency, self->polarity, self->phase, 8);
    if (present(self->chip_select)) {
        digitalinout_set_value(self->chip_select, false);
    }
    return true;
}

namespace {

void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    if (present(self->chip_select)) {
        digitalinout_set_value(self->chip_select, true);
        common_hal_mcu_delay_us(1);
        digitalinout_set_value(self->chip_select, false);
    }
}

// Without a command line each byte goes out behind its data/command bit:
// the stream of 9-bit words is cut into bytes, most significant bit first,
// and the padding of the last byte is dropped by a chip-select pulse.
void send_nine_bit(fourwire_fourwire_obj_t *self, display_byte_type_t byte_type, const uint8_t *data,
                   uint32_t length) {
    uint32_t dc = byte_type == DISPLAY_DATA ? 1 : 0;
    uint8_t out[64];
    uint32_t used = 0;
    uint32_t bits = 0, carry = 0;
    auto put = [&](uint32_t b) {
        out[used++] = uint8_t(b);
        if (used == sizeof(out)) {
            common_hal_busio_spi_write(self->bus, out, used);
            used = 0;
        }
    };
    for (uint32_t i = 0; i < length; i++) {
        uint32_t b = data[i];
        // bits counts the low bits of the latest byte still unsent, growing by one per word. On
        // the eighth word it wraps to 0: the seven bits left over and the new flag fill one byte
        // and the data byte follows whole, so 8 words make 9 bytes.
        bits = (bits + 1) % 8;
        if (bits == 0) {
            put((carry << 1) | dc);
            put(b);
        } else {
            // Joins the unsent end of the previous byte, the flag and the top of this byte; the
            // uint8_t cast in put cuts off carry bits already sent. A lone data byte 0xA5 gives
            // 0x80 | 0x52 = 0xD2 here and 0x80 from the tail below.
            put((carry << (9 - bits)) | (dc << (8 - bits)) | (b >> bits));
        }
        carry = b;
    }
    if (bits > 0) {
        put(carry << (8 - bits));
    }
    if (used > 0) {
        common_hal_busio_spi_write(self->bus, out, used);
    }
    if (bits > 0) {
        pulse_chip_select(self);
    }
}

} // namespace

void common_hal_fourwire_fourwire_send(qv_obj_t self_in, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t length) {
    fourwire_fourwire_obj_t *self = bus_of(self_in);
    if (length == 0 || self->bus == nullptr) {
        return;
    }
    if (!present(self->command)) {
        send_nine_bit(self, byte_type, data, length);
        return;
    }
    // The line has to be at its level before the first bit is clocked: high for data, low for
    // commands.
    digitalinout_set_value(self->command, byte_type == DISPLAY_DATA);
    if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
        for (uint32_t i = 0; i < length; i++) {
            common_hal_busio_spi_write(self->bus, data + i, 1);
            pulse_chip_select(self);
        }
    } else {
        common_hal_busio_spi_write(self->bus, data, length);
    }
}

// Needs a begin_transaction that returned true. Chip select rises before the unlock, so the next
// user of the bus does not talk to a device that is still selected.
void common_hal_fourwire_fourwire_end_transaction(qv_obj_t self_in) {
    fourwire_fourwire_obj_t *self = bus_of(self_in);
    if (present(self->chip_select)) {
        digitalinout_set_value(self->chip_select, true);
    }
    common_hal_busio_spi_unlock(self->bus);
}

// ---- the bus slot's operations ---------------------------------------------------------------

namespace {

// The SPI bus is the board's own (static, never deinitialised) and the
// lines live on the outer heap: nothing of the bus belongs to a program.
void reset_between_runs(qv_obj_t self) {}

void collect_ptrs(qv_obj_t self) {}

void deinit(qv_obj_t self) {
    common_hal_fourwire_fourwire_deinit(bus_of(self));
}

} // namespace

const display_bus_p_t fourwire_display_bus_p = {
    QV_QSTR_protocol_display_bus,
    common_hal_fourwire_fourwire_reset,
    common_hal_fourwire_fourwire_bus_free,
    common_hal_fourwire_fourwire_begin_transaction,
    common_hal_fourwire_fourwire_send,
    common_hal_fourwire_fourwire_end_transaction,
    nullptr,
    collect_ptrs,
    reset_between_runs,
    deinit,
};
