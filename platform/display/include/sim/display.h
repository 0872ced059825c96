// Host-only: display panels on the simulated board's buses. Each model keeps
// the picture a person would see on the glass, built only from the bytes it
// received over its bus (never from the firmware's memory), and can write it
// as a PNG. Protocol misuse goes to the kernel log as a warning and into the
// model's dump; no byte sequence stops a model.
#pragma once

#include <sim/i2c.h>
#include <sim/spi.h>

#include <cstdint>
#include <string>
#include <vector>

// What a panel shows: width * height pixels, 3 bytes (R, G, B) each, row by
// row from the top left.
struct SimPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// An ST7789/ILI9341-style controller with RGB565 (and 18- and 12-bit) pixels,
// selected by its chip select; the data/command line is read as each byte
// arrives (high: data). Without a DC pin it takes 9-bit words (a D/C bit
// then the byte, most significant first), and a new selection drops any
// partial word. The controller's memory is ram_width x ram_height; the glass
// shows width x height of it from (x_offset, y_offset).
struct SimRgb565Wiring {
    int width = 320, height = 240;
    int ram_width = 0, ram_height = 0; // 0: the visible size
    int x_offset = 0, y_offset = 0;
    int dc_pin = -1;    // -1: 9-bit mode
    int reset_pin = -1; // active low; held high by a resistor when undriven
};
SimSpiDevice *sim_display_new_rgb565(const std::string &name, const SimRgb565Wiring &wiring);

// An SSD1306-style monochrome OLED on I2C (control bytes 0x80 / 0x00 for
// commands, 0xC0 / 0x40 for data), 128 columns by 64 or 32 rows.
SimI2cDevice *sim_display_new_ssd1306(const std::string &name, int width, int height, int reset_pin);

// An SSD1680-style e-paper controller: black/white and colour RAM planes of
// width x height (width rounded up to whole bytes), windowed RAM writes, and
// a master activation that shows the planes and holds BUSY high for
// refresh_ms.
struct SimEpaperWiring {
    int width = 128, height = 296;
    int dc_pin = -1, reset_pin = -1, busy_pin = -1;
    int refresh_ms = 200;
    bool tricolor = true;
    uint32_t accent = 0xFF0000; // what a set colour-RAM bit shows
};
SimSpiDevice *sim_display_new_epaper(const std::string &name, const SimEpaperWiring &wiring);

// A Sharp (1 bit per pixel, bit-reversed row addresses) or JDI (4 bits per
// pixel: red, green, blue, unused) memory LCD, selected by an active-high
// chip select: mode byte (0x80 update, 0x40 VCOM, 0x20 clear), then rows of
// address, pixels and a trailer byte, then a final trailer.
SimSpiDevice *sim_display_new_memory_lcd(const std::string &name, int width, int height, bool jdi);

// The attached panels by name.
std::vector<std::string> sim_display_names();
// The picture now and the panel's update count: false without such a panel.
bool sim_display_picture(const std::string &name, SimPicture *out, uint64_t *updates);
// The panel's update count alone (no picture made): false without such a panel.
bool sim_display_updates(const std::string &name, uint64_t *updates);
// Writes the panel's picture as a PNG: 0, or -1 with *error set.
int sim_display_write_png(const std::string &name, const std::string &path, std::string *error);

// Writes a picture as an 8-bit RGB PNG: true, or false with *error set.
bool sim_png_write(const std::string &path, const SimPicture &picture, std::string *error);

// From now on every update of every panel (a change followed by a quiet
// moment, or an e-paper refresh) is written as DIR/NAME-NNNNNN.png,
// numbered on from the files already there. 0, or -1 when DIR is unusable.
int sim_display_record_png(const std::string &dir);

// Where the live window shows a panel (set by the window, read by the
// harness): its top-left corner inside the window and its scale; false when
// the panel is not shown.
void sim_display_set_placement(const std::string &name, int x, int y, int scale);
bool sim_display_placement(const std::string &name, int *x, int *y, int *scale);
