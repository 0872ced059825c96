/*
 * Draws a terminal's byte stream as tiles. Each write goes through the parser, which calls apply
 * once per decoded action; apply places glyphs or moves the cursor, and after_character then wraps
 * and scrolls. Title actions leave apply early, touching only the status bar and its own cursor.
 * cursor_y is a row of the grid, not a line of the screen: top_left_y says which row is shown
 * first. With an on-disk font a tile is a cell of the font's glyph cache, hence the releases.
 */
#include "shared-module/terminalio/Terminal.h"

#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/lvfontio/OnDiskFont.h"

namespace {

bool is_on_disk(qv_obj_t font) {
    return qv_obj_is_type(font, &lvfontio_ondiskfont_type);
}

// Does nothing for other fonts. The old tile must be read from the grid before the cell is
// overwritten, or the index to give back is lost.
void release_tile(terminalio_terminal_obj_t *self, uint16_t tile) {
    if (is_on_disk(self->font)) {
        common_hal_lvfontio_ondiskfont_release_glyph((lvfontio_ondiskfont_t *)QV_OBJ_TO_PTR(self->font), tile);
    }
}

// Places codepoint at the cursor of the scroll area or of the status bar
// and advances that cursor. The status bar's cursor stops past its last
// row, so an overlong title is cut rather than written over itself.
void set_tile(terminalio_terminal_obj_t *self, bool status, uint32_t codepoint, bool release) {
    displayio_tilegrid_t *grid = status ? self->status_bar : self->scroll_area;
    uint16_t *x = status ? &self->status_x : &self->cursor_x;
    uint16_t *y = status ? &self->status_y : &self->cursor_y;
    uint16_t width = grid->width_in_tiles, height = grid->height_in_tiles;
    // With 20 columns, column 19 steps to column 0 of the next row. Past the last row the scroll
    // area folds to row 0, while the status bar's y stays at height, which the checks below take
    // as full.
    auto advance = [&]() {
        (*x)++;
        if (*x >= width) {
            *x = (uint16_t)(*x % width);
            (*y)++;
        }
        if (*y >= height && !status) {
            *y = (uint16_t)(*y % height);
        }
    };
    auto store = [&](uint16_t tile, bool release_old) {
        if (release_old) {
            release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, *x, *y));
        }
        common_hal_displayio_tilegrid_set_tile(grid, *x, *y, tile);
        advance();
    };
    if (*y >= height) {
        return;
    }
    if (release) {
        release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, *x, *y));
    }
    bool full_width;
    uint16_t tile = terminalio_terminal_get_glyph_index(self->font, codepoint, &full_width);
    if (tile == FONTIO_NO_GLYPH) {
        return;
    }
    // Keeps a double-cell glyph from being split across rows. With 20 columns and the cursor at
    // 19, a space fills column 19 and moves the cursor on first; on the last status row no room is
    // left and the glyph is dropped.
    if (full_width && *x == width - 1) {
        bool ignored;
        uint16_t space = terminalio_terminal_get_glyph_index(self->font, ' ', &ignored);
        if (space != FONTIO_NO_GLYPH) {
            store(space, false);
        }
        if (*y >= height) {
            return;
        }
    }
    store(tile, false);
    // The right half is the tile after the left one. Its cell has not been released yet, so store
    // does that here.
    if (full_width && *y < height) {
        store((uint16_t)(tile + 1), true);
    }
}

// Spaces from column x1 to the end of row y.
void clear_row(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x1, uint16_t y, bool release) {
    bool ignored;
    for (uint16_t x = x1; x < grid->width_in_tiles; x++) {
        if (release) {
            release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, x, y));
        }
        uint16_t space = terminalio_terminal_get_glyph_index(self->font, ' ', &ignored);
        if (space != FONTIO_NO_GLYPH) {
            common_hal_displayio_tilegrid_set_tile(grid, x, y, space);
        }
    }
}

void clear_grid(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, bool release) {
    for (uint16_t y = 0; y < grid->height_in_tiles; y++) {
        clear_row(self, grid, 0, y, release);
    }
}

// After each character outside a title: wrap the cursor, and when it has
// just moved onto the row below the scroll region, scroll by moving the
// grid's top-left row so that the cursor row is the bottom line, and clear
// that row.
void after_character(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t width = grid->width_in_tiles, height = grid->height_in_tiles;
    if (self->cursor_x >= width) {
        self->cursor_y = (uint16_t)(self->cursor_y + self->cursor_x / width);
        self->cursor_x = (uint16_t)(self->cursor_x % width);
    }
    // A line feed only increments cursor_y, so row height is folded to 0 here before it is used as
    // a grid row.
    self->cursor_y = (uint16_t)(self->cursor_y % height);
    // True when the row above the cursor is the bottom line. With 10 rows, top_left_y 1 and
    // vt_scroll_end 9, the bottom is row (9 + 1) % 10 = 0; a line feed from row 0 to row 1
    // matches, top_left_y becomes 2 and row 1 is the new bottom.
    if (self->cursor_y != self->start_y &&
        (self->cursor_y + height - 1) % height == (self->vt_scroll_end + grid->top_left_y) % height) {
        if (self->vt_scroll_top == 0 && self->vt_scroll_end == height - 1) {
            common_hal_displayio_tilegrid_set_top_left(grid, 0, (uint16_t)((self->cursor_y + 1) % height));
        }
        // The row held the old top line. As the column is reset too, a line feed on the bottom
        // line also acts as a carriage return, unlike one higher up.
        clear_row(self, grid, 0, self->cursor_y, true);
        self->cursor_x = 0;
    }
    self->start_y = self->cursor_y;
}

void apply(void *context, const terminalio_action_t *action) {
    auto *self = (terminalio_terminal_obj_t *)context;
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t width = grid->width_in_tiles, height = grid->height_in_tiles;
    switch (action->kind) {
        case TERMINALIO_OSC_START:
            self->in_osc_command = true;
            self->osc_command = (uint16_t)action->arg1;
            return;
        case TERMINALIO_OSC_CHAR:
            if (self->osc_command == 0 && self->status_bar != nullptr &&
                self->status_y < self->status_bar->height_in_tiles) {
                // Cleared at the first character, not at the start of the command, so an empty
                // title leaves the old text standing.
                if (self->status_x == 0 && self->status_y == 0) {
                    common_hal_terminalio_terminal_clear_status_bar(self);
                }
                set_tile(self, true, action->codepoint, true);
            }
            return;
        case TERMINALIO_OSC_END:
            self->in_osc_command = false;
            self->status_x = 0;
            self->status_y = 0;
            return;
        case TERMINALIO_PRINT:
            set_tile(self, false, action->codepoint, true);
            break;
        case TERMINALIO_BACKSPACE:
            if (self->cursor_x > 0) {
                self->cursor_x--;
            }
            break;
        case TERMINALIO_TAB:
            for (int i = 0; i < 4; i++) {
                set_tile(self, false, ' ', true);
            }
            break;
        case TERMINALIO_LINE_FEED:
            self->cursor_y++;
            break;
        case TERMINALIO_CARRIAGE_RETURN:
            self->cursor_x = 0;
            break;
        case TERMINALIO_CURSOR_LEFT:
            // Compared before subtracting, as the unsigned column would wrap: 5 left from column 3
            // gives 0.
            self->cursor_x = action->arg1 >= self->cursor_x ? 0 : (uint16_t)(self->cursor_x - action->arg1);
            break;
        case TERMINALIO_CURSOR_TO: {
            // Arguments count from 1 and an omitted one arrives as 0, so both are clamped to the
            // screen. With 10 rows and top_left_y 4, row 8 becomes grid row (4 + 8 - 1) % 10 = 1.
            uint32_t row = action->arg1 < 1 ? 1 : action->arg1 > height ? height : action->arg1;
            uint32_t column = action->arg2 < 1 ? 1 : action->arg2 > width ? width : action->arg2;
            self->cursor_y = (uint16_t)((grid->top_left_y + row - 1) % height);
            self->cursor_x = (uint16_t)(column - 1);
            // Without this a jump to the top line would scroll: the grid row before it is the
            // bottom line, just what after_character looks for.
            self->start_y = self->cursor_y;
            break;
        }
        case TERMINALIO_CLEAR_SCREEN:
            common_hal_displayio_tilegrid_set_top_left(grid, 0, 0);
            self->cursor_x = 0;
            self->cursor_y = 0;
            clear_grid(self, grid, true);
            break;
        case TERMINALIO_CLEAR_TO_END_OF_LINE:
            clear_row(self, grid, self->cursor_x, self->cursor_y, true);
            break;
    }
    after_character(self);
}

} // namespace

// For an on-disk font this is more than a query: it asks the cache for a cell, and a negative
// answer becomes FONTIO_NO_GLYPH. Other fonts leave full_width false.
uint16_t terminalio_terminal_get_glyph_index(qv_obj_t font, uint32_t codepoint, bool *full_width) {
    *full_width = false;
    if (is_on_disk(font)) {
        int16_t cell = common_hal_lvfontio_ondiskfont_cache_glyph((lvfontio_ondiskfont_t *)QV_OBJ_TO_PTR(font),
                                                                  codepoint, full_width);
        return cell < 0 ? FONTIO_NO_GLYPH : (uint16_t)cell;
    }
    return fontio_builtinfont_get_glyph_index((const fontio_builtinfont_t *)QV_OBJ_TO_PTR(font), codepoint);
}

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              qv_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = self->cursor_y = 0;
    self->status_x = self->status_y = 0;
    self->first_row = 0;
    self->start_y = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = (uint16_t)(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    terminalio_parser_reset(&self->parser);
    // Nothing is released: the tiles now in the grids were not placed by this terminal.
    clear_grid(self, scroll_area, false);
    if (status_bar != nullptr) {
        clear_grid(self, status_bar, false);
    }
    // Cursor row 0 is shown as the bottom line.
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, 1);
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len) {
    // Without a scroll area the bytes are not even parsed, so they leave no half-read sequence
    // behind.
    if (self->scroll_area != nullptr) {
        self->start_y = self->cursor_y;
        terminalio_parser_feed(&self->parser, data, len, apply, self);
    }
    return len;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) {
    return self->cursor_x;
}

uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) {
    return self->cursor_y;
}

void common_hal_terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar != nullptr) {
        clear_grid(self, self->status_bar, true);
    }
}
