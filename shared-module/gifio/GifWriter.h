// gifio.GifWriter: animated GIFs from frames of 16-bit or 8-bit pixels.
//
// Every file has one fixed global table of 128 colours (a 2-3-2 split of
// the 565 spaces, or 128 greys for L8) and stores the pixels without
// compression: with 7-bit indices the LZW codes are 8 bits wide, and a clear
// code before every 126 literal codes keeps them so. That needs no code
// tables and makes the size exact: one byte per pixel plus two per 126.
// Everything goes into one buffer, which reaches the stream in one write at
// the end of the header, of each frame and at the close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/colorspace.h"

struct gifio_gifwriter_t {
    qv_obj_base_t base;
    qv_obj_t file; // QV_OBJ_NULL once closed
    const qv_stream_p_t *file_proto;
    displayio_colorspace_t colorspace;
    int width;
    int height;
    int error; // the first stream error seen, 0 for none
    uint8_t *data; // the encoding buffer (never scanned)
    size_t cur;
    size_t size;
    bool own_file; // opened from a path: closed with the writer
    bool byteswap; // the _SWAPPED colour spaces
    bool dither;
};

extern const qv_obj_type_t gifio_gifwriter_type;

// Writes the file header; TypeError for a colour space other than RGB565,
// BGR565 (either byte order) or L8, OSError for a stream error.
void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, qv_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither,
                                             bool own_file);
bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
// Appends the trailer and closes (own file) or flushes the stream, once.
void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
// One frame of width * height pixels, each row stride bytes after the one
// before (pixels 1 byte for L8, else 2); delay in hundredths of a second.
void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, size_t stride,
                                             uint16_t delay);
