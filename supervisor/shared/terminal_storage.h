// What the supervisor's terminal keeps between its start and its stop: the
// grids, the logo, the group's member list, the outer-heap tile array and
// on-disk font. Shared by the layout (terminal.cpp) and the rest
// (terminal_state.cpp), which needs no settings and so links into the host
// interpreter too.
#pragma once

#include <cstdint>

#include "shared-module/displayio/TileGrid.h"
#include "shared-module/lvfontio/OnDiskFont.h"

struct supervisor_terminal_storage_t {
    displayio_tilegrid_t scroll_area;
    displayio_tilegrid_t status_bar;
    displayio_tilegrid_t logo;
    qv_obj_t member_items[3];
    qv_obj_list_t members;
    uint8_t *tiles;                     // outer heap
    lvfontio_ondiskfont_t *on_disk_font; // outer heap
    bool started;
};

extern supervisor_terminal_storage_t supervisor_terminal_storage;
