/*
 * Drives a display behind a command and data bus: it plays the panel's init sequence, controls the
 * backlight and sends changed areas of the root group. A refresh comes either from background,
 * when auto refresh is on, or from a manual call that may be paced. Both end in
 * busdisplay_busdisplay_refresh_display, which passes each area to refresh_area, where it is cut
 * into pieces that are drawn into a stack buffer and sent in a transaction of their own. The
 * functions in busdisplay_display_p let the display slot run, reset and release the display
 * without knowing its type.
 */
#include "shared-module/busdisplay/BusDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/terminal.h"
#include "supervisor/shared/tick.h"

namespace {

// Top bit of an entry's length byte in the init sequence; the other 7 bits count the arguments.
constexpr uint8_t DELAY = 0x80;
// A refresh fills at most this much at a time on the stack (one row when a
// row is larger); a row wider than the cap goes in pieces of columns.
constexpr uint32_t BUFFER_WORDS = 128;
// This sizes both stack arrays in refresh_area, 2048 bytes of pixels and 2052 of mask, so raising
// it costs stack twice.
constexpr uint32_t MAX_BUFFER_WORDS = 512;

// Waits for the bus, running background work; RuntimeError naming display
// when the user interrupts.
void begin_or_raise(busdisplay_busdisplay_obj_t *self) {
    // On return the transaction is open and the caller has to end it. Background work keeps
    // running in the loop, so whatever holds the bus can finish.
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        background_callback_run_all();
        if (qv_hal_is_interrupted()) {
            qv_raise_RuntimeError_varg(QV_ERROR_TEXT("Interrupted while starting %q"), QV_QSTR_display);
        }
    }
}

// An entry is a command, a length byte, the arguments and, if the DELAY bit is set, a delay byte.
// The bytes 2A 82 01 02 14 send command 2A with two arguments and then wait 20 ms. Nothing is
// checked against len inside an entry, so the data must have passed busdisplay_check_init_sequence
// first.
void send_init_sequence(busdisplay_busdisplay_obj_t *self, const uint8_t *data, uint32_t len) {
    uint32_t i = 0;
    while (i < len) {
        uint8_t command = data[i];
        uint8_t n = data[i + 1] & 0x7F;
        bool delay = (data[i + 1] & DELAY) != 0;
        const uint8_t *args = data + i + 2;
        begin_or_raise(self);
        if (self->bus.data_as_commands) {
            // Room for the command and the 127 arguments that 7 bits can count, so the memcpy fits
            // whatever n is.
            uint8_t full[1 + 127];
            full[0] = command;
            memcpy(full + 1, args, n);
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, full, n + 1u);
        } else {
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND,
                                       n > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED, &command, 1);
            displayio_display_bus_send(&self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, args, n);
        }
        // The transaction ends before the wait, which leaves the bus free for others during the
        // delay.
        displayio_display_bus_end_transaction(&self->bus);
        uint32_t delay_ms = 10;
        if (delay) {
            // args[n] is the byte just after the arguments. 255 stands for 500 ms, other values
            // are milliseconds as they are, and an entry without a delay byte waits 10 ms.
            delay_ms = args[n] == 255 ? 500 : args[n];
        }
        qv_hal_delay_ms(delay_ms);
        i += 2u + n + (delay ? 1u : 0u);
    }
}

} // namespace

// Walks the entries exactly as send_init_sequence does, but raises ValueError where one would run
// past the end. An empty sequence passes.
void busdisplay_check_init_sequence(const uint8_t *data, uint32_t len) {
    uint32_t i = 0;
    while (i < len) {
        if (len - i < 2) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_init_sequence);
        }
        // A length byte of 0x83 gives 2 + 3 + 1 = 6 bytes: the command, the length, three
        // arguments and the delay.
        uint32_t entry = 2u + (data[i + 1] & 0x7F) + ((data[i + 1] & DELAY) ? 1u : 0u);
        // i never exceeds len here, so the subtraction cannot wrap, whereas i + entry would need
        // its own overflow check.
        if (entry > len - i) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_init_sequence);
        }
        i += entry;
    }
}

// The supervisor's terminal becomes the root group unless it is shown elsewhere.
static void show_terminal(busdisplay_busdisplay_obj_t *self) {
    if (supervisor_terminal_started() && !supervisor_terminal_group.in_group) {
        displayio_display_core_set_root_group(&self->core, &supervisor_terminal_group);
    }
}

void common_hal_busdisplay_busdisplay_construct(
    busdisplay_busdisplay_obj_t *self, qv_obj_t bus, uint16_t width, uint16_t height, int16_t colstart,
    int16_t rowstart, uint16_t rotation, uint16_t color_depth, bool grayscale, bool pixels_in_byte_share_row,
    uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word, uint16_t set_column_command,
    uint16_t set_row_command, uint8_t write_ram_command, const uint8_t *init_sequence, uint32_t init_sequence_len,
    qv_obj_t backlight_pin, uint16_t brightness_command, float brightness, bool single_byte_bounds,
    bool data_as_commands, bool auto_refresh, uint16_t native_frames_per_second, bool backlight_on_high,
    bool SH1107_addressing) {
    // Cleared first because the init sequence can run background work, and background skips a
    // display whose auto_refresh is false. It also gives set_auto_refresh at the end a known state
    // to compare with.
    self->auto_refresh = false;
    displayio_display_core_construct(&self->core, width, height, rotation, color_depth, grayscale,
                                     pixels_in_byte_share_row, bytes_per_cell, reverse_pixels_in_byte,
                                     reverse_bytes_in_word);
    uint16_t ram = single_byte_bounds ? 255 : 256;
    displayio_display_bus_construct(&self->bus, bus, ram, ram, colstart, rowstart, set_column_command,
                                    set_row_command, NO_COMMAND, NO_COMMAND, data_as_commands, false,
                                    SH1107_addressing && color_depth == 1, false);
    self->write_ram_command = write_ram_command;
    self->brightness_command = brightness_command;
    self->first_manual_refresh = !auto_refresh;
    self->backlight_on_high = backlight_on_high;
    self->native_frames_per_second = native_frames_per_second;
    // Whole milliseconds, rounded down: 60 frames per second gives 16. The rate must not be 0.
    self->native_ms_per_frame = uint16_t(1000 / native_frames_per_second);
    self->last_refresh_call = 0;
    // Stays at -1 until a brightness has really been applied, so a failed first attempt can be
    // recognised.
    self->current_brightness = -1.0f;
    // The init sequence below can raise, so the field holds none before that point rather than an
    // unset value. The pin itself is claimed only after the sequence has gone through.
    self->backlight_inout = qv_const_none;
    send_init_sequence(self, init_sequence, init_sequence_len);
    bool owned;
    self->backlight_inout = digitalinout_protocol_from_pin(backlight_pin, QV_QSTR_backlight_pin, true, true, &owned);
    if (self->backlight_inout != qv_const_none) {
        digitalinout_switch_to_output(self->backlight_inout, false, DRIVE_MODE_PUSH_PULL);
    }
    common_hal_busdisplay_busdisplay_set_brightness(self, brightness);
    show_terminal(self);
    // Comes last, so that the first automatic refresh finds the bus, the brightness and the root
    // group in place.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, auto_refresh);
}

uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

// A backlight pin takes precedence over the brightness command. Without either, or when the bus is
// busy, nothing is sent, the result is false and current_brightness keeps its old value.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness) {
    float applied = self->backlight_on_high ? brightness : 1.0f - brightness;
    bool ok = false;
    if (self->backlight_inout != qv_const_none) {
        // A pin is either on or off: it goes high only when applied is above 0.99, so 0.5 drives
        // it low for both polarities.
        digitalinout_set_value(self->backlight_inout, applied > 0.99f);
        ok = true;
    } else if (self->brightness_command != NO_COMMAND && displayio_display_bus_begin_transaction(&self->bus)) {
        // The fraction is cut off, so 0.5 is sent as 127.
        uint8_t level = uint8_t(applied * 255);
        if (self->bus.data_as_commands) {
            uint8_t both[2] = {uint8_t(self->brightness_command), level};
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, both, 2);
        } else {
            uint8_t command = uint8_t(self->brightness_command);
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &command, 1);
            displayio_display_bus_send(&self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, &level, 1);
        }
        displayio_display_bus_end_transaction(&self->bus);
        ok = true;
    }
    if (ok) {
        self->current_brightness = brightness;
    }
    return ok;
}

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) {
    return self->auto_refresh;
}

// The tick is counted, so it moves only when the setting changes.
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh) {
    // Set even when the setting does not change, so that the next manual refresh after a request
    // for no auto refresh goes out without pacing.
    self->first_manual_refresh = !auto_refresh;
    if (auto_refresh == self->auto_refresh) {
        return;
    }
    if (auto_refresh) {
        supervisor_enable_tick();
    } else {
        supervisor_disable_tick();
    }
    self->auto_refresh = auto_refresh;
}

uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation) {
    displayio_display_core_change_rotation(&self->core, rotation);
}

qv_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self) {
    return self->core.current_group == nullptr ? qv_const_none : QV_OBJ_FROM_PTR(self->core.current_group);
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, qv_obj_t root_group) {
    displayio_group_t *group = root_group == qv_const_none ? nullptr : native_group(root_group);
    return displayio_display_core_set_root_group(&self->core, group);
}

namespace {

// Draws and sends one area; false when the bus was lost part way.
bool refresh_area(busdisplay_busdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    // An area with nothing on the display counts as sent; false is kept for a lost bus, which
    // makes the caller ask for a full refresh.
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return true;
    }
    const _displayio_colorspace_t &cs = self->core.colorspace;
    uint32_t depth = cs.depth;
    uint32_t ppw = 32 / depth; // pixels per word
    uint32_t width = displayio_area_width(&clipped), height = displayio_area_height(&clipped);
    // True when a byte holds pixels from several rows of one column, so that rows have to be sent
    // in groups that fill whole bytes.
    bool packed_columns = depth < 8 && (!cs.pixels_in_byte_share_row || self->bus.SH1107_addressing);
    // Columns at a time when a single row (or a packed column of rows)
    // would not fit the largest buffer.
    uint32_t max_width = MAX_BUFFER_WORDS * ppw / (packed_columns ? 8 / depth : 1);
    // For 16-bit pixels max_width is 512 * 2 = 1024 columns; for packed 1-bit pixels it is 512 *
    // 32 / 8 = 2048, since eight rows must fit at once. Each strip goes through this function
    // again, and the first failure stops the rest.
    if (width > max_width) {
        for (uint32_t x = 0; x < width; x += max_width) {
            displayio_area_t strip = clipped;
            strip.x1 = int16_t(clipped.x1 + x);
            strip.x2 = int16_t(x + max_width < width ? strip.x1 + max_width : clipped.x2);
            if (!refresh_area(self, &strip)) {
                return false;
            }
        }
        return true;
    }
    uint32_t rows_per_buffer = height, subrectangles = 1;
    // This addressing always goes eight rows at a time, so a height of 20 takes 3 pieces, the last
    // one cut to 4 rows below.
    if (self->bus.SH1107_addressing) {
        rows_per_buffer = 8;
        subrectangles = (height + 7) / 8;
    } else if (width * height > ppw * BUFFER_WORDS) {
        // For 16-bit pixels the budget is 2 * 128 = 256 pixels. A width of 100 gets 2 rows per
        // piece; a width of 320 comes out as 0 and is raised to one row.
        rows_per_buffer = (ppw * BUFFER_WORDS) / width;
        if (rows_per_buffer == 0) {
            rows_per_buffer = 1;
        }
        if (packed_columns) {
            uint32_t unit = 8 / depth;
            // Rounded down to whole bytes so that no byte is split between two pieces. At 1 bit
            // and a width of 300, 4096 / 300 = 13 rows become 8.
            rows_per_buffer = rows_per_buffer / unit * unit;
            if (rows_per_buffer == 0) {
                rows_per_buffer = unit;
            }
        }
        subrectangles = (height + rows_per_buffer - 1) / rows_per_buffer;
    }
    // At most MAX_BUFFER_WORDS * ppw pixels by the cap above, so at most
    // MAX_BUFFER_WORDS words of pixels and one mask bit each.
    uint32_t buffer[MAX_BUFFER_WORDS];
    uint32_t mask[MAX_BUFFER_WORDS + 1];
    // Covers one bit per pixel of a full piece, with one word more for the remainder: 200 pixels
    // need 200 / 32 + 1 = 7 words.
    uint32_t mask_words = rows_per_buffer * width / 32 + 1;
    displayio_area_t sub = clipped;
    for (uint32_t i = 0; i < subrectangles; i++) {
        sub.y1 = int16_t(clipped.y1 + rows_per_buffer * i);
        sub.y2 = int16_t(sub.y1 + rows_per_buffer);
        if (sub.y2 > clipped.y2) {
            sub.y2 = clipped.y2;
        }
        uint32_t pixels = uint32_t(displayio_area_width(&sub)) * displayio_area_height(&sub);
        uint32_t bytes = depth < 8 ? pixels / (8 / depth) : pixels * depth / 8;
        // Cleared for each piece, so that nothing from the previous one remains. The buffer is
        // cleared in whole words, 5 bytes being rounded up to 8.
        memset(mask, 0, mask_words * 4);
        memset(buffer, 0, (bytes + 3) & ~3u);
        // The pixels are drawn before the transaction begins, so the bus is not held during the
        // drawing.
        displayio_display_core_fill_area(&self->core, &sub, mask, buffer);
        if (!displayio_display_bus_set_region_to_update(&self->bus, &self->core, &sub) ||
            !displayio_display_bus_begin_transaction(&self->bus)) {
            return false;
        }
        if (!self->bus.data_as_commands) {
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE,
                                       &self->write_ram_command, 1);
        }
        displayio_display_bus_send(&self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED,
                                   reinterpret_cast<const uint8_t *>(buffer), bytes);
        // Ended after each piece, so that the background work below runs with the bus released.
        displayio_display_bus_end_transaction(&self->bus);
        // USB and the rest must not wait for a whole frame.
        background_callback_run_all();
    }
    return true;
}

} // namespace

void busdisplay_busdisplay_refresh_display(busdisplay_busdisplay_obj_t *self) {
    // The bus is tested first, so displayio_display_core_start_refresh is called only when sending
    // can begin. Once it succeeds, the code below always reaches the matching finish call.
    if (!displayio_display_bus_is_free(&self->bus) || !displayio_display_core_start_refresh(&self->core)) {
        return;
    }
    const displayio_area_t *areas = nullptr;
    displayio_area_t whole = self->core.area;
    // A copy of the display's area with its link cut, so that the loop below sends this one area
    // and stops.
    whole.next = nullptr;
    if (self->core.full_refresh) {
        areas = &whole;
    } else if (self->core.current_group != nullptr) {
        // Without a group and without a full refresh areas stays null, and the refresh finishes
        // with nothing sent.
        areas = displayio_group_get_refresh_areas(self->core.current_group, nullptr);
    }
    bool complete = true;
    for (const displayio_area_t *a = areas; a != nullptr; a = a->next) {
        if (!refresh_area(self, a)) {
            complete = false;
            break;
        }
        displayio_display_bus_flush(&self->bus);
    }
    displayio_display_core_finish_refresh(&self->core);
    // What could not be sent is sent whole next time, since the scene's
    // change flags are cleared either way.
    if (!complete) {
        // Set after displayio_display_core_finish_refresh, so the request stands whatever that
        // call does to the flag.
        self->core.full_refresh = true;
    }
}

bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_frame) {
    // Pacing is left out while auto refresh is on, for the first manual refresh after it was
    // turned off, and for a target of 0xFFFFFFFF. False means this frame was skipped; true means a
    // refresh was attempted, which may still have returned early on a busy bus.
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms_per_frame != 0xFFFFFFFF &&
        !displayio_display_core_pace_manual_refresh(&self->core, &self->last_refresh_call, target_ms_per_frame,
                                                    maximum_ms_per_frame)) {
        return false;
    }
    self->first_manual_refresh = false;
    busdisplay_busdisplay_refresh_display(self);
    return true;
}

// ---- the display slot's operations ----------------------------------------------------------

namespace {

busdisplay_busdisplay_obj_t *display_of(qv_obj_t obj) {
    return static_cast<busdisplay_busdisplay_obj_t *>(QV_OBJ_TO_PTR(obj));
}

void background(qv_obj_t obj) {
    busdisplay_busdisplay_obj_t *self = display_of(obj);
    // The comparison is strict: at 16 ms per frame a refresh starts once at least 17 ms have
    // passed since the last one.
    if (self->auto_refresh && supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        busdisplay_busdisplay_refresh_display(self);
    }
}

void reset_between_runs(qv_obj_t obj) {
    busdisplay_busdisplay_obj_t *self = display_of(obj);
    // Auto refresh is turned back on so that the terminal appears without a program asking for a
    // refresh.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    // The finished program's groups go with its heap; what the panel shows
    // stays until something else is shown.
    if (self->core.current_group != nullptr && gc_ptr_on_heap(self->core.current_group)) {
        // Groups outside the garbage-collected heap outlive the program and stay shown.
        displayio_display_core_set_root_group(&self->core, nullptr);
    }
    // Restarted to fit this display's size. show_terminal has to follow, as it does nothing while
    // the terminal is stopped.
    supervisor_stop_terminal();
    supervisor_start_terminal(self->core.width, self->core.height);
    show_terminal(self);
}

void release(qv_obj_t obj) {
    busdisplay_busdisplay_obj_t *self = display_of(obj);
    // Turned off first, which keeps background from refreshing a display that is being taken down
    // and gives back its count on the tick.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    release_display_core(&self->core);
    // The terminal runs only while a display shows it. Stopped here rather
    // than by release_displays itself, which the interpreter alone links
    // without any display or the terminal's font files.
    supervisor_stop_terminal();
    if (self->backlight_inout != qv_const_none) {
        digitalinout_deinit(self->backlight_inout);
        // The pin object is returned with port_free, after it has been deinitialised. Setting the
        // field to none keeps a second release from freeing it again.
        port_free(QV_OBJ_TO_PTR(self->backlight_inout));
        self->backlight_inout = qv_const_none;
    }
}

void collect_ptrs(qv_obj_t obj) {
    busdisplay_busdisplay_obj_t *self = display_of(obj);
    // backlight_inout is not reported here; its memory is managed by hand in release.
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}

} // namespace

// The entries are matched by position, so their order must follow the fields of display_p_t.
const display_p_t busdisplay_display_p = {QV_QSTR_protocol_display, background, reset_between_runs, release,
                                          collect_ptrs};
