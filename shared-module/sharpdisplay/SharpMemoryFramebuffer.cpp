/*
 * Drives a Sharp or JDI memory panel from an image kept in the form that goes over SPI: a mode
 * byte, then for each row an address byte, the pixels and a trailing byte. The constructor writes
 * the fixed bytes once, the protocol table hands out the buffer with the offset and stride that
 * lead to the pixels, and swapbuffers sends rows straight from memory. The full_refresh flag links
 * them: it is set at construction and by a swap that cannot get the bus, and it overrides the
 * dirty mask until a swap goes through.
 */
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include <cstring>

#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "supervisor/port_heap.h"

namespace {

constexpr uint8_t MODE_SHARP = 0x80;
constexpr uint8_t MODE_JDI = 0x90;
constexpr uint8_t VCOM = 0x40;

sharpdisplay_framebuffer_obj_t *fb_of(qv_obj_t obj) {
    return static_cast<sharpdisplay_framebuffer_obj_t *>(QV_OBJ_TO_PTR(obj));
}

// SPI sends the high bit first, while the Sharp panel takes the row address low bit first.
// Nibbles, pairs and single bits are swapped in turn: 0x01 becomes 0x10, 0x40, then 0x80.
uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// JDI packs two pixels into a byte and Sharp eight, both rounded up: a width of 145 takes 73 or 19
// bytes.
uint16_t pixel_bytes(const sharpdisplay_framebuffer_obj_t *self) {
    return uint16_t(self->jdi_display ? (self->width + 1) / 2 : (self->width + 7) / 8);
}

} // namespace

// Adds the address byte before the pixels and the trailing byte after them, so 144 pixels give 20
// for Sharp and 74 for JDI.
uint16_t sharpdisplay_framebuffer_stride(const sharpdisplay_framebuffer_obj_t *self) {
    return uint16_t(pixel_bytes(self) + 2);
}

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   qv_obj_t chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display) {
    self->width = width;
    self->height = height;
    self->jdi_display = jdi_display;
    self->baudrate = baudrate;
    size_t stride = sharpdisplay_framebuffer_stride(self);
    // The 2 is the mode byte in front and a spare byte behind the last row.
    size_t len = stride * height + 2;
    auto *image = static_cast<uint8_t *>(port_malloc(len, true));
    if (image == nullptr) {
        qv_raise_msg_varg(&qv_type_MemoryError, QV_ERROR_TEXT("Failed to allocate %q buffer"), QV_QSTR_framebuffer);
    }
    bool owned;
    nlr_buf_t nlr;
    // Taking the pin may raise, and nothing would then own the image, so it is freed before the
    // exception is passed on.
    if (nlr_push(&nlr) == 0) {
        self->chip_select = digitalinout_protocol_from_pin(chip_select, QV_QSTR_chip_select, false, true, &owned);
        nlr_pop();
    } else {
        port_free(image);
        nlr_jump(nlr.ret_val);
    }
    // The panel listens while chip select is high, so it stays low between
    // transfers: the SPI bus is shared with other devices.
    digitalinout_switch_to_output(self->chip_select, false, DRIVE_MODE_PUSH_PULL);
    common_hal_busio_spi_never_reset(spi);
    self->bus = spi;
    memset(image, 0, len);
    image[0] = jdi_display ? MODE_JDI : MODE_SHARP;
    for (size_t r = 0; r < height; r++) {
        // Panel rows count from 1.
        uint8_t address = uint8_t(r + 1);
        image[1 + r * stride] = jdi_display ? address : reverse_bits(address);
    }
    self->bufinfo.buf = image;
    self->bufinfo.len = len;
    self->bufinfo.typecode = 'B';
    self->full_refresh = true;
}

void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self) {
    if (self->chip_select != QV_OBJ_NULL && self->chip_select != qv_const_none) {
        digitalinout_deinit(self->chip_select);
        port_free(QV_OBJ_TO_PTR(self->chip_select));
    }
    port_free(self->bufinfo.buf);
    // Also nulls the bus, which swapbuffers tests before it sends.
    memset(self, 0, sizeof(*self));
    // What a Python name still bound to it now sees; the slot is free.
    self->base.type = &qv_type_NoneType;
}

// ---- the framebuffer protocol ----------------------------------------------------------------

namespace {

// Hands out the whole image, mode and address bytes included; a writer has to step by the pixel
// offset and row stride to leave those intact.
void get_bufinfo(qv_obj_t obj, qv_buffer_info_t *bufinfo) {
    *bufinfo = fb_of(obj)->bufinfo;
}

// One bit per row, lowest first: row 10 is bit 2 of byte 1.
bool row_dirty(const uint8_t *mask, uint32_t r) {
    return (mask[r / 8] >> (r % 8)) & 1;
}

// Sends the changed rows, each run of neighbouring rows in one write, after
// the mode byte with VCOM inverted; a busy bus keeps them all for next time.
void swapbuffers(qv_obj_t obj, const uint8_t *dirty) {
    sharpdisplay_framebuffer_obj_t *self = fb_of(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        self->full_refresh = true;
        return;
    }
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    digitalinout_set_value(self->chip_select, true);
    auto *image = static_cast<uint8_t *>(self->bufinfo.buf);
    // Flipped on each swap that gets the bus, even with no dirty rows, because the panel needs
    // this polarity to alternate: 0x80, 0xC0, 0x80.
    image[0] ^= VCOM;
    common_hal_busio_spi_write(self->bus, image, 1);
    uint32_t stride = sharpdisplay_framebuffer_stride(self);
    for (uint32_t r = 0; r < self->height;) {
        if (!self->full_refresh && !row_dirty(dirty, r)) {
            r++;
            continue;
        }
        uint32_t first = r;
        while (r < self->height && (self->full_refresh || row_dirty(dirty, r))) {
            r++;
        }
        // Rows lie back to back with their address and trailing bytes in place. At a stride of 20,
        // rows 3 to 5 are 60 bytes from offset 61.
        common_hal_busio_spi_write(self->bus, image + 1 + first * stride, (r - first) * stride);
    }
    static const uint8_t end[2] = {0, 0};
    common_hal_busio_spi_write(self->bus, end, self->jdi_display ? 2 : 1);
    digitalinout_set_value(self->chip_select, false);
    common_hal_busio_spi_unlock(self->bus);
    self->full_refresh = false;
}

void deinit(qv_obj_t obj) {
    common_hal_sharpdisplay_framebuffer_deinit(fb_of(obj));
}

int get_width(qv_obj_t obj) {
    return fb_of(obj)->width;
}

int get_height(qv_obj_t obj) {
    return fb_of(obj)->height;
}

int get_color_depth(qv_obj_t obj) {
    return fb_of(obj)->jdi_display ? 4 : 1;
}

// Skips the mode byte and the address of the first row; each later row starts one stride further
// on.
int get_first_pixel_offset(qv_obj_t obj) {
    return 2;
}

bool get_grayscale(qv_obj_t obj) {
    return !fb_of(obj)->jdi_display;
}

bool yes(qv_obj_t obj) {
    return true;
}

int get_row_stride(qv_obj_t obj) {
    return sharpdisplay_framebuffer_stride(fb_of(obj));
}

} // namespace

const framebuffer_p_t sharpdisplay_framebuffer_p = {
    .name = QV_QSTR_protocol_framebuffer,
    .get_bufinfo = get_bufinfo,
    .swapbuffers = swapbuffers,
    .deinit = deinit,
    .get_width = get_width,
    .get_height = get_height,
    .get_bytes_per_cell = nullptr,
    .get_color_depth = get_color_depth,
    .get_first_pixel_offset = get_first_pixel_offset,
    .get_grayscale = get_grayscale,
    .get_native_frames_per_second = nullptr,
    .get_pixels_in_byte_share_row = yes,
    .get_reverse_pixels_in_byte = yes,
    .get_reverse_pixels_in_word = nullptr,
    .get_row_stride = get_row_stride,
    .get_brightness = nullptr,
    .set_brightness = nullptr,
};
