/*
 * Maps bitmap values to display pixel values through a table of RGB colours, each entry carrying
 * its own transparency flag and its last converted result. Changes to colour or transparency set
 * needs_refresh, which tile grids read to decide on a redraw and clear once drawing is done. The
 * setters and getters index the table without a range check, so callers pass an index below
 * color_count; only displayio_palette_get_color accepts any value, because it comes from bitmap
 * data.
 */
#include "shared-module/displayio/Palette.h"

#include <cstring>

#include "py/runtime.h"

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither) {
    size_t bytes = qv_mul_size_checked(sizeof(_displayio_color_t), color_count);
    self->colors = static_cast<_displayio_color_t *>(m_malloc_without_collect(bytes));
    // Zeroed entries start black, opaque and with a null cache key, so the first lookup converts.
    memset(self->colors, 0, bytes);
    self->color_count = color_count;
    self->dither = dither;
    self->needs_refresh = false;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) {
    return self->color_count;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t rgb888) {
    _displayio_color_t &entry = self->colors[index];
    if (entry.rgb888 == rgb888) {
        return;
    }
    entry.rgb888 = rgb888;
    // The cached pixel was made from the old colour; a null key makes the next lookup convert
    // again.
    entry.cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].rgb888;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = true;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = false;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].transparent;
}

void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) {
    self->dither = dither;
}

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) {
    return self->dither;
}

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    if (index >= self->color_count || self->colors[index].transparent) {
        output->opaque = false;
        return;
    }
    _displayio_color_t &entry = self->colors[index];
    // A hit leaves output->opaque as the caller set it, so callers preset it to true. Dithered
    // results bypass the cache, since they can differ by position for one colour.
    if (!self->dither && entry.cached_colorspace == colorspace &&
        entry.cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        entry.cached_colorspace_grayscale == colorspace->grayscale) {
        output->pixel = entry.cached_color;
        return;
    }
    // The copy keeps the pixel's position for the converter while its value changes from index to
    // colour.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = entry.rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    if (!self->dither && output->opaque) {
        entry.cached_colorspace = colorspace;
        entry.cached_color = output->pixel;
        entry.cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
        entry.cached_colorspace_grayscale = colorspace->grayscale;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) {
    return self->needs_refresh;
}

void displayio_palette_finish_refresh(displayio_palette_t *self) {
    self->needs_refresh = false;
}
