// The GIF player over giflib (see OnDiskGif.h).
#include "shared-module/gifio/OnDiskGif.h"

#if TW_LIBRARY_GIFLIB

#include <climits>
#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr int EIO_ERRNO = 5;

gifio_ondiskgif_t *owner(GifFileType *gif) {
    return static_cast<gifio_ondiskgif_t *>(gif->UserData);
}

// The library's input: reads through the stream layer. Whatever the stream
// raises is kept, and the library sees the end of its input.
int read_file(GifFileType *gif, GifByteType *buf, int len) {
    gifio_ondiskgif_t *self = owner(gif);
    // Once a read has failed the library gets no more data until raise_failure clears the flag, so
    // the first cause is not overwritten.
    if (self->read_failed || len <= 0) {
        return 0;
    }
    qv_uint_t n = 0;
    int errcode = 0;
    nlr_buf_t nlr;
    // A raise must not jump across the library's own C frames, so it is caught here and held in
    // pending until the library has returned.
    if (nlr_push(&nlr) == 0) {
        n = qv_stream_rw(self->file, buf, qv_uint_t(len), &errcode, QV_STREAM_RW_READ);
        nlr_pop();
    } else {
        self->pending = (qv_obj_t)(uintptr_t)nlr.ret_val;
        self->read_failed = true;
        return 0;
    }
    if (errcode != 0) {
        self->read_failed = true;
        return 0;
    }
    return int(n);
}

// Does nothing when already closed. The pointer is nulled so that reopening, deinit and the
// finaliser do not close the same state twice.
void close_gif(gifio_ondiskgif_t *self) {
    if (self->gif != nullptr) {
        int error;
        DGifCloseFile(self->gif, &error);
        self->gif = nullptr;
    }
}

// A failure of the library: what the stream raised, OSError(5) for a read
// error, else ValueError for a file that is not a (whole) GIF.
[[noreturn]] void raise_failure(gifio_ondiskgif_t *self) {
    // Both fields are taken and cleared before the raise, so that an old failure is not reported
    // for a later call. The held exception goes first, since read_file sets read_failed along with
    // it.
    qv_obj_t pending = self->pending;
    self->pending = QV_OBJ_NULL;
    bool read_failed = self->read_failed;
    self->read_failed = false;
    if (pending != QV_OBJ_NULL) {
        nlr_raise(pending);
    }
    if (read_failed) {
        qv_raise_OSError(EIO_ERRNO);
    }
    qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_file);
}

void check(gifio_ondiskgif_t *self, int result) {
    if (result == GIF_ERROR) {
        raise_failure(self);
    }
}

// From the start of the file.
void open_gif(gifio_ondiskgif_t *self) {
    // The old library state has to go before gif is overwritten. The bitmap and the disposal
    // fields are left alone, so the last frame is still disposed of when playback wraps round.
    close_gif(self);
    int errcode = 0;
    if (qv_stream_seek(self->file, 0, 0, &errcode) < 0) {
        qv_raise_OSError(EIO_ERRNO);
    }
    int error = 0;
    // The library reads the GIF header during this call, so read_file can already run, and fail,
    // here.
    self->gif = DGifOpen(self, read_file, &error);
    if (self->gif == nullptr) {
        raise_failure(self);
    }
}

struct frame_control_t {
    int disposal;
    int transparent; // index, or NO_TRANSPARENT_COLOR
    int32_t delay_ms;
};

// An extension record; a graphic control block is kept in *control.
void read_extension(gifio_ondiskgif_t *self, frame_control_t *control) {
    int code;
    GifByteType *ext;
    check(self, DGifGetExtension(self->gif, &code, &ext));
    if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        GraphicsControlBlock gcb;
        // ext[0] is the length of the sub-block and its data follow. A block the library refuses
        // leaves *control as it was.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
            control->disposal = gcb.DisposalMode;
            control->transparent = gcb.TransparentColor;
            // Hundredths of a second to milliseconds: 7 becomes 70.
            control->delay_ms = int32_t(gcb.DelayTime) * 10;
        }
    }
    // The remaining sub-blocks have to be read whatever the extension is, or the next record would
    // be looked for in the middle of this one.
    while (ext != nullptr) {
        check(self, DGifGetExtensionNext(self->gif, &ext));
    }
}

// Stands for an image with no graphic control block before it.
const frame_control_t NO_CONTROL = {DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, 0};

// Frame count and delays, from one pass over the file without decoding.
void scan(gifio_ondiskgif_t *self) {
    // Needs a freshly opened file and leaves it at its trailer. Delays of 100, none and 50 ms give
    // a duration of 150, a minimum of 0 and a maximum of 100.
    self->frame_count = 0;
    self->duration = 0;
    self->min_delay = INT32_MAX;
    self->max_delay = 0;
    frame_control_t control = NO_CONTROL;
    for (;;) {
        GifRecordType type;
        check(self, DGifGetRecordType(self->gif, &type));
        if (type == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            read_extension(self, &control);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            check(self, DGifGetImageDesc(self->gif));
            int code_size;
            GifByteType *block;
            check(self, DGifGetCode(self->gif, &code_size, &block));
            // Steps over the compressed blocks up to the null that ends them, which puts the
            // library at the next record.
            while (block != nullptr) {
                check(self, DGifGetCodeNext(self->gif, &block));
            }
            self->frame_count++;
            self->duration += control.delay_ms;
            self->min_delay = control.delay_ms < self->min_delay ? control.delay_ms : self->min_delay;
            self->max_delay = control.delay_ms > self->max_delay ? control.delay_ms : self->max_delay;
            // A graphic control block counts for one image only.
            control = NO_CONTROL;
        }
    }
    // Otherwise min_delay would keep its starting value, INT32_MAX.
    if (self->frame_count == 0) {
        self->min_delay = 0;
    }
}

// Gives 0xRRGGBB, or black when there is no map or the index lies past its end.
uint32_t rgb888(const ColorMapObject *map, int index) {
    if (map == nullptr || index >= map->ColorCount) {
        return 0;
    }
    const GifColorType &c = map->Colors[index];
    return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

// RGB565 as the bytes of a big-endian word, which is how displays take it.
uint32_t swapped_565(uint32_t rgb) {
    // Pure red, 0xFF0000, becomes 0xF800 and, swapped, 0x00F8.
    uint16_t v = uint16_t(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
    return __builtin_bswap16(v);
}

struct rect_t {
    int left, top, width, height; // clipped to the bitmap
};

// On a bitmap 100 wide, left 90 and width 20 leave 10 columns. A rectangle that starts outside
// gets size 0, so loops over it do nothing.
rect_t clipped(const displayio_bitmap_t *bitmap, int left, int top, int width, int height) {
    rect_t r = {left, top, width, height};
    r.width = left >= bitmap->width ? 0 : (left + width > bitmap->width ? bitmap->width - left : width);
    r.height = top >= bitmap->height ? 0 : (top + height > bitmap->height ? bitmap->height - top : height);
    return r;
}

// Undoes the frame drawn last as its graphic control asked.
void dispose(gifio_ondiskgif_t *self, const ColorMapObject *screen_map) {
    displayio_bitmap_t *bitmap = self->bitmap;
    // Clipped from the same numbers as in draw_frame, so the loops below meet the pixels in the
    // order save_covered stored them.
    rect_t r = clipped(bitmap, self->dispose_left, self->dispose_top, self->dispose_width, self->dispose_height);
    if (self->dispose_mode == DISPOSE_BACKGROUND) {
        // With a palette the bitmap holds indices, so the fill is the frame's transparent index if
        // it had one, else the background index. Without a palette it holds colours, and the
        // background is looked up in the screen map.
        int background = self->gif->SBackGroundColor;
        uint32_t value = self->palette != nullptr
                             ? uint32_t(self->dispose_transparent ? self->dispose_index : background)
                             : swapped_565(rgb888(screen_map, background));
        for (int y = r.top; y < r.top + r.height; ++y) {
            for (int x = r.left; x < r.left + r.width; ++x) {
                displayio_bitmap_write_pixel(bitmap, int16_t(x), int16_t(y), value);
            }
        }
    } else if (self->dispose_mode == DISPOSE_PREVIOUS && self->saved != nullptr) {
        const uint8_t *p = self->saved;
        for (int y = r.top; y < r.top + r.height; ++y) {
            for (int x = r.left; x < r.left + r.width; ++x) {
                uint32_t value;
                memcpy(&value, p, sizeof(value));
                p += sizeof(value);
                displayio_bitmap_write_pixel(bitmap, int16_t(x), int16_t(y), value);
            }
        }
    }
    // Done in every mode, so that a frame is disposed of once and its copy does not outlive it.
    m_free(self->saved);
    self->saved = nullptr;
    self->dispose_mode = DISPOSAL_UNSPECIFIED;
}

void save_covered(gifio_ondiskgif_t *self, const rect_t &r) {
    // Four bytes per pixel whatever the bitmap's depth. The extra byte keeps the request above
    // zero for an empty rectangle.
    self->saved = (uint8_t *)m_malloc_without_collect(size_t(r.width) * size_t(r.height) * sizeof(uint32_t) + 1);
    uint8_t *p = self->saved;
    for (int y = r.top; y < r.top + r.height; ++y) {
        for (int x = r.left; x < r.left + r.width; ++x) {
            uint32_t value = common_hal_displayio_bitmap_get_pixel(self->bitmap, int16_t(x), int16_t(y));
            memcpy(p, &value, sizeof(value));
            p += sizeof(value);
        }
    }
}

// The rows of an interlaced image in the order its lines come.
int interlaced_row(int line, int height) {
    static const int start[] = {0, 4, 2, 1};
    static const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        int in_pass = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (line < in_pass) {
            return start[pass] + line * step[pass];
        }
        line -= in_pass;
    }
    return height;
}

void draw_frame(gifio_ondiskgif_t *self, const frame_control_t &control) {
    check(self, DGifGetImageDesc(self->gif));
    const GifImageDesc &desc = self->gif->Image;
    const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : self->gif->SColorMap;
    displayio_bitmap_t *bitmap = self->bitmap;
    // Has to come before save_covered, so that what is saved is the picture with the previous
    // frame already undone.
    dispose(self, self->gif->SColorMap);
    rect_t covered = clipped(bitmap, desc.Left, desc.Top, desc.Width, desc.Height);
    if (control.disposal == DISPOSE_PREVIOUS) {
        save_covered(self, covered);
    }
    bool has_transparency = control.transparent != NO_TRANSPARENT_COLOR;
    uint32_t colours[256];
    // All 256 entries are filled, so any index byte finds a value even when the map is shorter.
    for (int i = 0; i < 256; ++i) {
        colours[i] = self->palette != nullptr ? uint32_t(i) : swapped_565(rgb888(map, i));
    }
    if (self->palette != nullptr) {
        for (int i = 0; i < 256; ++i) {
            common_hal_displayio_palette_set_color(self->palette, uint32_t(i), rgb888(map, i));
        }
        if (has_transparency) {
            common_hal_displayio_palette_make_transparent(self->palette, uint32_t(control.transparent));
        }
    }
    // The library delivers unclipped lines, so the buffer takes the image's own width. It only
    // grows, and is kept between frames.
    if (size_t(desc.Width) > self->line_alloc) {
        self->line = (uint8_t *)m_realloc(self->line, size_t(desc.Width));
        self->line_alloc = size_t(desc.Width);
    }
    for (int line = 0; line < desc.Height; ++line) {
        // Lines outside the bitmap are decoded too: the compressed data runs on from line to line,
        // and in an interlaced image a visible row can follow a hidden one.
        check(self, DGifGetLine(self->gif, self->line, desc.Width));
        int row = desc.Top + (desc.Interlace ? interlaced_row(line, desc.Height) : line);
        if (row >= bitmap->height) {
            continue;
        }
        for (int x = 0; x < covered.width; ++x) {
            uint8_t index = self->line[x];
            // With a palette the transparent index is drawn (the palette hides
            // it); without, transparent pixels keep what is there.
            if (self->palette == nullptr && has_transparency && index == control.transparent) {
                continue;
            }
            displayio_bitmap_write_pixel(bitmap, int16_t(desc.Left + x), int16_t(row), colours[index]);
        }
    }
    // Recorded only after the whole frame is drawn. If a line fails, the mode is still
    // DISPOSAL_UNSPECIFIED from dispose, and the next frame just frees the saved pixels.
    self->dispose_mode = control.disposal;
    self->dispose_left = desc.Left;
    self->dispose_top = desc.Top;
    self->dispose_width = desc.Width;
    self->dispose_height = desc.Height;
    self->dispose_transparent = has_transparency;
    self->dispose_index = control.transparent;
}

} // namespace

void shared_module_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, qv_obj_t file, bool use_palette) {
    self->file = file;
    // These have to be set before open_gif, which tests gif through close_gif and whose reads look
    // at read_failed.
    self->gif = nullptr;
    self->pending = QV_OBJ_NULL;
    self->read_failed = false;
    self->saved = nullptr;
    self->line = nullptr;
    self->line_alloc = 0;
    self->dispose_mode = DISPOSAL_UNSPECIFIED;
    open_gif(self);
    scan(self);
    // Taken while the scanned state is open; the second open_gif then rewinds the file for the
    // first frame.
    int width = self->gif->SWidth;
    int height = self->gif->SHeight;
    open_gif(self);
    self->bitmap = qv_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    // 8 bits hold an index into the 256 palette entries, 16 bits a value from swapped_565.
    common_hal_displayio_bitmap_construct(self->bitmap, uint32_t(width), uint32_t(height), use_palette ? 8 : 16);
    self->palette = nullptr;
    if (use_palette) {
        self->palette = qv_obj_malloc(displayio_palette_t, &displayio_palette_type);
        common_hal_displayio_palette_construct(self->palette, 256, false);
    }
}

void shared_module_gifio_ondiskgif_close_library(gifio_ondiskgif_t *self) {
    close_gif(self);
}

bool shared_module_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) {
    return self->bitmap == nullptr;
}

void shared_module_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    close_gif(self);
    if (self->bitmap != nullptr) {
        common_hal_displayio_bitmap_deinit(self->bitmap);
    }
    // The null bitmap is what marks the player as deinited.
    self->bitmap = nullptr;
    self->palette = nullptr;
    self->file = QV_OBJ_NULL;
    m_free(self->saved);
    self->saved = nullptr;
    m_free(self->line);
    self->line = nullptr;
    self->line_alloc = 0;
}

// Needs an open player. Reads records up to the next image, gathering its graphic control on the
// way, and rewinds at most once per call.
int32_t shared_module_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self) {
    frame_control_t control = NO_CONTROL;
    bool restarted = false;
    for (;;) {
        GifRecordType type;
        check(self, DGifGetRecordType(self->gif, &type));
        if (type == EXTENSION_RECORD_TYPE) {
            read_extension(self, &control);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            break;
        } else if (type == TERMINATE_RECORD_TYPE) {
            // Played to the end: from the first frame again.
            if (restarted || self->frame_count == 0) {
                // A second trailer in one call means that no image was found from the start
                // either; going on would loop for ever.
                raise_failure(self);
            }
            restarted = true;
            open_gif(self);
            // A control block left over at the end of the file must not apply to the first frame.
            control = NO_CONTROL;
        }
    }
    draw_frame(self, control);
    // The whole bitmap, not only the new frame's rectangle, since disposal may have changed pixels
    // elsewhere.
    displayio_area_t all = {0, 0, int16_t(self->bitmap->width), int16_t(self->bitmap->height), nullptr};
    displayio_bitmap_set_dirty_area(self->bitmap, &all);
    return control.delay_ms;
}

#endif
