#include "supervisor/shared/display.h"

#include <cstring>

#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/tick.h"

primary_display_t displays[1];
primary_display_bus_t display_buses[1];

namespace {

int primary_display_number = -1; // -1: none; 0: the slot

bool slot_free(const qv_obj_base_t *base) {
    return base->type == nullptr || base->type == &qv_type_NoneType;
}

qv_obj_t display_obj() {
    return QV_OBJ_FROM_PTR(&displays[0]);
}

qv_obj_t bus_obj() {
    return QV_OBJ_FROM_PTR(&display_buses[0]);
}

const display_p_t *display_protocol() {
    if (slot_free(&displays[0].base)) {
        return nullptr;
    }
    return static_cast<const display_p_t *>(qv_proto_get(QV_QSTR_protocol_display, display_obj()));
}

const display_bus_p_t *bus_protocol() {
    if (slot_free(&display_buses[0].base)) {
        return nullptr;
    }
    return static_cast<const display_bus_p_t *>(qv_proto_get(QV_QSTR_protocol_display_bus, bus_obj()));
}

// A framebuffer provider in the bus slot keeps nothing on the collected
// heap, so between runs it stays as it is and the collector has nothing to
// mark; only its release is needed.
const framebuffer_p_t *framebuffer_protocol() {
    if (slot_free(&display_buses[0].base)) {
        return nullptr;
    }
    return static_cast<const framebuffer_p_t *>(qv_proto_get(QV_QSTR_protocol_framebuffer, bus_obj()));
}

} // namespace

primary_display_t *allocate_display_or_raise(void) {
    if (!slot_free(&displays[0].base)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Too many displays"));
    }
    // The display refreshes from the tick's work from now on.
    static supervisor_tick_hook_t refresh_hook = {nullptr, displayio_background, nullptr};
    supervisor_tick_add_hook(&refresh_hook);
    memset(&displays[0], 0, sizeof(displays[0]));
    return &displays[0];
}

primary_display_bus_t *allocate_display_bus_or_raise(void) {
    if (!slot_free(&display_buses[0].base)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Too many display busses"));
    }
    memset(&display_buses[0], 0, sizeof(display_buses[0]));
    return &display_buses[0];
}

void displayio_background(void) {
    if (qv_hal_is_interrupted() || autoreload_ready()) {
        return;
    }
    const display_p_t *p = display_protocol();
    if (p != nullptr) {
        p->background(display_obj());
    }
}

void reset_displays(void) {
    const display_bus_p_t *bus = bus_protocol();
    if (bus != nullptr) {
        bus->reset_between_runs(bus_obj());
    } else if (framebuffer_protocol() == nullptr) {
        display_buses[0].base.type = &qv_type_NoneType;
    }
    const display_p_t *display = display_protocol();
    if (display != nullptr) {
        display->reset_between_runs(display_obj());
    }
}

void displayio_gc_collect(void) {
    const display_bus_p_t *bus = bus_protocol();
    if (bus != nullptr) {
        bus->collect_ptrs(bus_obj());
    }
    const display_p_t *display = display_protocol();
    if (display != nullptr) {
        display->collect_ptrs(display_obj());
    }
}

void common_hal_displayio_release_displays(void) {
    primary_display_number = -1;
    const display_p_t *display = display_protocol();
    if (display != nullptr) {
        display->release(display_obj());
    }
    displays[0].base.type = &qv_type_NoneType;
    const display_bus_p_t *bus = bus_protocol();
    const framebuffer_p_t *framebuffer = framebuffer_protocol();
    if (bus != nullptr) {
        bus->deinit(bus_obj());
    } else if (framebuffer != nullptr) {
        framebuffer->deinit(bus_obj());
    }
    display_buses[0].base.type = &qv_type_NoneType;
}

void common_hal_displayio_auto_primary_display(void) {
    if (primary_display_number == -1 && !slot_free(&displays[0].base)) {
        primary_display_number = 0;
    }
}

qv_obj_t common_hal_displayio_get_primary_display(void) {
    if (primary_display_number == 0 && !slot_free(&displays[0].base)) {
        return display_obj();
    }
    return qv_const_none;
}

void common_hal_displayio_set_primary_display(qv_obj_t display) {
    if (display == qv_const_none) {
        primary_display_number = -1;
        return;
    }
    if (slot_free(&displays[0].base) || display != display_obj()) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), QV_QSTR_display,
                                slot_free(&displays[0].base) ? (qstr)QV_QSTR_NoneType : qv_obj_get_type_qstr(display_obj()),
                                qv_obj_get_type_qstr(display));
    }
    primary_display_number = 0;
}
