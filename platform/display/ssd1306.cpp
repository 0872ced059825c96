// An SSD1306-style 128-column monochrome OLED on I2C. Each transaction is a
// series of control bytes (Co bit 0x80: one byte follows, then another
// control byte; D/C bit 0x40: data) and the bytes they announce. Graphic
// memory is 8 pages of 128 columns, a byte holding 8 rows with the top one in
// bit 0. The glass row y shows COM line y (C8: COM N-1-y, N the multiplex
// ratio), COM line i shows memory row (i + start line + display offset) mod
// 64, and column x shows memory column x (A1: 127 - x). Lit pixels are white;
// contrast is reported, not drawn. The charge pump must be on (0x8D 0x14)
// for anything to show, as on the usual modules.
#include "panel.h"

#include <cstdio>

namespace {

constexpr int COLUMNS = 128, PAGES = 8;

// Parameter bytes of the commands that take any.
int parameter_count(uint8_t c) {
    switch (c) {
    case 0x20: case 0x81: case 0x8D: case 0xA8: case 0xD3: case 0xD5: case 0xD9: case 0xDA: case 0xDB:
    case 0xD6: case 0xAD:
        return 1;
    case 0x21: case 0x22: case 0xA3:
        return 2;
    case 0x29: case 0x2A: case 0x2C: case 0x2D:
        return 5;
    case 0x26: case 0x27:
        return 6;
    default:
        return 0;
    }
}

bool known_single(uint8_t c) {
    return c <= 0x1F || (c >= 0x40 && c <= 0x7F) || (c >= 0xA0 && c <= 0xA7) || c == 0xAE || c == 0xAF ||
           (c >= 0xB0 && c <= 0xB7) || c == 0xC0 || c == 0xC8 || c == 0x2E || c == 0x2F || c == 0xE3;
}

class Ssd1306 final : public SimI2cDevice, public Panel {
public:
    Ssd1306(const std::string &name, int width, int height, int reset_pin) : Panel(name, width, height) {
        reset_line.attach(reset_pin);
        reset_state();
        updates = 0; // power-up is no update
    }
    ~Ssd1306() override { retire(); }

    bool start(bool read) override {
        std::lock_guard<std::mutex> guard(lock);
        if (reset_line.pulsed()) {
            reset_state();
        }
        if (reset_line.held()) {
            return false; // a controller in reset does not answer
        }
        state = CONTROL;
        return true;
    }

    bool write(uint8_t byte) override {
        std::lock_guard<std::mutex> guard(lock);
        bytes++;
        switch (state) {
        case CONTROL:
            if (byte & 0x3F) {
                warn("control byte 0x%02X has bits other than Co and D/C set", byte);
            }
            data = byte & 0x40;
            state = byte & 0x80 ? ONE : STREAM;
            return true;
        case ONE:
            take(byte);
            state = CONTROL;
            return true;
        case STREAM:
            take(byte);
            return true;
        }
        return true;
    }

    // A read gives the status byte: bit 6 set while the display is off.
    uint8_t read() override {
        std::lock_guard<std::mutex> guard(lock);
        return display_on ? 0x00 : 0x40;
    }

    void render(SimPicture *out) override {
        if (reset_line.pulsed()) {
            reset_state();
        }
        blank(out);
        if (!display_on || !charge_pump) {
            return;
        }
        int rows = mux + 1;
        for (int y = 0; y < height && y < rows; y++) {
            int com = com_reverse ? rows - 1 - y : y;
            int memory_row = (com + start_line + offset) % 64;
            for (int x = 0; x < width; x++) {
                int column = segment_remap ? COLUMNS - 1 - x : x;
                bool lit = entire_on || ((ram[memory_row / 8][column] >> (memory_row % 8)) & 1);
                if (lit != inverse) {
                    uint8_t *p = &out->rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                    p[0] = p[1] = p[2] = 0xFF;
                }
            }
        }
    }

    std::string dump() const override {
        std::lock_guard<std::mutex> guard(lock);
        char head[512];
        snprintf(head, sizeof head,
                 "{\"model\": \"ssd1306\", \"name\": \"%s\", \"width\": %d, \"height\": %d, \"bytes\": %llu, "
                 "\"updates\": %llu, \"on\": %s, \"charge_pump\": %s, \"contrast\": %d, \"inverse\": %s, "
                 "\"addressing\": %d, \"columns\": [%d, %d], \"pages\": [%d, %d], \"segment_remap\": %s, "
                 "\"com_reverse\": %s, \"start_line\": %d, \"offset\": %d, \"multiplex\": %d, \"scrolling\": %s, ",
                 name.c_str(), width, height, (unsigned long long)bytes, (unsigned long long)updates.load(),
                 display_on ? "true" : "false", charge_pump ? "true" : "false", contrast, inverse ? "true" : "false",
                 mode, col_start, col_end, page_start, page_end, segment_remap ? "true" : "false",
                 com_reverse ? "true" : "false", start_line, offset, mux + 1, scrolling ? "true" : "false");
        return head + warnings_json() + "}";
    }

    bool set(const std::string &setting, const std::string &) override {
        if (setting != "clear") {
            return false;
        }
        std::lock_guard<std::mutex> guard(lock);
        bytes = 0;
        return true;
    }

private:
    enum State { CONTROL, ONE, STREAM };

    void reset_state() {
        display_on = false;
        charge_pump = false;
        contrast = 0x7F;
        inverse = entire_on = false;
        mode = 2;
        col = col_start = 0;
        col_end = COLUMNS - 1;
        page = page_start = 0;
        page_end = PAGES - 1;
        segment_remap = com_reverse = scrolling = false;
        start_line = offset = 0;
        mux = 63;
        command = -1;
        params.clear();
        state = CONTROL;
        changed();
    }

    void take(uint8_t byte) {
        if (data) {
            write_ram(byte);
        } else {
            command_byte(byte);
        }
    }

    void command_byte(uint8_t byte) {
        if (command >= 0) {
            params.push_back(byte);
            if (int(params.size()) == parameter_count(uint8_t(command))) {
                apply(uint8_t(command));
                command = -1;
            }
            return;
        }
        if (parameter_count(byte) > 0) {
            command = byte;
            params.clear();
            return;
        }
        if (!known_single(byte)) {
            warn("unknown command 0x%02X", byte);
            return;
        }
        params.clear();
        apply(byte);
    }

    void apply(uint8_t c) {
        if (c <= 0x0F) {
            col = (col & 0xF0) | c;
        } else if (c <= 0x1F) {
            col = (col & 0x0F) | (c & 0x0F) << 4;
        } else if (c >= 0x40 && c <= 0x7F) {
            start_line = c & 0x3F;
        } else if (c >= 0xB0 && c <= 0xB7) {
            page = c & 7;
        } else {
            switch (c) {
            case 0x20:
                if ((params[0] & 3) == 3) {
                    warn("addressing mode 3 does not exist, ignored");
                } else {
                    mode = params[0] & 3;
                }
                return;
            case 0x21:
                col_start = params[0] & 0x7F, col_end = params[1] & 0x7F, col = col_start;
                return;
            case 0x22:
                page_start = params[0] & 7, page_end = params[1] & 7, page = page_start;
                return;
            case 0x81:
                contrast = params[0];
                break;
            case 0x8D:
                charge_pump = params[0] & 0x04;
                break;
            case 0xA0: case 0xA1:
                segment_remap = c == 0xA1;
                break;
            case 0xA4: case 0xA5:
                entire_on = c == 0xA5;
                break;
            case 0xA6: case 0xA7:
                inverse = c == 0xA7;
                break;
            case 0xA8:
                if ((params[0] & 0x3F) < 15) {
                    warn("multiplex ratio %d is below 16, ignored", (params[0] & 0x3F) + 1);
                    return;
                }
                mux = params[0] & 0x3F;
                break;
            case 0xAE: case 0xAF:
                display_on = c == 0xAF;
                break;
            case 0xC0: case 0xC8:
                com_reverse = c == 0xC8;
                break;
            case 0xD3:
                offset = params[0] & 0x3F;
                break;
            case 0x2E: case 0x2F:
                scrolling = c == 0x2F;
                return;
            default:
                return; // timing and drive settings: nothing on the glass
            }
        }
        changed();
    }

    void write_ram(uint8_t byte) {
        if (command >= 0) {
            warn("data while command 0x%02X waits for parameters", command);
        }
        if (col < COLUMNS && page < PAGES) {
            ram[page][col] = byte;
            changed();
        }
        switch (mode) {
        case 0: // horizontal: along the columns, then the next page
            if (++col > col_end) {
                col = col_start;
                if (++page > page_end) {
                    page = page_start;
                }
            }
            return;
        case 1: // vertical: down the pages, then the next column
            if (++page > page_end) {
                page = page_start;
                if (++col > col_end) {
                    col = col_start;
                }
            }
            return;
        default: // page: along the page, back to its start
            if (++col > COLUMNS - 1) {
                col = 0;
            }
            return;
        }
    }

    ResetLine reset_line;
    uint8_t ram[PAGES][COLUMNS] = {};
    State state = CONTROL;
    bool data = false;
    int command = -1;
    std::vector<uint8_t> params;
    bool display_on, charge_pump, inverse, entire_on, segment_remap, com_reverse, scrolling;
    int contrast, mode, col, col_start, col_end, page, page_start, page_end, start_line, offset, mux;
    uint64_t bytes = 0;
};

} // namespace

SimI2cDevice *sim_display_new_ssd1306(const std::string &name, int width, int height, int reset_pin) {
    auto *panel = new Ssd1306(name, width, height, reset_pin);
    panel->enlist();
    return panel;
}
