// Pixel formats: the display's output format, the per-pixel records every
// renderer passes to a shader, the input colour spaces of a ColorConverter
// and the one conversion from RGB888 to whatever a display takes.
#pragma once

#include <cstdint>

// Filled in by the display from its parameters; shaders cache conversions
// keyed by the address of this record and its grayscale fields.
struct _displayio_colorspace_t {
    uint8_t depth;          // bits per output pixel: 1, 2, 4, 8, 16, 24 or 32
    uint8_t bytes_per_cell; // below 8 bits: bytes in one addressable cell on the packed axis
    uint8_t tricolor_hue;   // 0..239: the accent colour of a three-colour panel
    uint8_t fourcolor_hue;  // the second accent colour of a four-colour panel
    uint8_t grayscale_bit;  // right shift of the 8-bit luma for grayscale output
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row; // below 8 bits: a byte holds pixels of one row (else of one column)
    bool reverse_pixels_in_byte;   // below 8 bits: the first pixel in the most significant bits
    bool reverse_bytes_in_word;    // 16-bit output byte-swapped
    bool dither;                   // unused: shaders carry their own dither flag
};

struct displayio_input_pixel_t {
    uint32_t pixel; // a bitmap value or an RGB888 colour
    uint16_t x;     // position in the layer
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x; // position in the source bitmap: seeds the dither noise
    uint16_t tile_y;
};

struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque; // false leaves whatever lies below
};

enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};

// RGB888 to the display's format, with the dither noise added when dither
// is set. Sets output->pixel, and output->opaque false for a format that
// has no conversion (otherwise it is left as the caller set it).
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
// A colour given in colorspace, as RGB888.
uint32_t displayio_colorspace_to_rgb888(displayio_colorspace_t colorspace, uint32_t pixel);

// Building blocks the converters and the bitmap tools share.
uint16_t displayio_rgb888_to_rgb565(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_luma(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t rgb888);
// 0..254, the same for the same position on every run.
uint8_t displayio_dither_noise(uint32_t x, uint32_t y);
