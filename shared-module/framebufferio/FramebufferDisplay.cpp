/*
 * Composes a tree of display groups into a memory image owned by a provider object, then hands the
 * provider a bit mask of the rows that changed. Explicit refresh calls and the background step
 * both lead to refresh_display, which collects the changed areas, draws each in bands through a
 * stack buffer, marks its rows and swaps once at the end. The background step can also swap with
 * an empty mask to keep the panel alive. The provider may vanish while the display exists, so
 * after construction its presence is tested before its protocol is used.
 */
#include "shared-module/framebufferio/FramebufferDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/terminal.h"
#include "supervisor/shared/tick.h"

namespace {

// A refresh fills at most this much at a time on the stack (one row when a
// row is larger); a row wider than the cap goes in pieces of columns.
constexpr uint32_t BUFFER_WORDS = 128;
// Both the pixel buffer and the mask in refresh_area take their size from this, so each word added
// costs eight bytes of stack.
constexpr uint32_t MAX_BUFFER_WORDS = 512;
// The longest a panel goes without a swap: memory LCDs need VCOM inverted
// about once a second even when nothing changes.
constexpr uint64_t KEEPALIVE_MS = 1000;

template <typename T> T slot_or(T (*slot)(qv_obj_t), qv_obj_t fb, T otherwise) {
    return slot != nullptr ? slot(fb) : otherwise;
}

void show_terminal(framebufferio_framebufferdisplay_obj_t *self) {
    if (supervisor_terminal_started() && !supervisor_terminal_group.in_group) {
        displayio_display_core_set_root_group(&self->core, &supervisor_terminal_group);
    }
}

uint16_t panel_rows(const framebufferio_framebufferdisplay_obj_t *self) {
    return uint16_t(self->core.area.y2);
}

} // namespace

bool framebufferio_framebufferdisplay_provider_present(framebufferio_framebufferdisplay_obj_t *self) {
    // The provider's slot may have been freed (deinit) or reused by another
    // bus or another panel since this display was made.
    auto *base = static_cast<const qv_obj_base_t *>(QV_OBJ_TO_PTR(self->framebuffer));
    // The order of the tests matters: the type must be set before the protocol lookup, and the
    // protocol must match before its functions are called. The size is compared because the dirty
    // mask and the row offsets were laid out for the original panel.
    const framebuffer_p_t *p = self->framebuffer_protocol;
    return base->type != nullptr && base->type != &qv_type_NoneType &&
           qv_proto_get(QV_QSTR_protocol_framebuffer, self->framebuffer) == p &&
           p->get_width(self->framebuffer) == self->core.area.x2 &&
           p->get_height(self->framebuffer) == self->core.area.y2;
}

// The checks and the one allocation come before the first write to self, so a rejected framebuffer
// leaves self unchanged and nothing to free.
void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           qv_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh) {
    const auto *p = static_cast<const framebuffer_p_t *>(
        qv_proto_get_or_throw(QV_QSTR_protocol_framebuffer, framebuffer));
    uint16_t width = uint16_t(p->get_width(framebuffer));
    uint16_t height = uint16_t(p->get_height(framebuffer));
    int depth = slot_or(p->get_color_depth, framebuffer, 16);
    int fps = slot_or(p->get_native_frames_per_second, framebuffer, 60);
    if (width == 0 || height == 0 || fps < 1 || !(depth == 1 || depth == 2 || depth == 4 || depth == 8 ||
                                                  depth == 16 || depth == 24 || depth == 32)) {
        qv_arg_error_invalid(QV_QSTR_framebuffer);
    }
    uint32_t row_stride = uint32_t(slot_or(p->get_row_stride, framebuffer, 0));
    if (row_stride == 0) {
        row_stride = uint32_t(width) * uint32_t(depth) / 8;
    }
    uint32_t first_pixel_offset = uint32_t(slot_or(p->get_first_pixel_offset, framebuffer, 0));
    qv_buffer_info_t info = {};
    p->get_bufinfo(framebuffer, &info);
    // The last row needs its pixels only, not a full stride. For 400x240 at depth 1 with stride 52
    // and offset 2 that is 2 + 52 * 239 + 50 = 12480 bytes. The sum is 64-bit so that large values
    // from a provider do not wrap and pass.
    uint64_t needed = uint64_t(first_pixel_offset) + uint64_t(row_stride) * (height - 1) + uint64_t(width) * depth / 8;
    // Stride and offset are stored in 16 bits, hence the caps; these also reject a negative value,
    // which became huge in the cast to unsigned.
    if (info.buf == nullptr || info.len < needed || row_stride > 0xFFFF || first_pixel_offset > 0xFFFF) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_framebuffer);
    }
    // One bit per panel row: 240 rows take 31 bytes. The memsets that clear the mask use the same
    // formula and must change with it.
    auto *dirty = static_cast<uint8_t *>(port_malloc(height / 8u + 1, false));
    if (dirty == nullptr) {
        qv_raise_msg(&qv_type_MemoryError, nullptr);
    }
    self->framebuffer = framebuffer;
    self->framebuffer_protocol = p;
    self->bufinfo = info;
    self->dirty_rows = dirty;
    self->row_stride = uint16_t(row_stride);
    self->first_pixel_offset = uint16_t(first_pixel_offset);
    displayio_display_core_construct(&self->core, width, height, 0, uint16_t(depth),
                                     slot_or(p->get_grayscale, framebuffer, depth < 8),
                                     slot_or(p->get_pixels_in_byte_share_row, framebuffer, false),
                                     uint8_t(slot_or(p->get_bytes_per_cell, framebuffer, 2)),
                                     slot_or(p->get_reverse_pixels_in_byte, framebuffer, false),
                                     slot_or(p->get_reverse_pixels_in_word, framebuffer, false));
    self->first_manual_refresh = !auto_refresh;
    self->native_frames_per_second = uint16_t(fps);
    // Whole milliseconds, rounded down: 60 frames per second gives 16, and as background waits for
    // more than that, an automatic refresh needs at least 17 ms since last_refresh.
    self->native_ms_per_frame = uint16_t(1000 / fps);
    if (rotation != 0) {
        common_hal_framebufferio_framebufferdisplay_set_rotation(self, rotation);
    }
    show_terminal(self);
    // The tick runs for the display's whole life: auto-refresh and the
    // panel's keepalive both come from the background step.
    supervisor_enable_tick();
    self->auto_refresh = auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh) {
    // Switching auto-refresh off arms one unpaced manual refresh, so the next explicit call does
    // not wait for its frame time.
    self->first_manual_refresh = !auto_refresh;
    self->auto_refresh = auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation) {
    displayio_display_core_change_rotation(&self->core, rotation);
}

bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                qv_obj_t group) {
    return displayio_display_core_set_root_group(&self->core,
                                                 group == qv_const_none ? nullptr : native_group(group));
}

qv_obj_t common_hal_framebufferio_framebufferdisplay_get_root_group(framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.current_group == nullptr ? qv_const_none : QV_OBJ_FROM_PTR(self->core.current_group);
}

namespace {

void mark_row(framebufferio_framebufferdisplay_obj_t *self, uint32_t y) {
    // Row 10 sets bit 2 of byte 1. Overlapping areas may mark the same row twice without effect.
    self->dirty_rows[y / 8] |= uint8_t(1u << (y % 8));
}

// Draws one area into the framebuffer, a band of rows at a time, marking
// the rows it touched.
void refresh_area(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return;
    }
    uint32_t depth = self->core.colorspace.depth;
    uint32_t ppw = 32 / depth; // pixels per word
    uint32_t width = displayio_area_width(&clipped), height = displayio_area_height(&clipped);
    uint32_t max_width = MAX_BUFFER_WORDS * ppw;
    // At depth 16 the limit is 1024 pixels, so a 1500-pixel area becomes strips of 1024 and 476,
    // each passed through this function again.
    if (width > max_width) {
        for (uint32_t x = 0; x < width; x += max_width) {
            displayio_area_t strip = clipped;
            strip.x1 = int16_t(clipped.x1 + x);
            strip.x2 = int16_t(x + max_width < width ? strip.x1 + max_width : clipped.x2);
            refresh_area(self, &strip);
        }
        return;
    }
    uint32_t rows_per_buffer = height;
    if (width * height > ppw * BUFFER_WORDS) {
        // At depth 1 the budget is 4096 pixels, so a 400-pixel width gives bands of 10 rows. At
        // depth 16 it is 256 pixels, so a 320-pixel width gives 0, which is raised to one row; the
        // array is larger than the budget to hold such a row.
        rows_per_buffer = (ppw * BUFFER_WORDS) / width;
        if (rows_per_buffer == 0) {
            rows_per_buffer = 1;
        }
    }
    uint32_t buffer[MAX_BUFFER_WORDS];
    uint32_t mask[MAX_BUFFER_WORDS + 1];
    uint32_t mask_words = rows_per_buffer * width / 32 + 1;
    // Only the row's own pixel bytes are written, though clipping may have
    // widened the area past the panel's edge to a whole cell.
    uint32_t row_end = (uint32_t(self->core.area.x2) * depth + 7) / 8;
    uint32_t start = uint32_t(clipped.x1) * depth / 8;
    uint32_t src_bytes = width * depth / 8;
    // If an area spans columns 0 to 112 on a 100-pixel panel at depth 1, a drawn row has 14 bytes
    // but the panel's row ends at 13, so 13 are copied. src still steps by 14 to stay on row
    // boundaries.
    uint32_t copy = start + src_bytes > row_end ? row_end - start : src_bytes;
    auto *image = static_cast<uint8_t *>(self->bufinfo.buf);
    for (uint32_t y0 = 0; y0 < height; y0 += rows_per_buffer) {
        displayio_area_t sub = clipped;
        sub.y1 = int16_t(clipped.y1 + y0);
        sub.y2 = int16_t(y0 + rows_per_buffer < height ? sub.y1 + rows_per_buffer : clipped.y2);
        uint32_t pixels = width * uint32_t(displayio_area_height(&sub));
        // Both arrays are reused for each band and start from zero, so nothing of the band before
        // shows through; the pixel size is rounded up to whole words.
        memset(mask, 0, mask_words * 4);
        memset(buffer, 0, (pixels * depth / 8 + 3) & ~3u);
        displayio_display_core_fill_area(&self->core, &sub, mask, buffer);
        const auto *src = reinterpret_cast<const uint8_t *>(buffer);
        for (int32_t y = sub.y1; y < sub.y2; y++, src += src_bytes) {
            size_t offset = self->first_pixel_offset + size_t(self->row_stride) * size_t(y) + start;
            // The image is fetched anew for each refresh and may be shorter than at construction;
            // a row that would not fit is neither written nor marked.
            if (offset + copy <= self->bufinfo.len) {
                memcpy(image + offset, src, copy);
                mark_row(self, uint32_t(y));
            }
        }
        // USB and the rest must not wait for a whole frame.
        background_callback_run_all();
    }
}

void swap(framebufferio_framebufferdisplay_obj_t *self) {
    self->framebuffer_protocol->swapbuffers(self->framebuffer, self->dirty_rows);
    self->last_swap = supervisor_ticks_ms64();
}

void refresh_display(framebufferio_framebufferdisplay_obj_t *self) {
    if (!framebufferio_framebufferdisplay_provider_present(self)) {
        return;
    }
    self->framebuffer_protocol->get_bufinfo(self->framebuffer, &self->bufinfo);
    // The null test comes first so that a provider that is not ready leaves the refresh unstarted.
    // Once it has started, finish_refresh follows whether or not there was anything to draw.
    if (self->bufinfo.buf == nullptr || !displayio_display_core_start_refresh(&self->core)) {
        return;
    }
    const displayio_area_t *areas = nullptr;
    displayio_area_t whole = self->core.area;
    whole.next = nullptr;
    if (self->core.full_refresh) {
        areas = &whole;
    } else if (self->core.current_group != nullptr) {
        areas = displayio_group_get_refresh_areas(self->core.current_group, nullptr);
    }
    // No areas means no swap. The mask is cleared once per refresh, not per area, so it gathers
    // the rows of the whole list.
    if (areas != nullptr) {
        memset(self->dirty_rows, 0, panel_rows(self) / 8u + 1);
        self->framebuffer_protocol->get_bufinfo(self->framebuffer, &self->bufinfo);
        for (const displayio_area_t *a = areas; a != nullptr; a = a->next) {
            refresh_area(self, a);
        }
        swap(self);
    }
    displayio_display_core_finish_refresh(&self->core);
}

} // namespace

bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame, uint32_t maximum_ms_per_frame) {
    // Pacing applies only with auto-refresh off, a target given and the first manual refresh
    // already done. A true result means that pacing let the call through; refresh_display may
    // still have drawn nothing.
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms_per_frame != 0xFFFFFFFF &&
        !displayio_display_core_pace_manual_refresh(&self->core, &self->last_refresh_call, target_ms_per_frame,
                                                    maximum_ms_per_frame)) {
        return false;
    }
    self->first_manual_refresh = false;
    refresh_display(self);
    return true;
}

// ---- the display slot's operations ----------------------------------------------------------

namespace {

framebufferio_framebufferdisplay_obj_t *display_of(qv_obj_t obj) {
    return static_cast<framebufferio_framebufferdisplay_obj_t *>(QV_OBJ_TO_PTR(obj));
}

void background(qv_obj_t obj) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(obj);
    if (!framebufferio_framebufferdisplay_provider_present(self)) {
        return;
    }
    uint64_t now = supervisor_ticks_ms64();
    if (self->auto_refresh && now - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
    // refresh_area runs background callbacks between bands. Should this step be entered from
    // there, the in-progress test stops it from clearing rows already marked and swapping a
    // half-drawn image.
    if (now - self->last_swap >= KEEPALIVE_MS && !self->core.refresh_in_progress) {
        self->framebuffer_protocol->get_bufinfo(self->framebuffer, &self->bufinfo);
        if (self->bufinfo.buf != nullptr) {
            memset(self->dirty_rows, 0, panel_rows(self) / 8u + 1);
            swap(self);
        }
    }
}

void release(qv_obj_t obj) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(obj);
    self->auto_refresh = false;
    supervisor_disable_tick();
    release_display_core(&self->core);
    // The terminal runs only while a display shows it.
    supervisor_stop_terminal();
    // A provider already gone must not be called. The check reads core.area, so it relies on
    // release_display_core leaving that field as it was.
    if (framebufferio_framebufferdisplay_provider_present(self)) {
        self->framebuffer_protocol->deinit(self->framebuffer);
    }
    port_free(self->dirty_rows);
    self->dirty_rows = nullptr;
}

void reset_between_runs(qv_obj_t obj) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(obj);
    if (!framebufferio_framebufferdisplay_provider_present(self)) {
        release(obj);
        self->base.type = &qv_type_NoneType;
        return;
    }
    self->auto_refresh = true;
    self->first_manual_refresh = false;
    // The finished program's groups go with its heap.
    if (self->core.current_group != nullptr && gc_ptr_on_heap(self->core.current_group)) {
        displayio_display_core_set_root_group(&self->core, nullptr);
    }
    supervisor_stop_terminal();
    // The terminal is restarted for the core's present size, and this must precede show_terminal,
    // which does nothing while the terminal is not started.
    supervisor_start_terminal(self->core.width, self->core.height);
    show_terminal(self);
    // The image may still hold the last program's output, so the next refresh redraws the whole
    // panel.
    self->core.full_refresh = true;
}

void collect_ptrs(qv_obj_t obj) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(obj);
    displayio_display_core_collect_ptrs(&self->core);
    // Marks the provider too, so that one on the collected heap is kept while the display refers
    // to it.
    gc_collect_ptr(QV_OBJ_TO_PTR(self->framebuffer));
}

} // namespace

const display_p_t framebufferio_display_p = {QV_QSTR_protocol_display, background, reset_between_runs, release,
                                             collect_ptrs};
