// The display slots: static room for one display and one display bus,
// outside the collected heap, so that a display made by a program keeps
// working after it (and across soft reboots) until displayio.release_displays().
//
// A slot is free while its object's type is null or NoneType. Constructors
// claim a slot, zero it and build there. The supervisor reaches what is in
// a slot only through its type's protocol (display_p_t for displays;
// display_bus_p_t for buses, or framebuffer_p_t for a framebuffer provider
// such as a memory LCD's, which the bus slot holds too), so any kind of
// display or bus can live there.
#pragma once

#include "py/obj.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

struct display_p_t {
    uint16_t name; // QV_QSTR_protocol_display
    void (*background)(qv_obj_t display);         // from the background tick
    void (*reset_between_runs)(qv_obj_t display); // after a program ends
    void (*release)(qv_obj_t display);            // displayio.release_displays()
    void (*collect_ptrs)(qv_obj_t display);       // the collector's roots
};

union primary_display_t {
    qv_obj_base_t base;
    busdisplay_busdisplay_obj_t busdisplay;
    epaperdisplay_epaperdisplay_obj_t epaperdisplay;
    framebufferio_framebufferdisplay_obj_t framebufferdisplay;
};

union primary_display_bus_t {
    qv_obj_base_t base;
    fourwire_fourwire_obj_t fourwire;
    i2cdisplaybus_i2cdisplaybus_obj_t i2cdisplaybus;
    sharpdisplay_framebuffer_obj_t sharpdisplay;
};

extern primary_display_t displays[1];
extern primary_display_bus_t display_buses[1];

// A zeroed free slot; RuntimeError when it is in use. The constructor sets
// the type last, so that a slot whose construction failed stays free.
primary_display_t *allocate_display_or_raise(void);
primary_display_bus_t *allocate_display_bus_or_raise(void);

// Supervisor hooks.
void displayio_background(void);
void reset_displays(void);
void displayio_gc_collect(void);

// displayio.release_displays().
void common_hal_displayio_release_displays(void);
// supervisor.runtime.display and start-up.
void common_hal_displayio_auto_primary_display(void);
qv_obj_t common_hal_displayio_get_primary_display(void);
void common_hal_displayio_set_primary_display(qv_obj_t display);
