// A Sharp or JDI memory-in-pixel LCD on SPI, selected by an active-high chip
// select. Each selection starts with the mode byte: 0x80 writes rows, 0x20
// clears the panel (to white), neither only sets VCOM (0x40), which must
// alternate from one transfer to the next. A row is its address (1 to height;
// Sharp sends it with its bits reversed), its pixels and one trailer byte;
// a 0 where an address would be ends the transfer. Sharp pixels are 1 bit,
// 1 = white, the first pixel in the most significant bit; JDI pixels are 4
// bits (red, green, blue, unused), the first in the high nibble. The dump
// reports the longest time VCOM stayed at one level (counting until now).
#include "panel.h"

#include <algorithm>
#include <cstdio>

namespace {

class MemoryLcd final : public SimSpiDevice, public Panel {
public:
    MemoryLcd(const std::string &name, int width, int height, bool jdi)
        : Panel(name, width, height), jdi(jdi), row_bytes(jdi ? (width + 1) / 2 : (width + 7) / 8),
          memory(size_t(row_bytes) * size_t(height), 0xFF) {}
    ~MemoryLcd() override { retire(); }

    void begin(bool newly_selected, uint32_t, uint16_t) override {
        std::lock_guard<std::mutex> guard(lock);
        if (newly_selected) {
            state = MODE;
        }
    }

    uint8_t exchange(uint8_t b) override {
        std::lock_guard<std::mutex> guard(lock);
        bytes++;
        switch (state) {
        case MODE:
            mode_byte(b);
            return 0xFF;
        case ADDRESS:
            if (b == 0) {
                state = END;
                return 0xFF;
            }
            row = (jdi ? b : reverse_bits(b)) - 1;
            column = 0;
            if (row >= height) {
                warn("row address %d is beyond the panel's %d rows", row + 1, height);
            }
            state = PIXELS;
            return 0xFF;
        case PIXELS:
            if (row < height) {
                memory[size_t(row) * size_t(row_bytes) + size_t(column)] = b;
            }
            if (++column == row_bytes) {
                rows_written++;
                changed();
                state = TRAILER;
            }
            return 0xFF;
        case TRAILER:
            state = ADDRESS;
            return 0xFF;
        case END:
            return 0xFF;
        }
        return 0xFF;
    }

    void render(SimPicture *out) override {
        blank(out);
        uint8_t *p = out->rgb.data();
        for (int y = 0; y < height; y++) {
            const uint8_t *line = &memory[size_t(y) * size_t(row_bytes)];
            for (int x = 0; x < width; x++, p += 3) {
                if (jdi) {
                    int v = x % 2 ? line[x / 2] & 15 : line[x / 2] >> 4;
                    p[0] = v & 8 ? 0xFF : 0, p[1] = v & 4 ? 0xFF : 0, p[2] = v & 2 ? 0xFF : 0;
                } else {
                    p[0] = p[1] = p[2] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0xFF : 0;
                }
            }
        }
    }

    std::string dump() const override {
        std::lock_guard<std::mutex> guard(lock);
        char head[320];
        snprintf(head, sizeof head,
                 "{\"model\": \"memory_lcd\", \"kind\": \"%s\", \"width\": %d, \"height\": %d, \"bytes\": %llu, "
                 "\"transfers\": %llu, \"rows\": %llu, \"updates\": %llu, \"vcom\": %d, \"vcom_toggles\": %llu, "
                 "\"vcom_repeats\": %llu, \"longest_vcom_hold_ms\": %lld, ",
                 jdi ? "jdi" : "sharp", width, height, (unsigned long long)bytes, (unsigned long long)transfers,
                 (unsigned long long)rows_written, (unsigned long long)updates.load(), vcom,
                 (unsigned long long)vcom_toggles, (unsigned long long)vcom_repeats,
                 (long long)(transfers ? std::max(longest_hold_ms, now_ms() - vcom_since_ms) : 0));
        return head + warnings_json() + "}";
    }

    bool set(const std::string &setting, const std::string &) override {
        if (setting != "clear") {
            return false;
        }
        std::lock_guard<std::mutex> guard(lock);
        bytes = transfers = rows_written = 0;
        return true;
    }

private:
    enum State { MODE, ADDRESS, PIXELS, TRAILER, END };

    void mode_byte(uint8_t b) {
        transfers++;
        int new_vcom = b >> 6 & 1;
        if (transfers > 1 && new_vcom == vcom) {
            vcom_repeats++;
            warn("VCOM bit not inverted since the last transfer (the panel is left under DC bias)");
        } else if (transfers > 1) {
            vcom_toggles++;
        }
        int64_t now = now_ms();
        if (transfers == 1 || new_vcom != vcom) {
            longest_hold_ms = std::max(longest_hold_ms, transfers == 1 ? 0 : now - vcom_since_ms);
            vcom_since_ms = now;
        }
        vcom = new_vcom;
        if (b & 0x80) {
            if (jdi && !(b & 0x10)) {
                warn("mode byte 0x%02X: only the 4-bit data mode is modelled", b);
            }
            state = ADDRESS;
        } else if (b & 0x20) {
            std::fill(memory.begin(), memory.end(), 0xFF);
            changed();
            state = END;
        } else {
            state = END;
        }
    }

    const bool jdi;
    const int row_bytes;
    std::vector<uint8_t> memory;
    State state = MODE;
    int row = 0, column = 0;
    int vcom = 0;
    // How long VCOM has stayed at one level, at most: the panels want it
    // inverted at least about once a second.
    int64_t vcom_since_ms = 0, longest_hold_ms = 0;
    uint64_t bytes = 0, transfers = 0, rows_written = 0, vcom_toggles = 0, vcom_repeats = 0;
};

} // namespace

SimSpiDevice *sim_display_new_memory_lcd(const std::string &name, int width, int height, bool jdi) {
    auto *panel = new MemoryLcd(name, width, height, jdi);
    panel->enlist();
    return panel;
}
