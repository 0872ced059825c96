/*
 * Drives a display controller through the function table of the bus object it was given, and turns
 * an area into the commands that select the controller's write window. The table is looked up once
 * at construction and the wrappers call through it. Sending needs a successful begin_transaction
 * first and an end_transaction after; the window code takes the bus anew for each command. Columns
 * are set first, then rows.
 */
#include "shared-module/displayio/bus_core.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/display_core.h"

const display_bus_p_t *displayio_display_bus_protocol(qv_obj_t bus) {
    auto *p = static_cast<const display_bus_p_t *>(qv_proto_get(QV_QSTR_protocol_display_bus, bus));
    if (p == nullptr) {
        qv_raise_ValueError(QV_ERROR_TEXT("Unsupported display bus type"));
    }
    return p;
}

void displayio_display_bus_construct(displayio_display_bus_t *self, qv_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart,
                                     uint16_t column_command, uint16_t row_command,
                                     uint16_t set_current_column_command, uint16_t set_current_row_command,
                                     bool data_as_commands, bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian) {
    // The lookup comes first, so an unsupported object raises before any field of self has
    // changed.
    self->p = displayio_display_bus_protocol(bus);
    self->bus = bus;
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = column_command;
    self->row_command = row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
}

namespace {

bool no_bus(displayio_display_bus_t *self) {
    return self->p == nullptr || self->bus == QV_OBJ_NULL || qv_obj_is_type(self->bus, &qv_type_NoneType);
}

} // namespace

bool displayio_display_bus_is_free(displayio_display_bus_t *self) {
    // With no bus there is nothing to wait for, so this reports free, while begin_transaction
    // reports failure for the same state.
    return no_bus(self) || self->p->bus_free(self->bus);
}

bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    // The no_bus test also covers the calls that follow: end_transaction and send use p unchecked,
    // so they may run only after this has returned true.
    return !no_bus(self) && self->p->begin_transaction(self->bus);
}

void displayio_display_bus_end_transaction(displayio_display_bus_t *self) {
    self->p->end_transaction(self->bus);
}

void displayio_display_bus_send(displayio_display_bus_t *self, display_byte_type_t byte_type,
                                display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length) {
    self->p->send(self->bus, byte_type, chip_select, data, length);
}

namespace {

// One coordinate command: the command and its bytes, as one command
// transfer when the controller takes data as commands.
bool send_window_command(displayio_display_bus_t *self, uint16_t command, const uint8_t *data, uint32_t length,
                         display_chip_select_behavior_t chip_select) {
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    if (self->data_as_commands) {
        // Room for the command and four coordinate bytes, the most that coordinates() produces.
        uint8_t all[5] = {uint8_t(command)};
        for (uint32_t i = 0; i < length; i++) {
            all[i + 1] = data[i];
        }
        displayio_display_bus_send(self, DISPLAY_COMMAND, chip_select, all, length + 1);
    } else {
        uint8_t c = uint8_t(command);
        // The command byte leaves chip select alone whatever the caller chose; chip_select applies
        // to the data bytes.
        displayio_display_bus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
        displayio_display_bus_send(self, DISPLAY_DATA, chip_select, data, length);
    }
    displayio_display_bus_end_transaction(self);
    return true;
}

// The bytes of a start and an inclusive end: two when the controller's range
// fits a byte, else each as two bytes, high first (unless little-endian).
uint32_t coordinates(displayio_display_bus_t *self, uint16_t range, uint16_t first, uint16_t last, uint8_t *out) {
    // range is the controller's RAM size, not a coordinate, so the byte count is the same for
    // every window on one controller. With range 320, 0x0102 goes out as 01 02, or as 02 01 when
    // little-endian.
    if (range < 256) {
        out[0] = uint8_t(first);
        out[1] = uint8_t(last);
        return 2;
    }
    if (self->address_little_endian) {
        first = uint16_t(first << 8 | first >> 8);
        last = uint16_t(last << 8 | last >> 8);
    }
    out[0] = uint8_t(first >> 8);
    out[1] = uint8_t(first);
    out[2] = uint8_t(last >> 8);
    out[3] = uint8_t(last);
    return 4;
}

} // namespace

bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area) {
    uint16_t x1 = uint16_t(area->x1 + self->colstart), x2 = uint16_t(area->x2 + self->colstart);
    uint16_t y1 = uint16_t(area->y1 + self->rowstart), y2 = uint16_t(area->y2 + self->rowstart);
    const _displayio_colorspace_t &cs = core->colorspace;
    if (cs.depth < 8) {
        // Below 8 bits the packed axis is addressed in cells: at depth 1 with one byte per cell,
        // unit is 8 and pixels 16..32 become cells 2..4. The division drops any remainder, so the
        // ends must lie on cell boundaries; displayio_display_core_clip_area rounds outward by the
        // same unit.
        uint16_t unit = uint16_t((8 / cs.depth) * (cs.bytes_per_cell ? cs.bytes_per_cell : 1));
        if (cs.pixels_in_byte_share_row) {
            x1 = uint16_t(x1 / unit);
            x2 = uint16_t(x2 / unit);
        } else {
            y1 = uint16_t(y1 / unit);
            y2 = uint16_t(y2 / unit);
        }
    }
    display_chip_select_behavior_t chip_select =
        self->always_toggle_chip_select || self->data_as_commands ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                                                  : CHIP_SELECT_UNTOUCHED;
    uint8_t data[4];
    uint32_t n;
    if (self->SH1107_addressing) {
        // The start column travels as two command bytes, high nibble first: 0x25 becomes 0x12,
        // 0x05. No end column is sent in this mode.
        data[0] = uint8_t(0x10 | ((x1 >> 4) & 0x0F));
        data[1] = uint8_t(x1 & 0x0F);
        n = 2;
        if (!displayio_display_bus_begin_transaction(self)) {
            return false;
        }
        displayio_display_bus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, data, n);
        displayio_display_bus_end_transaction(self);
    } else {
        // The controller takes an inclusive end, hence x2 - 1: cells 2..4 are sent as 2 and 3.
        n = coordinates(self, self->ram_width, x1, uint16_t(x2 - 1), data);
        if (!send_window_command(self, self->column_command, data, n, chip_select)) {
            return false;
        }
    }
    // After coordinates(), the first half of data is the start position, which is the part this
    // command sends.
    if (self->set_current_column_command != NO_COMMAND &&
        !send_window_command(self, self->set_current_column_command, data, n / 2, chip_select)) {
        return false;
    }
    if (self->SH1107_addressing) {
        // The cell row is ORed into the command byte itself: pixel row 24 in cells of eight rows
        // is 3 and gives 0xB3.
        data[0] = uint8_t(0xB0 | y1);
        n = 1;
        if (!displayio_display_bus_begin_transaction(self)) {
            return false;
        }
        displayio_display_bus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, data, n);
        displayio_display_bus_end_transaction(self);
    } else {
        n = coordinates(self, self->ram_height, y1, uint16_t(y2 - 1), data);
        // A failure here comes after the column commands have gone out, so the window is only
        // partly set and pixels must not follow a false result.
        if (!send_window_command(self, self->row_command, data, n, chip_select)) {
            return false;
        }
    }
    // n is 1 after the SH1107 branch, where n / 2 would be 0; one byte is sent then.
    if (self->set_current_row_command != NO_COMMAND &&
        !send_window_command(self, self->set_current_row_command, data, n / 2 ? n / 2 : 1, chip_select)) {
        return false;
    }
    return true;
}

void displayio_display_bus_flush(displayio_display_bus_t *self) {
    if (!no_bus(self) && self->p->flush != nullptr) {
        self->p->flush(self->bus);
    }
}

void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self) {
    gc_collect_ptr(QV_OBJ_TO_PTR(self->bus));
}
