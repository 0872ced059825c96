/*
 * Reads a BMP's headers once, then fetches pixels from the stream one at a time. Construction
 * checks the headers, works out the row stride and builds the pixel shader: a palette for up to 8
 * bits per pixel, a colour converter above that. The pixel getter finds a pixel's bytes from those
 * stored values and returns what the shader takes as input. Both move the stream's position, so
 * other users of the same file cannot rely on it.
 */
#include "shared-module/displayio/OnDiskBitmap.h"

#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

constexpr int EIO_ = 5;
constexpr uint32_t MAX_SIDE = 32767; // what the scene graph's 16-bit coordinates hold

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Bytes read at offset, or -1 when the stream fails.
int32_t read_at(qv_obj_t file, uint32_t offset, void *buf, uint32_t len) {
    int err = 0;
    if (qv_stream_seek(file, offset, 0, &err) < 0) {
        return -1;
    }
    qv_uint_t got = qv_stream_rw(file, buf, len, &err, QV_STREAM_RW_READ);
    // A short read is not a failure here: the count comes back, and callers compare it with what
    // they asked for.
    return err != 0 ? -1 : int32_t(got);
}

[[noreturn]] void invalid_file() {
    qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_file);
}

// Exactly len bytes at offset, or OSError / the invalid-file ValueError.
void read_exactly(qv_obj_t file, uint32_t offset, void *buf, uint32_t len) {
    int32_t got = read_at(file, offset, buf, len);
    if (got < 0) {
        qv_raise_OSError(EIO_);
    }
    if (uint32_t(got) != len) {
        invalid_file();
    }
}

} // namespace

void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, qv_obj_t file) {
    // Room for the file header and the largest DIB header this reader takes.
    uint8_t h[14 + 124];
    self->file = file;
    // 26 bytes reach from the signature to the end of the height field at 22, which is enough to
    // check header_size before it serves as a length.
    int32_t got = read_at(file, 0, h, 26);
    if (got < 0) {
        qv_raise_OSError(EIO_);
    }
    if (got < 26 || h[0] != 'B' || h[1] != 'M') {
        invalid_file();
    }
    uint32_t header_size = le32(h + 14);
    if (header_size == 12) {
        // The OS/2 layout keeps its fields elsewhere; nothing reads them.
        invalid_file();
    }
    if (header_size != 40 && header_size != 108 && header_size != 124) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Only Windows format, uncompressed BMP supported: given header size is %d"),
                                 int(header_size));
    }
    // header_size is one of three values by now, so the read ends at 14 + header_size, at most
    // 138, the size of h. For 40 it takes 28 bytes, 26 to 53.
    read_exactly(file, 26, h + 26, header_size - 12);
    uint32_t compression = le32(h + 30);
    if (compression != 0 && compression != 3) {
        qv_raise_ValueError(QV_ERROR_TEXT("Compressed BMP not supported"));
    }
    self->bitfield_compressed = compression == 3;
    uint32_t bits = le16(h + 28);
    uint32_t data_offset = le32(h + 10), width = le32(h + 18), height = le32(h + 22);
    // The height is read as unsigned, so a negative one, which BMP uses for top-down rows, is far
    // above MAX_SIDE and is refused: -1 reads as 4294967295.
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        width > MAX_SIDE || height > MAX_SIDE) {
        invalid_file();
    }
    self->bits_per_pixel = uint8_t(bits);
    self->data_offset = data_offset;
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    self->pixel_shader = qv_const_none;
    self->r_bitmask = self->g_bitmask = self->b_bitmask = 0;
    if (bits == 16) {
        if (header_size >= 56 || self->bitfield_compressed) {
            if (header_size < 56) {
                // A 40-byte header keeps its bit-field masks right after it.
                read_exactly(file, 54, h + 54, 12);
            }
            self->r_bitmask = le32(h + 54);
            self->g_bitmask = le32(h + 58);
            self->b_bitmask = le32(h + 62);
        } else {
            // Without masks, a 16-bit pixel has 5 bits per channel and an unused top bit.
            self->r_bitmask = 0x7C00;
            self->g_bitmask = 0x3E0;
            self->b_bitmask = 0x1F;
        }
    }
    if (bits <= 8) {
        uint32_t colors = le32(h + 46);
        uint32_t most = 1u << bits;
        // A count of 0 means the full palette. The cap also keeps colors * 4 within entries: 8
        // bits allow 256 colours, or 1024 bytes.
        if (colors == 0 || colors > most) {
            colors = most;
        }
        auto *palette = qv_obj_malloc(displayio_palette_t, &displayio_palette_type);
        if (colors == 1) {
            common_hal_displayio_palette_construct(palette, 2, false);
            common_hal_displayio_palette_set_color(palette, 0, 0x000000);
            common_hal_displayio_palette_set_color(palette, 1, 0xFFFFFF);
        } else {
            common_hal_displayio_palette_construct(palette, colors, false);
            uint8_t entries[256 * 4];
            int32_t n = read_at(file, 14 + header_size, entries, colors * 4);
            if (n < 0) {
                qv_raise_OSError(EIO_);
            }
            if (uint32_t(n) != colors * 4) {
                qv_raise_ValueError(QV_ERROR_TEXT("Unable to read color palette data"));
            }
            for (uint32_t i = 0; i < colors; i++) {
                // An entry is stored as blue, green, red and a reserved byte, so the little-endian
                // value cut to 24 bits is already 0xRRGGBB.
                common_hal_displayio_palette_set_color(palette, i, le32(entries + 4 * i) & 0xFFFFFF);
            }
        }
        self->pixel_shader = QV_OBJ_FROM_PTR(palette);
        // Rows are padded to whole 4-byte units: 10 pixels at 1 bit give (10 + 31) / 32 * 4 = 4
        // bytes.
        self->stride = (bits * width + 31) / 32 * 4;
    } else {
        auto *converter = qv_obj_malloc(displayio_colorconverter_t, &displayio_colorconverter_type);
        // The input is RGB888 even for 16-bit files, because the pixel getter widens those itself.
        common_hal_displayio_colorconverter_construct(converter, false, DISPLAYIO_COLORSPACE_RGB888);
        self->pixel_shader = QV_OBJ_FROM_PTR(converter);
        // 5 pixels at 24 bits take 15 bytes, padded to 16.
        self->stride = (width * (bits / 8) + 3) / 4 * 4;
    }
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    uint32_t bits = self->bits_per_pixel;
    // With the bottom row first in the file, y 0 lies height - 1 strides past data_offset.
    uint32_t offset = self->data_offset + self->stride * uint32_t(self->height - 1 - y);
    uint32_t per_byte = bits < 8 ? 8 / bits : 1;
    offset += bits < 8 ? uint32_t(x) / per_byte : uint32_t(x) * (bits / 8);
    uint8_t raw[4] = {0, 0, 0, 0};
    uint32_t len = bits <= 8 ? 1 : bits / 8;
    // A refresh reads pixels outside any handler: a stream that raises (a
    // closed file) gives 0 here instead.
    nlr_buf_t nlr;
    // nlr_push gives 0 when first called and nonzero when an exception lands here. No return may
    // come between it and nlr_pop, or the handler would stay registered after its stack frame is
    // gone.
    if (nlr_push(&nlr) != 0) {
        return 0;
    }
    int32_t got = read_at(self->file, offset, raw, len);
    nlr_pop();
    if (got != int32_t(len)) {
        return 0;
    }
    uint32_t p = le32(raw);
    if (bits <= 8) {
        // The leftmost pixel sits in the highest bits. At 4 bits, x 5 is in byte 2 with shift 8 -
        // 4 * 2 = 0, the low half.
        return (raw[0] >> (8 - bits * ((uint32_t(x) % per_byte) + 1))) & ((1u << bits) - 1);
    }
    if (bits == 16) {
        uint32_t r5, g;
        // A green mask of 0x7E0 selects the 5-6-5 layout. g is scaled to 6 bits in both branches:
        // shifting 5-5-5 green by 4 leaves an even value up to 62.
        if (self->g_bitmask == 0x7E0) {
            r5 = (p & self->r_bitmask) >> 11;
            g = (p & 0x7FF) >> 5;
        } else {
            r5 = (p & self->r_bitmask) >> 10;
            g = (p & self->g_bitmask & 0xFFF) >> 4;
        }
        // Each channel moves to the top of its byte and the low bits stay 0, so 0xFFFF in 5-6-5
        // gives 0xF8FCF8 and 0x7FFF in 5-5-5 gives 0xF8F8F8.
        return (r5 << 19 | g << 10 | (p & self->b_bitmask & 0xFF) << 3) & 0xFFFFFF;
    }
    if (bits == 24) {
        return p & 0xFFFFFF;
    }
    return self->bitfield_compressed ? (p & 0xFFFFFF) : p;
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) {
    return self->height;
}

qv_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}
