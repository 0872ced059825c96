// An SSD1680-style e-paper controller on SPI with a data/command line. RAM
// is two planes of width x height bits, 8 pixels per byte with the leftmost
// in the most significant bit: black/white (1 = white) and colour (1 = the
// accent colour, over the black/white plane). The X address counts bytes,
// the Y address gate lines; 0x11's data entry mode chooses the direction of
// each and which moves first, and writes wrap within the 0x44/0x45 window.
// Master activation (0x20) shows the planes (through 0x21's bypass and
// inversion options) and holds BUSY high for the refresh time; bytes that
// arrive while BUSY is high, or in deep sleep (0x10 with a non-zero mode,
// left only by a reset pulse), are ignored with a warning. BUSY stays low in
// deep sleep.
#include "panel.h"

#include <sim/gpio.h>

#include <cstdio>

namespace {

constexpr int SOFT_RESET_BUSY_MS = 2;

class Epaper final : public SimSpiDevice, public Panel {
public:
    Epaper(const std::string &name, const SimEpaperWiring &w)
        : Panel(name, w.width, w.height), wiring(w), x_bytes((w.width + 7) / 8),
          bw(size_t(x_bytes) * size_t(w.height), 0xFF), colour(bw.size(), 0x00), shown_bw(bw), shown_colour(colour) {
        reset_line.attach(w.reset_pin);
        if (w.busy_pin >= 0) {
            sim_gpio_drive(w.busy_pin, 0);
        }
        reset_registers();
        asleep = false;
        want_ticks();
        updates = 0; // power-up is no update
    }
    ~Epaper() override { retire(); }

    uint8_t exchange(uint8_t mosi) override {
        std::lock_guard<std::mutex> guard(lock);
        if (reset_line.pulsed()) {
            // A hardware reset wakes the controller; RAM keeps its contents.
            reset_registers();
            asleep = false;
        }
        if (reset_line.held()) {
            return 0xFF;
        }
        bytes++;
        bool data = wiring.dc_pin < 0 || sim_gpio_level(wiring.dc_pin) == 1;
        if (busy_until_ms > now_ms()) {
            ignored++;
            if (!busy_warned) {
                busy_warned = true;
                warn("%s 0x%02X while BUSY is high, ignored", data ? "data" : "command", mosi);
            }
            return 0xFF;
        }
        if (asleep) {
            ignored++;
            if (!sleep_warned) {
                sleep_warned = true;
                warn("%s 0x%02X in deep sleep, ignored (only a reset wakes it)", data ? "data" : "command", mosi);
            }
            return 0xFF;
        }
        if (data) {
            parameter(mosi);
        } else {
            start_command(mosi);
        }
        return 0xFF;
    }

    void tick(int64_t now, std::vector<std::pair<int, int>> *drives) override {
        if (busy_high && now >= busy_until_ms) {
            busy_high = false;
            if (wiring.busy_pin >= 0) {
                drives->push_back({wiring.busy_pin, 0});
            }
        }
    }

    void render(SimPicture *out) override {
        blank(out);
        uint8_t *p = out->rgb.data();
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++, p += 3) {
                size_t at = size_t(y) * size_t(x_bytes) + size_t(x / 8);
                int bit = 7 - x % 8;
                uint32_t rgb = (shown_bw[at] >> bit & 1) ? 0xFFFFFF : 0x000000;
                if (wiring.tricolor && (shown_colour[at] >> bit & 1)) {
                    rgb = wiring.accent;
                }
                p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
            }
        }
    }

    std::string dump() const override {
        std::lock_guard<std::mutex> guard(lock);
        char head[512];
        snprintf(head, sizeof head,
                 "{\"model\": \"epaper\", \"width\": %d, \"height\": %d, \"bytes\": %llu, \"ignored\": %llu, "
                 "\"refreshes\": %llu, \"updates\": %llu, \"busy\": %s, \"asleep\": %s, \"entry_mode\": %d, "
                 "\"x_window\": [%d, %d], \"y_window\": [%d, %d], \"x\": %d, \"y\": %d, \"update_control\": [%d, %d], ",
                 width, height, (unsigned long long)bytes, (unsigned long long)ignored,
                 (unsigned long long)refreshes, (unsigned long long)updates.load(), busy_high ? "true" : "false",
                 asleep ? "true" : "false", entry_mode, x_start, x_end, y_start, y_end, x, y, ram_option,
                 sequence_option);
        std::string out = head;
        out += "\"black_ram\": \"" + hex(bw) + "\", \"color_ram\": \"" + hex(colour) + "\", ";
        return out + warnings_json() + "}";
    }

    bool set(const std::string &setting, const std::string &value) override {
        std::lock_guard<std::mutex> guard(lock);
        if (setting == "refresh_ms") {
            wiring.refresh_ms = atoi(value.c_str());
            return wiring.refresh_ms >= 0;
        }
        if (setting == "clear") {
            bytes = ignored = 0;
            return true;
        }
        return false;
    }

private:
    static std::string hex(const std::vector<uint8_t> &bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint8_t b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    void reset_registers() {
        command = -1;
        params.clear();
        entry_mode = 3;
        x_start = 0, x_end = x_bytes - 1;
        y_start = 0, y_end = height - 1;
        x = y = 0;
        ram_option = 0;
        sequence_option = 0xFF;
        busy_warned = sleep_warned = false;
    }

    void hold_busy(int ms) {
        busy_until_ms = now_ms() + ms;
        busy_high = true;
        busy_warned = false;
        if (wiring.busy_pin >= 0) {
            sim_gpio_drive(wiring.busy_pin, 1);
        }
    }

    void start_command(uint8_t c) {
        command = c;
        params.clear();
        switch (c) {
        case 0x12: // software reset: registers to their defaults, RAM kept
            reset_registers();
            command = 0x12;
            hold_busy(SOFT_RESET_BUSY_MS);
            return;
        case 0x20: // master activation: the planes go onto the glass
            refresh();
            return;
        default:
            return;
        }
    }

    void parameter(uint8_t b) {
        if (command < 0) {
            warn("data byte 0x%02X before any command", b);
            return;
        }
        if (command == 0x24 || command == 0x26) {
            write_ram(command == 0x24 ? &bw : &colour, b);
            return;
        }
        params.push_back(b);
        size_t n = params.size();
        switch (command) {
        case 0x10:
            if (n == 1 && (b & 3) != 0) {
                asleep = true;
                sleep_warned = false;
            }
            return;
        case 0x11:
            if (n == 1) {
                entry_mode = b & 7;
            }
            return;
        case 0x21:
            if (n == 1) {
                ram_option = b;
            }
            return;
        case 0x22:
            if (n == 1) {
                sequence_option = b;
            }
            return;
        case 0x44:
            if (n == 2) {
                x_start = params[0] & 0x3F, x_end = params[1] & 0x3F;
            }
            return;
        case 0x45:
            if (n == 4) {
                y_start = (params[0] | params[1] << 8) & 0x1FF, y_end = (params[2] | params[3] << 8) & 0x1FF;
            }
            return;
        case 0x4E:
            if (n == 1) {
                x = b & 0x3F;
            }
            return;
        case 0x4F:
            if (n == 2) {
                y = (params[0] | params[1] << 8) & 0x1FF;
            }
            return;
        default:
            return; // voltages, waveforms, temperature: nothing on the glass
        }
    }

    // The next address along one axis within [lo, hi] (either order), and
    // whether it wrapped.
    static bool step(int *v, int a, int b, bool increment) {
        int lo = std::min(a, b), hi = std::max(a, b);
        *v += increment ? 1 : -1;
        if (*v > hi || *v < lo) {
            *v = increment ? lo : hi;
            return true;
        }
        return false;
    }

    void write_ram(std::vector<uint8_t> *plane, uint8_t b) {
        if (x < x_bytes && y < height) {
            (*plane)[size_t(y) * size_t(x_bytes) + size_t(x)] = b;
        } else if (!outside_warned) {
            outside_warned = true;
            warn("RAM write at x byte %d, y %d is outside the %d x %d RAM, dropped", x, y, x_bytes, height);
        }
        bool x_first = !(entry_mode & 4);
        bool x_inc = entry_mode & 1, y_inc = entry_mode & 2;
        if (x_first ? step(&x, x_start, x_end, x_inc) : step(&y, y_start, y_end, y_inc)) {
            x_first ? step(&y, y_start, y_end, y_inc) : step(&x, x_start, x_end, x_inc);
        }
    }

    // 0x21's option nibble for a plane: 0 as written, 4 all zero, 8 inverted.
    static uint8_t through_option(uint8_t v, int option) {
        return option & 4 ? 0 : option & 8 ? uint8_t(~v) : v;
    }

    void refresh() {
        outside_warned = false;
        for (size_t i = 0; i < bw.size(); i++) {
            shown_bw[i] = through_option(bw[i], ram_option & 0x0F);
            shown_colour[i] = through_option(colour[i], ram_option >> 4);
        }
        refreshes++;
        changed();
        hold_busy(wiring.refresh_ms);
    }

    SimEpaperWiring wiring;
    const int x_bytes;
    std::vector<uint8_t> bw, colour, shown_bw, shown_colour;
    ResetLine reset_line;
    int command = -1;
    std::vector<uint8_t> params;
    int entry_mode = 3, x_start = 0, x_end = 0, y_start = 0, y_end = 0, x = 0, y = 0;
    uint8_t ram_option = 0, sequence_option = 0xFF;
    bool asleep = false, busy_high = false;
    int64_t busy_until_ms = 0;
    bool busy_warned = false, sleep_warned = false, outside_warned = false;
    uint64_t bytes = 0, ignored = 0, refreshes = 0;
};

} // namespace

SimSpiDevice *sim_display_new_epaper(const std::string &name, const SimEpaperWiring &wiring) {
    auto *panel = new Epaper(name, wiring);
    panel->enlist();
    return panel;
}
