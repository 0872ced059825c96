// The GIF writer (see GifWriter.h).
#include "shared-module/gifio/GifWriter.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"

namespace {

// 4 x 4 ordered-dither thresholds, indexed [(x % 4) * 4 + y % 4].
const uint8_t rb_bayer[16] = {0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21};
// Half the range of rb_bayer: green keeps 3 bits, so its levels lie 32 apart in 8 bits, while red
// and blue keep 2 bits with levels 64 apart. Each threshold stays below one such step.
const uint8_t g_bayer[16] = {0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10};

// After a clear code, 126 literals add at most 125 entries to a decoder's table, 130 to 254, so
// the next code still fits 8 bits. With its clear code a run makes a sub-block of 127 bytes,
// within the 255 a length byte can give.
constexpr size_t RUN_MAX = 126;     // literal codes between two clear codes
constexpr uint8_t CLEAR_CODE = 0x80;
constexpr uint8_t MIN_CODE_SIZE = 7;
constexpr size_t COLOURS = 128;
// Bytes a file header takes: signature and screen (13), the colour table,
// the loop extension (19).
constexpr size_t HEADER_BYTES = 13 + 3 * COLOURS + 19;
// A frame besides its runs: graphic control (8), descriptor and code size
// (11), end code and terminator (3).
constexpr size_t FRAME_OVERHEAD = 22;

// Does not look at size: the constructor makes the buffer large enough for the header or one whole
// frame, and flush_data resets cur between them.
void put(gifio_gifwriter_t *self, uint8_t b) {
    self->data[self->cur++] = b;
}

// GIF words are little-endian: 320 (0x0140) goes out as 0x40, 0x01.
void put_u16(gifio_gifwriter_t *self, unsigned v) {
    put(self, uint8_t(v & 0xFF));
    put(self, uint8_t(v >> 8));
}

void put_bytes(gifio_gifwriter_t *self, const char *bytes, size_t len) {
    memcpy(self->data + self->cur, bytes, len);
    self->cur += len;
}

// The buffer goes out in one transfer; the first error is kept.
void flush_data(gifio_gifwriter_t *self) {
    int errcode = 0;
    qv_stream_rw(self->file, self->data, self->cur, &errcode, QV_STREAM_RW_WRITE);
    if (errcode != 0 && self->error == 0) {
        self->error = errcode;
    }
    self->cur = 0;
}

// The error stays in self, so after one failure each later call raises it again, even when its own
// write succeeds.
void flush_and_check(gifio_gifwriter_t *self) {
    flush_data(self);
    if (self->error != 0) {
        qv_raise_OSError(self->error);
    }
}

void put_colour_table(gifio_gifwriter_t *self) {
    // The file's table is in red, green, blue order, so for the BGR spaces the outer fields trade
    // places here and pixel_index can split both layouts alike.
    bool bgr = self->colorspace == DISPLAYIO_COLORSPACE_BGR565 ||
               self->colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (unsigned i = 0; i < COLOURS; ++i) {
        if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
            // Adding half the divisor rounds to the nearest grey: index 64 gives 16383.5 / 127,
            // stored as 129.
            uint8_t grey = uint8_t((255 * i + 63.5) / 127);
            put(self, grey);
            put(self, grey);
            put(self, grey);
            continue;
        }
        // Index bits 6-5: the top field of a pixel, 4-2 green, 1-0 the bottom field.
        uint8_t top = uint8_t((255 * (i >> 5) + 1.5) / 3);
        uint8_t green = uint8_t((255 * ((i >> 2) & 7) + 3.5) / 7);
        uint8_t bottom = uint8_t((255 * (i & 3) + 1.5) / 3);
        put(self, bgr ? bottom : top);
        put(self, green);
        put(self, bgr ? top : bottom);
    }
}

uint8_t dithered_index(unsigned p, unsigned x, unsigned y) {
    // The threshold is added and the channel clamped, so that black and
    // white both stay exact.
    unsigned r8 = ((p >> 8) & 0xF8) + rb_bayer[(x % 4) * 4 + y % 4];
    unsigned g8 = ((p >> 3) & 0xFC) + g_bayer[(x % 4) * 4 + (y + 2) % 4];
    unsigned b8 = ((p << 3) & 0xFF) + rb_bayer[((x + 2) % 4) * 4 + y % 4];
    r8 = r8 > 255 ? 255 : r8;
    g8 = g8 > 255 ? 255 : g8;
    b8 = b8 > 255 ? 255 : b8;
    // The top 2, 3 and 2 bits move to index bits 6-5, 4-2 and 1-0: channels 255, 128 and 64 give
    // 0x60 | 0x10 | 0x01 = 0x71.
    return uint8_t(((r8 >> 1) & 0x60) | ((g8 >> 3) & 0x1C) | (b8 >> 6));
}

uint8_t pixel_index(const gifio_gifwriter_t *self, const uint8_t *row, unsigned x, unsigned y) {
    if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
        return row[x] >> 1;
    }
    uint16_t p;
    // Copied because a byte pointer need not be aligned for a 16-bit load. The swap has to come
    // before the fields are split, as the shifts expect native order.
    memcpy(&p, row + 2 * x, sizeof(p));
    if (self->byteswap) {
        p = uint16_t(__builtin_bswap16(p));
    }
    if (self->dither) {
        return dithered_index(p, x, y);
    }
    // Without dithering the low bits of each field are dropped: 0xFFFF gives 0x60 | 0x1C | 0x03 =
    // 127, the last table entry.
    return uint8_t(((p >> 14) << 5) | ((p >> 6) & 0x1C) | ((p >> 3) & 0x03));
}

bool writable_space(displayio_colorspace_t colorspace) {
    static const displayio_colorspace_t spaces[] = {DISPLAYIO_COLORSPACE_RGB565, DISPLAYIO_COLORSPACE_RGB565_SWAPPED,
                                                    DISPLAYIO_COLORSPACE_BGR565, DISPLAYIO_COLORSPACE_BGR565_SWAPPED,
                                                    DISPLAYIO_COLORSPACE_L8};
    for (displayio_colorspace_t space : spaces) {
        if (space == colorspace) {
            return true;
        }
    }
    return false;
}

} // namespace

void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, qv_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither,
                                             bool own_file) {
    // Asks for ioctl as well as write, because deinit closes or flushes through it.
    self->file_proto = qv_get_stream_raise(file, QV_STREAM_NEEDS_WRITE | QV_STREAM_NEEDS_IOCTL);
    if (self->file_proto->is_text) {
        qv_raise_TypeError(QV_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    self->file = file;
    self->colorspace = colorspace;
    self->width = width;
    self->height = height;
    self->error = 0;
    self->own_file = own_file;
    self->byteswap = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                     colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    self->dither = dither;
    // A whole frame is built in the buffer before it is written.
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Runs are rounded up and each is counted as full, so this is an upper bound: 160 x 120 is
    // 19200 pixels, 153 runs of 128 bytes plus 22, or 19606. A tiny frame gets the header's size
    // instead, since the header uses the same buffer.
    uint64_t frame = (pixels + RUN_MAX - 1) / RUN_MAX * (RUN_MAX + 2) + FRAME_OVERHEAD;
    uint64_t size = frame > HEADER_BYTES ? frame : HEADER_BYTES;
    if (size > SIZE_MAX / 2) {
        qv_raise_msg(&qv_type_MemoryError, QV_ERROR_TEXT("GIF frame too large"));
    }
    self->size = size_t(size);
    self->data = (uint8_t *)m_malloc_without_collect(self->size);
    self->cur = 0;

    put_bytes(self, "GIF89a", 6);
    put_u16(self, unsigned(width));
    put_u16(self, unsigned(height));
    put(self, 0xF6); // a global table of 128 entries, 8-bit colour resolution
    put(self, 0);    // background index
    put(self, 0);    // aspect
    // Nothing has been flushed yet, so a refused colour space leaves no partial header in the
    // stream.
    if (!writable_space(colorspace)) {
        qv_raise_TypeError(QV_ERROR_TEXT("unsupported colorspace for GifWriter"));
    }
    put_colour_table(self);
    if (loop) {
        put(self, 0x21);
        put(self, 0xFF);
        put(self, 0x0B);
        put_bytes(self, "NETSCAPE2.0", 11);
        put(self, 0x03);
        put(self, 0x01);
        put_u16(self, 0); // for ever
        put(self, 0x00);
    }
    flush_and_check(self);
}

bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self) {
    return self->file == QV_OBJ_NULL;
}

void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    if (shared_module_gifio_gifwriter_deinited(self)) {
        return;
    }
    put(self, 0x3B);
    // Not flush_and_check: a raise here would skip the close and the free below. The error is
    // raised at the end instead.
    flush_data(self);
    int errcode = 0;
    qv_uint_t result =
        self->file_proto->ioctl(self->file, self->own_file ? QV_STREAM_OP_CLOSE : QV_STREAM_OP_FLUSH, 0, &errcode);
    if (result == QV_STREAM_ERROR && self->error == 0) {
        self->error = errcode;
    }
    // Cleared before the raise, so a second call returns at once. An error kept from an earlier
    // frame is raised here too.
    self->file = QV_OBJ_NULL;
    m_free(self->data);
    self->data = nullptr;
    if (self->error != 0) {
        qv_raise_OSError(self->error);
    }
}

void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, size_t stride,
                                             uint16_t delay) {
    // A zero delay leaves out the graphic control block; the buffer size counts its 8 bytes either
    // way.
    if (delay != 0) {
        put(self, 0x21);
        put(self, 0xF9);
        put(self, 0x04);
        put(self, 0x04); // leave in place, no transparency
        put_u16(self, delay);
        put(self, 0x00);
        put(self, 0x00);
    }
    put(self, 0x2C);
    put_u16(self, 0);
    put_u16(self, 0);
    put_u16(self, unsigned(self->width));
    put_u16(self, unsigned(self->height));
    put(self, 0x00); // no local table, not interlaced
    put(self, MIN_CODE_SIZE);
    size_t run = 0;
    size_t run_start = 0;
    for (unsigned y = 0; y < unsigned(self->height); ++y) {
        const uint8_t *row = pixels + y * stride;
        for (unsigned x = 0; x < unsigned(self->width); ++x) {
            // Opens a sub-block. Its length byte is a placeholder, filled in through run_start
            // once the run's length is known.
            if (run == 0) {
                run_start = self->cur;
                put(self, 0);
                put(self, CLEAR_CODE);
            }
            put(self, pixel_index(self, row, x, y));
            if (++run == RUN_MAX) {
                self->data[run_start] = uint8_t(run + 1);
                run = 0;
            }
        }
    }
    // Closes a partial last run: 200 pixels leave 74, so the length is 75 with the clear code. 252
    // pixels end on a full run and need nothing here.
    if (run != 0) {
        self->data[run_start] = uint8_t(run + 1);
    }
    // The end code has a one-byte sub-block of its own, so it fits the same way after a full or a
    // partial run; the zero byte then ends the image data.
    put(self, 0x01);
    put(self, 0x81); // the end code
    put(self, 0x00);
    flush_and_check(self);
}
