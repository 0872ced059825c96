// The gifio module: GIF files written from bitmaps (GifWriter) and played
// into a bitmap frame by frame (OnDiskGif). Built where the GIF decoding
// library is (TW_LIBRARY_GIFLIB): the simulated board and quorrel.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t gifio_module;
extern const qv_obj_type_t gifio_ondiskgif_type;
