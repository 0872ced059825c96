// The JPEG decoder over libjpeg-turbo (see JpegDecoder.h).
#include "shared-module/jpegio/JpegDecoder.h"

#if TW_LIBRARY_JPEG

#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Finds the decoder from inside a library callback. open sets client_data before it creates the
// library object, so this works even for an error raised during creation.
jpegio_jpegdecoder_t *owner(j_common_ptr cinfo) {
    return static_cast<jpegio_jpegdecoder_t *>(cinfo->client_data);
}

jpegio_jpegdecoder_t *owner(j_decompress_ptr cinfo) {
    return static_cast<jpegio_jpegdecoder_t *>(cinfo->client_data);
}

// Back to the setjmp of open or decode, out of the library's frames.
[[noreturn]] void fail(jpegio_jpegdecoder_t *self, int result) {
    // The first reason stands; a later failure does not replace it.
    if (self->result == 0) {
        self->result = result;
    }
    longjmp(self->err.jump, 1);
}

// The library requires that this handler does not return; fail meets that by jumping.
void error_exit(j_common_ptr cinfo) {
    fail(owner(cinfo), JPEGIO_FORMAT_ERROR);
}

// Warnings are about damaged data; they stop the decoding as errors do.
void emit_message(j_common_ptr cinfo, int msg_level) {
    // The library gives warnings a negative level; trace messages are zero or above and are
    // ignored.
    if (msg_level < 0) {
        fail(owner(cinfo), JPEGIO_FORMAT_ERROR);
    }
}

// Replaces the library's default, which prints to stderr.
void output_message(j_common_ptr) {
}

// Nothing to prepare: open sets the read position and count itself.
void init_source(j_decompress_ptr) {
}

void term_source(j_decompress_ptr) {
}

// The next bytes of a stream source. Whatever the stream raises is kept for
// after the library has been unwound.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
    jpegio_jpegdecoder_t *self = owner(cinfo);
    if (!self->is_stream) {
        fail(self, JPEGIO_INPUT_ERROR); // a buffer ends where it ends
    }
    qv_uint_t n = 0;
    int errcode = 0;
    nlr_buf_t nlr;
    // The read may raise. The exception is caught here because it must not unwind through the
    // library's frames; raise_failure raises it again later.
    if (nlr_push(&nlr) == 0) {
        n = qv_stream_rw(self->data_obj, self->stream_buf, sizeof(self->stream_buf), &errcode, QV_STREAM_RW_READ);
        nlr_pop();
    } else {
        self->pending = (qv_obj_t)(uintptr_t)nlr.ret_val;
    }
    if (self->pending == QV_OBJ_NULL && errcode != 0) {
        self->read_errno = errcode;
    }
    // A read of zero bytes is the end of the stream. The library asks only when it needs more, so
    // the image is cut short and decoding stops.
    if (self->pending != QV_OBJ_NULL || errcode != 0 || n == 0) {
        fail(self, JPEGIO_INPUT_ERROR);
    }
    self->src.next_input_byte = self->stream_buf;
    self->src.bytes_in_buffer = n;
    return TRUE;
}

// Skips across refills. With 100 bytes buffered, full 512-byte refills and 1200 to skip, the loop
// leaves 588 after the first refill is used up and 76 after the second; the third is then advanced
// by 76. A skip past the end fails inside fill_input_buffer.
void skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
    jpeg_source_mgr *src = cinfo->src;
    while (num_bytes > long(src->bytes_in_buffer)) {
        num_bytes -= long(src->bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    if (num_bytes > 0) {
        src->next_input_byte += num_bytes;
        src->bytes_in_buffer -= size_t(num_bytes);
    }
}

// The layer's failure, raised once the library's memory is gone.
[[noreturn]] void raise_failure(jpegio_jpegdecoder_t *self) {
    // Copied out first, because release clears pending, and released before raising, because no
    // raise below comes back.
    qv_obj_t pending = self->pending;
    int read_errno = self->read_errno;
    int result = self->result;
    shared_module_jpegio_jpegdecoder_release(self);
    // The most specific cause wins: the stream's own exception, then its error number, then the
    // layer's code.
    if (pending != QV_OBJ_NULL) {
        nlr_raise(pending);
    }
    if (read_errno != 0) {
        qv_raise_OSError(read_errno);
    }
    static const struct {
        int result;
        qv_rom_error_text_t message;
    } messages[] = {
        {JPEGIO_INPUT_ERROR, QV_ERROR_TEXT("JPEG input error: the data ends early")},
        {JPEGIO_FORMAT_ERROR, QV_ERROR_TEXT("JPEG data format error")},
        {JPEGIO_UNSUPPORTED_FORMAT, QV_ERROR_TEXT("unsupported JPEG format")},
        {JPEGIO_UNSUPPORTED_STANDARD, QV_ERROR_TEXT("unsupported JPEG standard: only baseline is decoded")},
    };
    for (const auto &row : messages) {
        if (row.result == result) {
            qv_raise_msg(&qv_type_RuntimeError, row.message);
        }
    }
    qv_raise_msg(&qv_type_RuntimeError, nullptr);
}

// Only what a small baseline decoder takes: sequential Huffman coding of
// 8-bit samples, greyscale or colour.
int check_baseline(const jpeg_decompress_struct *cinfo) {
    if (cinfo->progressive_mode || cinfo->arith_code || cinfo->data_precision != 8) {
        return JPEGIO_UNSUPPORTED_STANDARD;
    }
    // The colour space and the component count must agree, so a CMYK or RGB file is refused as an
    // unsupported format.
    bool colours_ok = (cinfo->jpeg_color_space == JCS_GRAYSCALE && cinfo->num_components == 1) ||
                      (cinfo->jpeg_color_space == JCS_YCbCr && cinfo->num_components == 3);
    return colours_ok ? 0 : JPEGIO_UNSUPPORTED_FORMAT;
}

// Copies one decoded row, clipped to x1..x2, the row's width and the bitmap's right edge. With x =
// 10 and x1 = 4, column 4 lands at 10 and column 6 at 12. The caller has already checked the row
// against the bitmap's height.
void copy_row(const jpegio_decode_args_t *a, const uint16_t *row, int image_row, int width) {
    int dest_y = a->y + image_row - a->y1;
    int end = a->x2 < width ? a->x2 : width;
    displayio_bitmap_t *bitmap = a->bitmap;
    for (int c = a->x1; c < end; ++c) {
        int dest_x = a->x + c - a->x1;
        // Columns only move right from here, so the rest of the row is outside too.
        if (dest_x >= bitmap->width) {
            break;
        }
        uint32_t value = row[c];
        // Both keys are compared as 16-bit pixel values, not palette entries. A pixel is written
        // only if neither key matches.
        if (a->skip_source && value == a->skip_source_index) {
            continue;
        }
        if (a->skip_dest &&
            common_hal_displayio_bitmap_get_pixel(bitmap, int16_t(dest_x), int16_t(dest_y)) == a->skip_dest_index) {
            continue;
        }
        displayio_bitmap_write_pixel(bitmap, int16_t(dest_x), int16_t(dest_y), value);
    }
}

} // namespace

// Lets release run before the first open: with library_live false it does not touch the
// uninitialised cinfo.
void shared_module_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_t *self) {
    self->library_live = false;
    self->data_obj = QV_OBJ_NULL;
    self->pending = QV_OBJ_NULL;
}

// Can be called again at once, since library_live is cleared with the destroy. It leaves result
// and read_errno alone; open resets those.
void shared_module_jpegio_jpegdecoder_release(jpegio_jpegdecoder_t *self) {
    if (self->library_live) {
        jpeg_destroy_decompress(&self->cinfo);
        self->library_live = false;
    }
    self->data_obj = QV_OBJ_NULL;
    self->buf = nullptr;
    self->pending = QV_OBJ_NULL;
}

void shared_module_jpegio_jpegdecoder_open(jpegio_jpegdecoder_t *self, qv_obj_t source, bool is_stream,
                                           int *width, int *height) {
    // An image left open from before is dropped first, as cinfo can serve only one.
    shared_module_jpegio_jpegdecoder_release(self);
    self->data_obj = source;
    self->is_stream = is_stream;
    self->buf = nullptr;
    self->buf_len = 0;
    if (!is_stream) {
        qv_buffer_info_t bufinfo;
        qv_get_buffer_raise(source, &bufinfo, QV_BUFFER_READ);
        self->buf = static_cast<const uint8_t *>(bufinfo.buf);
        self->buf_len = bufinfo.len;
    }
    self->result = 0;
    self->read_errno = 0;
    // Fills in the library's default handlers, so the three replacements must come after it.
    self->cinfo.err = jpeg_std_error(&self->err.pub);
    self->err.pub.error_exit = error_exit;
    self->err.pub.emit_message = emit_message;
    self->err.pub.output_message = output_message;
    self->cinfo.client_data = self;
    // Set before the first library call that can fail. fail returns here with a nonzero value.
    if (setjmp(self->err.jump)) {
        raise_failure(self);
    }
    jpeg_create_decompress(&self->cinfo); // keeps err and client_data
    self->library_live = true;
    self->src.init_source = init_source;
    self->src.fill_input_buffer = fill_input_buffer;
    self->src.skip_input_data = skip_input_data;
    self->src.resync_to_restart = jpeg_resync_to_restart;
    self->src.term_source = term_source;
    // A stream starts with a null pointer and a count of 0, so the library's first read goes to
    // fill_input_buffer.
    self->src.next_input_byte = self->buf;
    self->src.bytes_in_buffer = self->buf_len;
    self->cinfo.src = &self->src;
    // TRUE makes a file that holds only tables and no image an error.
    jpeg_read_header(&self->cinfo, TRUE);
    int unsupported = check_baseline(&self->cinfo);
    if (unsupported != 0) {
        fail(self, unsupported);
    }
    *width = int(self->cinfo.image_width);
    *height = int(self->cinfo.image_height);
}

void shared_module_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_t *self, const jpegio_decode_args_t *args) {
    if (self->data_obj == QV_OBJ_NULL) {
        qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("decode needs an image: call open first"));
    }
    // Set again because open has returned, and a jump into its dead frame would be undefined.
    if (setjmp(self->err.jump)) {
        raise_failure(self);
    }
    jpeg_decompress_struct *cinfo = &self->cinfo;
    cinfo->scale_num = 1;
    // A scale of 3 gives 1/8. The library rounds sizes up, so 100 pixels become 13.
    cinfo->scale_denom = 1u << args->scale;
    cinfo->out_color_space = JCS_RGB565;
    cinfo->dither_mode = JDITHER_NONE;
    // output_width and output_height are final only after this call; the row buffer and the
    // clipping below depend on them.
    jpeg_start_decompress(cinfo);
    // One output row, in the library's own pool (freed with it).
    JSAMPARRAY rows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width * 2, 1);
    int width = int(cinfo->output_width);
    int last_row = args->y2 < int(cinfo->output_height) ? args->y2 : int(cinfo->output_height);
    // Rows past the clip rectangle are never decoded.
    while (int(cinfo->output_scanline) < last_row) {
        // Read before jpeg_read_scanlines, which moves output_scanline on to the next row.
        int image_row = int(cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, rows, 1);
        // Rows above the clip rectangle still have to be decoded, as the data is sequential; they
        // are just not copied.
        if (image_row >= args->y1 && args->y + image_row - args->y1 < args->bitmap->height) {
            copy_row(args, reinterpret_cast<const uint16_t *>(rows[0]), image_row, width);
        }
    }
    displayio_bitmap_t *bitmap = args->bitmap;
    // Where the clip rectangle ends in the bitmap: x = 10, x1 = 4 and x2 = 20 give 26, cut to the
    // bitmap's width below. It follows the requested rectangle, so it can cover more than was
    // painted.
    int dirty_x2 = args->x + args->x2 - args->x1;
    int dirty_y2 = args->y + args->y2 - args->y1;
    displayio_area_t dirty = {int16_t(args->x), int16_t(args->y),
                              int16_t(dirty_x2 < bitmap->width ? dirty_x2 : bitmap->width),
                              int16_t(dirty_y2 < bitmap->height ? dirty_y2 : bitmap->height), nullptr};
    // The library is destroyed without finishing, which would be an error while rows are still
    // unread.
    shared_module_jpegio_jpegdecoder_release(self); // one decode per open
    displayio_bitmap_set_dirty_area(bitmap, &dirty);
}

#endif
