// sharpdisplay.SharpMemoryFramebuffer: the image of a Sharp (1 bit per
// pixel) or JDI (4 bits) memory-in-pixel LCD, kept outside the collected
// heap in exactly the bytes the panel is sent, pushed out a changed row at a
// time through the framebuffer protocol. It lives in the display bus slot.
//
// Image: byte 0 the mode byte (0x80 Sharp, 0x90 JDI; bit 6 the VCOM bit,
// inverted for every transfer), then per row r at 1 + r * stride: the row
// address r + 1 (bits reversed for Sharp), the pixels, a 0 trailer; a final
// 0. The chip select is active high.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct busio_spi_obj_t;
struct framebuffer_p_t;

struct sharpdisplay_framebuffer_obj_t {
    qv_obj_base_t base;
    // One of the board's SPI buses: static and never deinitialised, so it
    // outlives every program as the framebuffer does.
    busio_spi_obj_t *bus;
    qv_obj_t chip_select; // a DigitalInOut on the outer heap
    qv_buffer_info_t bufinfo; // the image, on the outer heap
    uint16_t width;
    uint16_t height;
    uint32_t baudrate;
    bool full_refresh; // the next swap sends every row
    bool jdi_display;
};

extern const qv_obj_type_t sharpdisplay_framebuffer_type;
extern const qv_obj_module_t sharpdisplay_module;
extern const framebuffer_p_t sharpdisplay_framebuffer_p;

// ValueError naming chip_select when the pin is taken; MemoryError when the
// image cannot be allocated (then nothing is held).
void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   qv_obj_t chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display);
// Releases the pin and the image; the object becomes None, freeing the slot.
void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self);
// The bytes per row: address, pixels, trailer.
uint16_t sharpdisplay_framebuffer_stride(const sharpdisplay_framebuffer_obj_t *self);
