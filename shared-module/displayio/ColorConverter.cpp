/*
 * Turns a pixel value in a configured input encoding into a pixel of the requested colour space,
 * by way of RGB888. The Python-facing convert wraps the general routine with the converter's own
 * 16-bit output record. The general routine tests transparency first, then a one-entry cache, and
 * only then does the full conversion. While dither is on, the cache is neither read nor written.
 */
#include "shared-module/displayio/ColorConverter.h"

#include "py/runtime.h"

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = {};
    self->output_colorspace.depth = 16;
    self->transparent_color = NO_TRANSPARENT_COLOR;
    // Null marks the cache as empty. The other cached fields need no initial value, because the
    // pointer comparison fails before they are looked at.
    self->cached_colorspace = nullptr;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color) {
    displayio_input_pixel_t input = {color, 0, 0, 0, 0, 0};
    // The preset 0 is what a transparent colour returns, since its conversion leaves output.pixel
    // alone.
    displayio_output_pixel_t output = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &input, &output);
    return output.pixel;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color) {
    if (self->transparent_color != NO_TRANSPARENT_COLOR) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    self->transparent_color = color;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t color) {
    self->transparent_color = NO_TRANSPARENT_COLOR;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    // This comes before the cache lookup, so a colour made transparent after it was cached still
    // comes out as not opaque.
    if (pixel == self->transparent_color) {
        output->opaque = false;
        return;
    }
    // The grayscale fields are part of the key: e-paper passes change them
    // on the same format record.
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel &&
        self->cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        self->cached_colorspace_grayscale == colorspace->grayscale) {
        // opaque is not written on a hit, so the caller must have set it to true beforehand.
        output->pixel = self->cached_output_color;
        return;
    }
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = displayio_colorspace_to_rgb888(displayio_colorspace_t(self->input_colorspace), pixel);
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // The entry holds only a colour, so a result that is not opaque is kept out: a later hit could
    // not report it.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
        self->cached_colorspace_grayscale = colorspace->grayscale;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output->pixel;
    }
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self) {
    return false;
}

void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self) {}
