// displayio.ColorConverter: direct colours in one of ten input encodings,
// converted to the display's format, with one transparent input value and
// a one-entry cache of the last conversion.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

// transparent_color's value for "none": one above the 24-bit range.
constexpr uint32_t NO_TRANSPARENT_COLOR = 0x1000000;

struct displayio_colorconverter_t {
    qv_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;                 // displayio_colorspace_t
    _displayio_colorspace_t output_colorspace; // what convert() gives Python: RGB565
    uint32_t transparent_color;
    const _displayio_colorspace_t *cached_colorspace;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};

extern const qv_obj_type_t displayio_colorconverter_type;

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
// color in the input colour space, as RGB565.
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// RuntimeError when a transparent colour is already set.
void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t color);

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self);
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self);
