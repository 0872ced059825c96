// gifio.OnDiskGif: a GIF file on the filesystem played frame by frame into
// a bitmap (16-bit colours, byte-swapped RGB565, or 8-bit indices with a
// Palette).
//
// A thin layer over the installed giflib (TW_LIBRARY_GIFLIB, the simulated
// board and quorrel only), which reads the file through the stream layer.
// Frames are composed as players do: each frame's lines go over what is
// there (its transparent index leaves pixels alone), and the frame before
// is disposed of as its graphic control block asks (background colour or
// transparent, or the contents it covered). After the last frame the file
// is read again from the start.
#pragma once

#include "py/obj.h"

#if TW_LIBRARY_GIFLIB

#include <gif_lib.h>

#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

struct gifio_ondiskgif_t {
    qv_obj_base_t base;
    GifFileType *gif;  // the library's state; null when closed
    qv_obj_t file;     // the open file (not closed by deinit)
    displayio_bitmap_t *bitmap;  // null after deinit
    displayio_palette_t *palette; // null without use_palette
    int32_t duration;  // milliseconds, like the delays
    int32_t frame_count;
    int32_t min_delay;
    int32_t max_delay;
    // How the frame drawn last is disposed of before the next one.
    int dispose_mode;
    int dispose_left, dispose_top, dispose_width, dispose_height;
    bool dispose_transparent;
    int dispose_index; // its transparent index
    uint8_t *saved; // what that frame covered, for "restore previous" (bitmap values)
    uint8_t *line;  // one line of indices
    size_t line_alloc;
    qv_obj_t pending; // an exception a read raised inside the library, or null
    bool read_failed;
};

extern const qv_obj_type_t gifio_ondiskgif_type;

// file is an open binary file; ValueError when it is not a GIF.
void shared_module_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, qv_obj_t file, bool use_palette);
bool shared_module_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
void shared_module_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
// Frees only the library's memory: the finaliser (the bitmap may be gone).
void shared_module_gifio_ondiskgif_close_library(gifio_ondiskgif_t *self);
// Draws the next frame and marks the bitmap dirty; the frame's delay in ms.
int32_t shared_module_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self);

#endif
