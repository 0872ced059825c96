// The display bus: how a bus-driven display reaches its controller through
// a FourWire or I2CDisplayBus, and the byte protocol that sets the
// controller's window before each block of pixels.
//
// Each bus type offers its functions through its protocol slot (a
// display_bus_p_t under protocol_display_bus), so the display code and the
// supervisor reach every kind of bus without naming it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_display_core_t;

enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t { CHIP_SELECT_UNTOUCHED = 0, CHIP_SELECT_TOGGLE_EVERY_BYTE = 1 };

// "No command" for the 16-bit command fields.
constexpr uint16_t NO_COMMAND = 0x100;

struct display_bus_p_t {
    uint16_t name; // QV_QSTR_protocol_display_bus
    bool (*bus_reset)(qv_obj_t bus); // false without a reset line
    bool (*bus_free)(qv_obj_t bus);  // whether nobody holds the bus now
    // Takes the bus without waiting and selects the device; false when busy.
    bool (*begin_transaction)(qv_obj_t bus);
    void (*send)(qv_obj_t bus, display_byte_type_t byte_type, display_chip_select_behavior_t chip_select,
                 const uint8_t *data, uint32_t length);
    void (*end_transaction)(qv_obj_t bus);
    void (*flush)(qv_obj_t bus); // may be null
    void (*collect_ptrs)(qv_obj_t bus);
    // Between program runs: keep working without the finished program's objects.
    void (*reset_between_runs)(qv_obj_t bus);
    void (*deinit)(qv_obj_t bus);
};

struct displayio_display_bus_t {
    qv_obj_t bus;
    const display_bus_p_t *p;
    uint16_t ram_width; // the controller's address range: below 256, 8-bit coordinates
    uint16_t ram_height;
    int16_t colstart; // the visible area's offset inside controller RAM
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    uint16_t set_current_column_command; // NO_COMMAND: none
    uint16_t set_current_row_command;
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// The bus type's functions; ValueError for an object that is no display bus.
const display_bus_p_t *displayio_display_bus_protocol(qv_obj_t bus);
void displayio_display_bus_construct(displayio_display_bus_t *self, qv_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart,
                                     uint16_t column_command, uint16_t row_command,
                                     uint16_t set_current_column_command, uint16_t set_current_row_command,
                                     bool data_as_commands, bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
void displayio_display_bus_send(displayio_display_bus_t *self, display_byte_type_t byte_type,
                                display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length);
// Sends the window commands for area (panel coordinates); false when the
// bus could not be taken.
bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area);
void displayio_display_bus_flush(displayio_display_bus_t *self);
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self);
