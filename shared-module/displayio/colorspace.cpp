// Colour conversion. The dither noise, the hue scale (40 units per sixth of
// the circle) and the accent-colour rules are this system's own, so their
// results are fixed by checked-in tables in the tests.
#include "shared-module/displayio/colorspace.h"

#include <algorithm>

namespace {

// Hashes an integer to a repeatable value. The unsigned arithmetic wraps modulo 2^32 by
// definition, and the mask keeps 31 bits, so dividing by 2^31 scales the result to the range of a
// byte.
uint32_t noise1(uint32_t n) {
    n ^= n >> 13;
    uint32_t v = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7FFFFFFFu;
    return uint32_t(float(v) / 2147483648.0f * 255.0f);
}

// A hue is near a target when it lies within 10 units of it, around the circle.
bool hue_near(uint8_t hue, uint8_t target) {
    int16_t d = int16_t(target - hue);
    return (d >= -10 && d <= 10) || d <= -220 || d >= 220;
}

uint32_t six_colour(uint8_t luma, uint8_t chroma, uint8_t hue) {
    // Weakly coloured pixels become 0 or 1 by luma alone, split at 128.
    if (chroma < 64) {
        return (luma >> 7) & 1;
    }
    // The band for 3 lies on both sides of hue 0, so it needs two tests: below 10 here and from
    // 212 up at the end. Between them, 10..62 gives 2, 63..126 gives 6 and 127..211 gives 5.
    if (hue < 10) {
        return 3;
    }
    if (hue < 63) {
        return 2;
    }
    if (hue < 127) {
        return 6;
    }
    if (hue < 212) {
        return 5;
    }
    return 3;
}

uint32_t seven_colour(uint8_t luma, uint8_t chroma, uint8_t hue) {
    if (chroma < 64) {
        return (luma >> 7) & 1;
    }
    if (hue < 10) {
        return 4;
    }
    // This band has no counterpart in six_colour: 10..30 gives 6, which leaves 31..62 for 5. The
    // codes of the two functions differ too, so they are not interchangeable.
    if (hue <= 30) {
        return 6;
    }
    if (hue < 63) {
        return 5;
    }
    if (hue < 127) {
        return 2;
    }
    if (hue < 212) {
        return 3;
    }
    return 4;
}

// 5 bits widened to 8 by repeating the top bits in the low ones.
uint32_t widen5(uint32_t v) {
    // The mask lets callers pass a value with higher fields still attached. 31 widens to 255 and
    // 16 to 132.
    v &= 0x1F;
    return (v << 3) | (v >> 2);
}

} // namespace

uint8_t displayio_dither_noise(uint32_t x, uint32_t y) {
    return uint8_t(noise1(x + y * 0xFFFFu));
}

uint16_t displayio_rgb888_to_rgb565(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xFF, g = (rgb888 >> 8) & 0xFF, b = rgb888 & 0xFF;
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// BT.709 weights out of 255.
uint8_t displayio_colorconverter_compute_luma(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xFF, g = (rgb888 >> 8) & 0xFF, b = rgb888 & 0xFF;
    // The weights add up to 255, so white yields exactly 255 and the cast loses nothing.
    return uint8_t((r * 54 + g * 182 + b * 19) / 255);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t rgb888) {
    uint8_t r = uint8_t(rgb888 >> 16), g = uint8_t(rgb888 >> 8), b = uint8_t(rgb888);
    return uint8_t(std::max({r, g, b}) - std::min({r, g, b}));
}

uint8_t displayio_colorconverter_compute_hue(uint32_t rgb888) {
    int32_t r = (rgb888 >> 16) & 0xFF, g = (rgb888 >> 8) & 0xFF, b = rgb888 & 0xFF;
    int32_t max = std::max({r, g, b}), c = max - std::min({r, g, b});
    // Greys would divide by zero below. They share hue 0 with pure red, so callers must look at
    // chroma before using the hue.
    if (c == 0) {
        return 0;
    }
    int32_t hue;
    if (max == r) {
        // Each sector is centred on its strongest channel: red at 0, green at 80, blue at 160.
        // Magenta, 0xFF00FF, gives -40 here, which the correction below turns into 200.
        hue = ((g - b) * 40 / c) % 240;
    } else if (max == g) {
        hue = ((b - r) + 2 * c) * 40 / c;
    } else {
        hue = ((r - g) + 4 * c) * 40 / c;
    }
    if (hue < 0) {
        hue += 240;
    }
    return uint8_t(hue);
}

uint32_t displayio_colorspace_to_rgb888(displayio_colorspace_t colorspace, uint32_t p) {
    switch (colorspace) {
    case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
    case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
    case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
    case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
        // Byte order is undone first, so each swapped format can share the unpacking of its plain
        // one.
        p = ((p & 0xFF) << 8) | ((p >> 8) & 0xFF);
        break;
    default:
        break;
    }
    uint32_t r, g, b;
    switch (colorspace) {
    case DISPLAYIO_COLORSPACE_RGB565:
    case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        // The 565 formats leave the low bits zero, unlike widen5: 0xFFFF becomes 0xF8FCF8, while
        // white in a 555 format becomes 0xFFFFFF.
        r = ((p >> 11) & 0x1F) << 3;
        g = ((p >> 5) & 0x3F) << 2;
        b = (p & 0x1F) << 3;
        break;
    case DISPLAYIO_COLORSPACE_BGR565:
    case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        r = (p & 0x1F) << 3;
        g = ((p >> 5) & 0x3F) << 2;
        b = ((p >> 11) & 0x1F) << 3;
        break;
    case DISPLAYIO_COLORSPACE_RGB555:
    case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        r = widen5(p >> 10);
        g = widen5(p >> 5);
        b = widen5(p);
        break;
    case DISPLAYIO_COLORSPACE_BGR555:
    case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
        r = widen5(p);
        g = widen5(p >> 5);
        b = widen5(p >> 10);
        break;
    case DISPLAYIO_COLORSPACE_L8:
        r = g = b = p & 0xFF;
        break;
    default: // RGB888 passes unchanged
        return p;
    }
    return (r << 16) | (g << 8) | b;
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    uint8_t depth = colorspace->depth;
    if (dither) {
        uint32_t nr = displayio_dither_noise(input->tile_x, input->tile_y);
        uint32_t ng = displayio_dither_noise(input->tile_x + 33u, input->tile_y);
        uint32_t nb = displayio_dither_noise(input->tile_x, input->tile_y + 33u);
        uint32_t mr, mg, mb;
        if (depth == 16) {
            // The masks limit the noise to bits the output drops: three, two and three for 565,
            // and 0xFF >> depth below 8 bits, which is 15 at depth 4. At 8, 24 and 32 bits no
            // noise is added.
            mr = 7, mg = 3, mb = 7;
        } else {
            mr = mg = mb = depth < 8 ? (0xFFu >> depth) : 0;
        }
        // Clamping keeps a bright channel from carrying into its neighbour when the three are
        // packed again.
        uint32_t r = std::min<uint32_t>(((pixel >> 16) & 0xFF) + (nr & mr), 255u);
        uint32_t g = std::min<uint32_t>(((pixel >> 8) & 0xFF) + (ng & mg), 255u);
        uint32_t b = std::min<uint32_t>((pixel & 0xFF) + (nb & mb), 255u);
        pixel = (r << 16) | (g << 8) | b;
    }
    if (depth == 16) {
        uint16_t packed = displayio_rgb888_to_rgb565(pixel);
        if (colorspace->reverse_bytes_in_word) {
            packed = uint16_t((packed >> 8) | (packed << 8));
        }
        output->pixel = packed;
        return;
    }
    uint8_t luma = displayio_colorconverter_compute_luma(pixel);
    uint8_t chroma = displayio_colorconverter_compute_chroma(pixel);
    uint8_t hue = displayio_colorconverter_compute_hue(pixel);
    if (colorspace->tricolor || colorspace->fourcolor) {
        uint32_t out = depth <= 8 ? uint32_t(luma >> (8 - depth)) : luma;
        if (colorspace->tricolor) {
            // The chroma test is needed because greys report hue 0 and would match a red accent.
            bool accent = chroma > 16 && hue_near(hue, colorspace->tricolor_hue);
            if (accent) {
                // The grayscale flag picks between two outputs: when set, the luma with accent
                // pixels forced to 0; when clear, a mask holding 1 for accent pixels and 0
                // elsewhere.
                out = colorspace->grayscale ? 0 : 1;
            } else if (!colorspace->grayscale) {
                out = 0;
            }
        } else {
            // Dropping one bit leaves 2 and 3 for the accents: at depth 2, luma 200 becomes 3 and
            // then 1. If both hues match, fourcolor_hue wins.
            out >>= 1;
            if (chroma > 16) {
                if (hue_near(hue, colorspace->tricolor_hue)) {
                    out = 2;
                }
                if (hue_near(hue, colorspace->fourcolor_hue)) {
                    out = 3;
                }
            }
        }
        output->pixel = out;
        return;
    }
    if (colorspace->grayscale) {
        if (depth <= 8) {
            // The mask cuts off luma bits above the chosen ones: at depth 1 with grayscale_bit 6,
            // luma 0xC0 is 3 after the shift and 1 after the mask.
            output->pixel = uint32_t(luma >> colorspace->grayscale_bit) & ((1u << depth) - 1);
        } else if (depth == 24 || depth == 32) {
            output->pixel = pixel;
        } else {
            output->opaque = false;
        }
        return;
    }
    if (depth == 4) {
        if (colorspace->sixcolor) {
            output->pixel = six_colour(luma, chroma, hue);
        } else if (colorspace->sevencolor) {
            output->pixel = seven_colour(luma, chroma, hue);
        } else {
            // The top bits of red, green and blue land in bits 3, 2 and 1, and bit 0 stays 0:
            // 0xFF00FF becomes 10.
            output->pixel = ((pixel >> 23) & 1) << 3 | ((pixel >> 15) & 1) << 2 | ((pixel >> 7) & 1) << 1;
        }
    } else if (depth == 8) {
        uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        // Three bits of red, three of green and two of blue: 0xFF8040 becomes 0xF1.
        output->pixel = (r >> 5) << 5 | (g >> 5) << 2 | (b >> 6);
    } else if (depth == 24 || depth == 32) {
        output->pixel = pixel;
    } else {
        output->opaque = false;
    }
}
