// jpegio.JpegDecoder: baseline JPEG from a stream or a buffer into a 16-bit
// bitmap, reduced by 1, 2, 4 or 8, clipped, with colour keys.
//
// A thin layer over the installed libjpeg-turbo (TW_LIBRARY_JPEG, the
// simulated board and quorrel only). The library reports errors by a jump
// out of its own frames, which lands in this layer: nothing Python-facing
// runs while a library frame is live, so a stream's own exception or OSError
// is kept, the library is unwound and released, and then it is raised.
// Only baseline (sequential, Huffman, 8-bit, greyscale or colour) images are
// accepted; the others get the unsupported-JPEG RuntimeError.
#pragma once

#include "py/obj.h"

#if TW_LIBRARY_JPEG

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

#include "shared-module/displayio/Bitmap.h"

struct jpegio_jpegdecoder_t;

struct jpegio_error_t {
    jpeg_error_mgr pub; // first: the library's pointer to it is also ours
    jmp_buf jump;
};

struct jpegio_jpegdecoder_t {
    qv_obj_base_t base;
    jpeg_decompress_struct cinfo;
    jpegio_error_t err;
    jpeg_source_mgr src;
    bool library_live;    // cinfo holds the library's memory
    qv_obj_t data_obj;    // the open source: a stream or a buffer object; null when none
    bool is_stream;
    const uint8_t *buf;   // a buffer source's bytes (keeps its block alive)
    size_t buf_len;
    int result;           // why the library gave up: one of the JPEGIO_* codes
    qv_obj_t pending;     // an exception a stream read raised, or null
    int read_errno;       // a stream read's error number, or 0
    uint8_t stream_buf[512];
};

// The failures the layer reports.
enum : int {
    JPEGIO_INPUT_ERROR = 2,
    JPEGIO_FORMAT_ERROR = 6,
    JPEGIO_UNSUPPORTED_FORMAT = 7,
    JPEGIO_UNSUPPORTED_STANDARD = 8,
};

struct jpegio_decode_args_t {
    displayio_bitmap_t *bitmap;
    int scale; // 0..3: reduced by 2^scale
    int x, y;  // where the clip rectangle's corner lands
    int x1, y1, x2, y2; // the part of the (reduced) image that is copied
    bool skip_source;
    uint32_t skip_source_index;
    bool skip_dest;
    uint32_t skip_dest_index;
};

extern const qv_obj_type_t jpegio_jpegdecoder_type;

void shared_module_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_t *self);
// Opens a stream (is_stream) or buffer source and reads the headers; raises
// and releases the source on failure.
void shared_module_jpegio_jpegdecoder_open(jpegio_jpegdecoder_t *self, qv_obj_t source, bool is_stream,
                                           int *width, int *height);
void shared_module_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_t *self, const jpegio_decode_args_t *args);
// Frees the library's memory and drops the source (also the finaliser).
void shared_module_jpegio_jpegdecoder_release(jpegio_jpegdecoder_t *self);

#endif
