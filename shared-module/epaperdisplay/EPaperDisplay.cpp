/*
 * Sends a group to an e-paper panel in a chain: start_update() resets the panel and sends the
 * start sequence, refresh_area() renders and sends an area plane by plane, and finish_update()
 * sends the refresh sequence without waiting for the panel. The refreshing flag then stays set
 * until background(), a later refresh or release() calls finish_refreshing(), which sends the stop
 * sequence. The core's colorspace is shared state: construct sets its depth and colour flags, and
 * refresh_area() rewrites its grayscale fields to choose a plane. Sequences must be well formed
 * when stored, because sending them checks no bounds.
 */
#include "shared-module/epaperdisplay/EPaperDisplay.h"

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

// Tested on the second byte of an entry in both formats, which leaves seven bits for a one-byte
// length, so at most 127 data bytes.
constexpr uint8_t DELAY = 0x80;
// 128 words are 512 bytes of stack, or 4096 pixels at depth 1, 2048 at depth 2 and 1024 at depth
// 4.
constexpr uint32_t BUFFER_WORDS = 128;

// The caller owns the copy and frees it with port_free(). Empty input gives null without
// allocating; a failed allocation raises MemoryError.
uint8_t *copy_outside_heap(const uint8_t *data, uint32_t len) {
    if (len == 0) {
        return nullptr;
    }
    auto *copy = (uint8_t *)port_malloc(len, false);
    if (copy == nullptr) {
        qv_raise_msg(&qv_type_MemoryError, nullptr);
    }
    memcpy(copy, data, len);
    return copy;
}

// Without a busy pin the panel counts as idle, so wait_for_busy() returns at once and background()
// falls back on refresh_time.
bool is_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->busy == qv_const_none) {
        return false;
    }
    auto *pin = (digitalio_digitalinout_obj_t *)QV_OBJ_TO_PTR(self->busy);
    return common_hal_digitalio_digitalinout_get_value(pin) == self->busy_state;
}

// An interrupt also ends the wait, so on return the panel may still be busy.
void wait_for_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    while (is_busy(self) && !qv_hal_is_interrupted()) {
        background_callback_run_all();
    }
}

// Entries: command, length (bit 7: a delay byte follows the data), data,
// delay; with two-byte lengths a flag byte (bit 7) and a count byte.
void send_command_sequence(epaperdisplay_epaperdisplay_obj_t *self, bool wait, const uint8_t *seq, uint32_t len) {
    uint32_t header = self->two_byte_sequence_length ? 3 : 2;
    for (uint32_t i = 0; i < len;) {
        uint8_t command = seq[i];
        bool delay = (seq[i + 1] & DELAY) != 0;
        // With one-byte lengths, 0x12 0x80 0x0A is command 0x12 with no data and a 10 ms delay,
        // and i moves on by 3. With two-byte lengths the same entry is 0x12 0x80 0x00 0x0A and i
        // moves on by 4.
        uint32_t n = self->two_byte_sequence_length ? seq[i + 2] : (seq[i + 1] & 0x7F);
        const uint8_t *data = seq + i + header;
        // Another user may hold the bus, so background work runs until it is released. An
        // interrupt here drops the rest of the sequence.
        while (!displayio_display_bus_begin_transaction(&self->bus)) {
            background_callback_run_all();
            if (qv_hal_is_interrupted()) {
                return;
            }
        }
        displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
        displayio_display_bus_send(&self->bus, DISPLAY_DATA, self->chip_select, data, n);
        displayio_display_bus_end_transaction(&self->bus);
        if (delay) {
            // The delay byte sits just after the data, hence data[n]. The value 255 stands for 500
            // ms; the others are plain milliseconds.
            qv_hal_delay_ms(data[n] == 255 ? 500 : data[n]);
        }
        // Used for the start sequence, whose commands need an idle panel between them. The refresh
        // and stop sequences go out without it, so a running refresh doesn't block the program.
        if (wait) {
            wait_for_busy(self);
        }
        if (qv_hal_is_interrupted()) {
            return;
        }
        i += header + n + (delay ? 1 : 0);
    }
}

// Balances the supervisor_enable_tick() of finish_update(). The flag is cleared before sending
// because sending can run background work, and a background() call from there must not finish the
// same refresh twice.
void finish_refreshing(epaperdisplay_epaperdisplay_obj_t *self) {
    supervisor_disable_tick();
    self->refreshing = false;
    send_command_sequence(self, false, self->stop_sequence, self->stop_sequence_len);
}

bool start_update(epaperdisplay_epaperdisplay_obj_t *self) {
    // The bus is tested first, so a busy bus returns before the core is marked as refreshing.
    // After a true result the caller must reach finish_update(), which ends the core's refresh.
    if (!displayio_display_bus_is_free(&self->bus) || !displayio_display_core_start_refresh(&self->core)) {
        return false;
    }
    self->bus.p->bus_reset(self->bus.bus);
    qv_hal_delay_ms(self->start_up_time_ms);
    send_command_sequence(self, true, self->start_sequence, self->start_sequence_len);
    return true;
}

void finish_update(epaperdisplay_epaperdisplay_obj_t *self) {
    send_command_sequence(self, false, self->refresh_sequence, self->refresh_sequence_len);
    supervisor_enable_tick();
    // Set after the refresh sequence has gone out, so background() can't send the stop sequence in
    // the middle of it.
    self->refreshing = true;
    displayio_display_core_finish_refresh(&self->core);
}

// One area's planes; false when a transaction could not begin.
bool refresh_area(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    // An area wholly off the panel counts as sent, so the caller carries on with the next one.
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return true;
    }
    _displayio_colorspace_t &cs = self->core.colorspace;
    uint32_t depth = cs.depth;
    uint32_t ppw = 32 / depth;
    uint32_t width = displayio_area_width(&clipped), height = displayio_area_height(&clipped);
    // Strips of columns when one row is more than the buffer holds.
    if (width > ppw * BUFFER_WORDS) {
        // At depth 4 a strip is 8 * 128 = 1024 columns, so a width of 1200 gives strips of 1024
        // and 176. The recursion goes one level deep, as no strip exceeds the limit, and both
        // planes of a strip are sent before the next strip starts.
        for (uint32_t x = 0; x < width; x += ppw * BUFFER_WORDS) {
            displayio_area_t strip = clipped;
            strip.x1 = (int16_t)(clipped.x1 + x);
            strip.x2 = (int16_t)(x + ppw * BUFFER_WORDS < width ? strip.x1 + ppw * BUFFER_WORDS : clipped.x2);
            if (!refresh_area(self, &strip)) {
                return false;
            }
        }
        return true;
    }
    // Whole rows per band: at depth 1 a 400 by 300 area exceeds 4096 pixels, so a band is 4096 /
    // 400 = 10 rows, which is 4000 pixels or 500 bytes.
    uint32_t rows = width * height <= ppw * BUFFER_WORDS ? height : (ppw * BUFFER_WORDS) / width;
    rows = rows < 1 ? 1 : rows;
    uint32_t passes = self->write_color_ram_command == NO_COMMAND ? 1 : 2;
    uint32_t buffer[BUFFER_WORDS];
    // One bit per pixel. The largest band, 4096 pixels at depth 1, clears 4096 / 32 + 1 = 129
    // words below, which is why there is one word more than in buffer.
    uint32_t mask[BUFFER_WORDS + 1];
    for (uint32_t pass = 0; pass < passes; pass++) {
        // The region is set again for the second plane, which writes the same area from its start.
        // Without a row command no window can be set, and the refresh function then passes the
        // whole panel.
        if (self->bus.row_command != NO_COMMAND &&
            !displayio_display_bus_set_region_to_update(&self->bus, &self->core, &clipped)) {
            return false;
        }
        if (!displayio_display_bus_begin_transaction(&self->bus)) {
            return false;
        }
        uint8_t command = (uint8_t)(pass == 0 ? self->write_black_ram_command : self->write_color_ram_command);
        displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
        for (uint32_t y = 0; y < height; y += rows) {
            displayio_area_t sub = clipped;
            sub.y1 = (int16_t)(clipped.y1 + y);
            sub.y2 = (int16_t)(y + rows < height ? sub.y1 + rows : clipped.y2);
            uint32_t pixels = (uint32_t)displayio_area_width(&sub) * displayio_area_height(&sub);
            uint32_t bytes = depth < 8 ? pixels / (8 / depth) : pixels * depth / 8;
            // Rounded up so that clearing and inverting cover a last partial word; the send still
            // uses the exact byte count.
            uint32_t words = (bytes + 3) / 4;
            memset(mask, 0, (pixels / 32 + 1) * 4);
            memset(buffer, 0, words * 4);
            // Back to the black plane's settings for every band, because the second pass changes
            // these shared fields and they would otherwise carry over into the next area's first
            // pass.
            if (!self->acep) {
                cs.grayscale_bit = 7;
                cs.grayscale = true;
            }
            bool draw = true;
            if (pass == 1) {
                if (self->grayscale) {
                    cs.grayscale_bit = 6; // the second bit plane
                } else if (cs.tricolor) {
                    cs.grayscale = false; // the accent plane
                } else if (!cs.sixcolor && !cs.sevencolor) {
                    // With no content for the second plane the buffer stays zero, yet it is still
                    // sent so that the panel's colour RAM is overwritten: zeros, or ones when
                    // color_bits_inverted is set.
                    draw = false;
                }
            }
            if (draw) {
                displayio_display_core_fill_area(&self->core, &sub, mask, buffer);
            }
            // Inverts after drawing, so pixels that no layer covered are flipped too.
            if (pass == 0 ? self->black_bits_inverted : self->color_bits_inverted) {
                for (uint32_t i = 0; i < words; i++) {
                    buffer[i] = ~buffer[i];
                }
            }
            displayio_display_bus_send(&self->bus, DISPLAY_DATA, self->chip_select, (const uint8_t *)buffer, bytes);
            background_callback_run_all();
        }
        displayio_display_bus_end_transaction(&self->bus);
    }
    return true;
}

// Advanced-colour panels are cleared to white before each picture.
void clear_acep(epaperdisplay_epaperdisplay_obj_t *self) {
    // If the clear can't start, the picture's own start_update() tests the same conditions again.
    if (!start_update(self)) {
        return;
    }
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        background_callback_run_all();
    }
    uint8_t command = (uint8_t)self->write_black_ram_command;
    displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
    uint8_t row[256];
    // At 4 bits per pixel a byte holds two pixels, here both of value 7.
    memset(row, 0x77, sizeof(row));
    // The size comes from the panel's own area, not the rotated width and height, so rotation
    // doesn't affect the clear.
    uint16_t panel_height = displayio_area_height(&self->core.area);
    uint32_t row_bytes = displayio_area_width(&self->core.area) / 2;
    for (uint16_t y = 0; y < panel_height; y++) {
        // A row may be longer than the buffer: 800 pixels are 400 bytes, sent as 256 and then 144.
        for (uint32_t done = 0; done < row_bytes; done += sizeof(row)) {
            uint32_t n = row_bytes - done < sizeof(row) ? row_bytes - done : sizeof(row);
            displayio_display_bus_send(&self->bus, DISPLAY_DATA, self->chip_select, row, n);
        }
    }
    displayio_display_bus_end_transaction(&self->bus);
    finish_update(self);
    // The picture needs a panel that has finished clearing. The loop relies on background()
    // running among the callbacks to reset refreshing.
    while (self->refreshing && !qv_hal_is_interrupted()) {
        background_callback_run_all();
    }
}

// Leaves the root group alone when the terminal isn't running or its group is already shown
// elsewhere.
void show_terminal(epaperdisplay_epaperdisplay_obj_t *self) {
    if (supervisor_terminal_started() && !supervisor_terminal_group.in_group) {
        displayio_display_core_set_root_group(&self->core, &supervisor_terminal_group);
    }
}

} // namespace

void epaperdisplay_check_sequence(const uint8_t *data, uint32_t len, bool two_byte_lengths, qstr name) {
    uint32_t header = two_byte_lengths ? 3 : 2;
    for (uint32_t i = 0; i < len;) {
        // Checked before the length bytes are read. Since i is below len, len - i can't wrap.
        if (len - i < header) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), name);
        }
        uint32_t n = two_byte_lengths ? data[i + 2] : (data[i + 1] & 0x7F);
        uint32_t entry = header + n + ((data[i + 1] & DELAY) ? 1 : 0);
        // For example, 0x01 0x82 0xAA with one-byte lengths announces 2 + 2 + 1 = 5 bytes where 3
        // remain, so it is rejected. An empty sequence passes.
        if (entry > len - i) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), name);
        }
        i += entry;
    }
}

void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *a) {
    bool acep = a->acep || a->spectra6;
    bool highlight = a->highlight_color != 0;
    // Zero means no highlight colour, so a second accent counts only beside a non-zero first one.
    bool four = highlight && a->highlight_color2 != 0;
    uint16_t depth = acep ? 4 : 1;
    // Two bits whenever the accents share one plane or there are two accents.
    if ((highlight && a->write_color_ram_command == NO_COMMAND) || four) {
        depth = 2;
    }
    // Grayscale needs the second pass for its low bit plane, so it is dropped when the accent
    // shares the single RAM, and for the 4-bit colour panels.
    bool grayscale = a->grayscale && !acep && !(highlight && a->write_color_ram_command == NO_COMMAND);
    // The steps below can raise, and the other functions compare busy with None, so it gets a
    // valid value first.
    self->busy = qv_const_none;
    // The core's grayscale argument is true at depth 1 and false at 2 and 4. Reversed pixel order
    // puts the leftmost pixel in the top bits: at depth 1, pixel 0 is shifted by 7.
    displayio_display_core_construct(&self->core, a->width, a->height, a->rotation, depth, (depth & 1) != 0, true, 1,
                                     true, true);
    _displayio_colorspace_t &cs = self->core.colorspace;
    if (highlight) {
        cs.tricolor = !four;
        cs.fourcolor = four;
        cs.tricolor_hue = displayio_colorconverter_compute_hue(a->highlight_color);
        if (four) {
            cs.fourcolor_hue = displayio_colorconverter_compute_hue(a->highlight_color2);
        }
    }
    cs.sixcolor = a->spectra6;
    cs.sevencolor = a->acep;
    displayio_display_bus_construct(&self->bus, a->bus, a->ram_width, a->ram_height, a->colstart, a->rowstart,
                                    a->set_column_window_command, a->set_row_window_command,
                                    a->set_current_column_command, a->set_current_row_command, false,
                                    a->always_toggle_chip_select, false, a->address_little_endian);
    self->chip_select = a->always_toggle_chip_select ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    self->milliseconds_per_frame = (uint32_t)(a->seconds_per_frame * 1000.0f);
    // This and refresh_time are kept in 16 bits, so both must stay below 65.536 seconds.
    self->start_up_time_ms = (uint16_t)(a->start_up_time * 1000.0f);
    self->refresh_time = (uint16_t)(a->refresh_time * 1000.0f);
    self->write_black_ram_command = a->write_black_ram_command;
    self->write_color_ram_command = a->write_color_ram_command;
    self->black_bits_inverted = a->black_bits_inverted;
    self->color_bits_inverted = a->color_bits_inverted;
    self->busy_state = a->busy_state;
    self->refreshing = false;
    self->grayscale = grayscale;
    self->acep = acep;
    self->two_byte_sequence_length = a->two_byte_sequence_length;
    self->start_sequence = copy_outside_heap(a->start_sequence, a->start_sequence_len);
    self->start_sequence_len = (uint16_t)a->start_sequence_len;
    self->stop_sequence = copy_outside_heap(a->stop_sequence, a->stop_sequence_len);
    self->stop_sequence_len = (uint16_t)a->stop_sequence_len;
    self->refresh_sequence = copy_outside_heap(a->refresh_sequence, a->refresh_sequence_len);
    self->refresh_sequence_len = (uint16_t)a->refresh_sequence_len;
    bool owned;
    // Claimed after the three copies, so running out of memory there leaves the pin untouched.
    self->busy = digitalinout_protocol_from_pin(a->busy_pin, QV_QSTR_busy_pin, true, true, &owned);
    show_terminal(self);
}

uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // Zero means no refresh has happened yet, so the first one needn't wait.
    if (self->core.last_refresh == 0) {
        return 0;
    }
    uint64_t elapsed = supervisor_ticks_ms64() - self->core.last_refresh;
    // With a period of 180000 ms and 50000 ms elapsed, 130000 remain. The comparison comes first
    // because the unsigned subtraction would wrap once the period has passed.
    return elapsed >= self->milliseconds_per_frame ? 0 : (uint32_t)(self->milliseconds_per_frame - elapsed);
}

bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // With a busy line, a refresh whose panel has gone idle is closed here instead of waiting for
    // background(), so its stop sequence precedes the next reset.
    if (self->refreshing && self->busy != qv_const_none) {
        if (is_busy(self)) {
            return false;
        }
        finish_refreshing(self);
    }
    if (self->core.current_group == nullptr) {
        return true;
    }
    if (common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self) != 0 ||
        !displayio_display_bus_is_free(&self->bus)) {
        return false;
    }
    displayio_area_t whole = self->core.area;
    // The copy must be a list of one, as the loop below follows next.
    whole.next = nullptr;
    const displayio_area_t *areas = &whole;
    // Partial updates need a row command to address a window; without one the whole panel is sent.
    if (!self->core.full_refresh && self->bus.row_command != NO_COMMAND) {
        areas = displayio_group_get_refresh_areas(self->core.current_group, nullptr);
        // Nothing changed, so return before the panel is reset or cleared.
        if (areas == nullptr) {
            return true;
        }
    }
    if (self->acep) {
        clear_acep(self);
    }
    // An interrupt may have cut short the wait in clear_acep(), leaving the panel busy, so no
    // picture is started then.
    if (qv_hal_is_interrupted() || !start_update(self)) {
        return false;
    }
    bool complete = true;
    for (const displayio_area_t *a = areas; a != nullptr && complete; a = a->next) {
        complete = refresh_area(self, a);
    }
    // Runs even after a failed area, because start_update() has opened the core's refresh and it
    // must be closed.
    finish_update(self);
    // What could not be sent is sent whole next time.
    if (!complete) {
        self->core.full_refresh = true;
    }
    return true;
}

bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    // Lets pending display work run first, so a program polling this in a loop can see the refresh
    // end.
    displayio_background();
    return self->refreshing;
}

void common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence, uint32_t len,
                                                                float seconds_per_frame) {
    // Copied before the old sequence is freed, so a MemoryError leaves the old mode intact and the
    // argument may even point into the current sequence.
    uint8_t *copy = copy_outside_heap(start_sequence, len);
    port_free(self->start_sequence);
    self->start_sequence = copy;
    self->start_sequence_len = (uint16_t)len;
    // The new period counts from the last refresh already made, so it can allow or delay the very
    // next one.
    self->milliseconds_per_frame = (uint32_t)(seconds_per_frame * 1000.0f);
}

void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation) {
    displayio_display_core_change_rotation(&self->core, rotation);
}

bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self, qv_obj_t group) {
    return displayio_display_core_set_root_group(&self->core,
                                                 group == qv_const_none ? nullptr : native_group(group));
}

qv_obj_t common_hal_epaperdisplay_epaperdisplay_get_root_group(epaperdisplay_epaperdisplay_obj_t *self) {
    return self->core.current_group == nullptr ? qv_const_none : QV_OBJ_FROM_PTR(self->core.current_group);
}

namespace {

epaperdisplay_epaperdisplay_obj_t *display_of(qv_obj_t obj) {
    return (epaperdisplay_epaperdisplay_obj_t *)QV_OBJ_TO_PTR(obj);
}

void background(qv_obj_t obj) {
    epaperdisplay_epaperdisplay_obj_t *self = display_of(obj);
    if (!self->refreshing) {
        return;
    }
    // Without a busy line the end is judged by time alone: more than refresh_time ms since the
    // core's last refresh tick.
    bool done = self->busy != qv_const_none ? !is_busy(self)
                                            : supervisor_ticks_ms64() - self->core.last_refresh > self->refresh_time;
    if (done) {
        finish_refreshing(self);
    }
}

void reset_between_runs(qv_obj_t obj) {
    epaperdisplay_epaperdisplay_obj_t *self = display_of(obj);
    // A group on the program's heap vanishes with that heap, so it is detached before the terminal
    // is offered the display. A group outside it, such as the terminal's, stays.
    if (self->core.current_group != nullptr && gc_ptr_on_heap(self->core.current_group)) {
        displayio_display_core_set_root_group(&self->core, nullptr);
    }
    show_terminal(self);
    self->core.full_refresh = true;
}

void release(qv_obj_t obj) {
    epaperdisplay_epaperdisplay_obj_t *self = display_of(obj);
    // Must come first: the stop sequence still needs its buffer, the bus and the busy pin, all
    // given up or freed below.
    if (self->refreshing) {
        wait_for_busy(self);
        finish_refreshing(self);
    }
    release_display_core(&self->core);
    if (self->busy != qv_const_none) {
        digitalinout_deinit(self->busy);
        port_free(QV_OBJ_TO_PTR(self->busy));
        // Keeps is_busy() from reading the freed pin object.
        self->busy = qv_const_none;
    }
    port_free(self->start_sequence);
    port_free(self->stop_sequence);
    port_free(self->refresh_sequence);
    self->start_sequence = self->stop_sequence = self->refresh_sequence = nullptr;
}

// Reports the core's and the bus's references to the collector. The sequences and the busy pin
// live on the outer heap, so they are left out.
void collect_ptrs(qv_obj_t obj) {
    epaperdisplay_epaperdisplay_obj_t *self = display_of(obj);
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}

} // namespace

const display_p_t epaperdisplay_display_p = {QV_QSTR_protocol_display, background, reset_between_runs, release,
                                             collect_ptrs};
