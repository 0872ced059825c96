// An ST7789/ILI9341-style TFT controller on SPI. Memory holds 18-bit pixels
// (6 bits per channel); 16-bit writes widen red and blue by repeating their
// top bit. What the glass shows widens each 6-bit channel to 8 bits the same
// way (v << 2 | v >> 4).
//
// Address mapping (MADCTL): writes walk the window column by column, then row
// by row, wrapping to the window's start after its last pixel. A logical
// position (c, r) is mirrored first (MX: c from the right end of the logical
// column range, MY: r from the bottom), then exchanged (MV: c becomes the
// memory row), as the controllers' tables give it. BGR (0x08) swaps red and
// blue on the glass.
#include "panel.h"

#include <sim/gpio.h>

#include <cstdio>

namespace {

constexpr uint8_t MADCTL_MY = 0x80, MADCTL_MX = 0x40, MADCTL_MV = 0x20, MADCTL_BGR = 0x08;
// Lies outside 0..255, so no command byte can be mistaken for it.
constexpr int NO_COMMAND = -1;
constexpr size_t WRITES_KEPT = 4096;
constexpr int64_t RESET_SETTLE_MS = 5;

// Stretches 5 bits to 6 so that both ends of the scale are reached: 31 gives 63, 16 gives 33, 0
// stays 0.
int widen5(int v) {
    return v << 1 | v >> 4;
}

class Rgb565Panel final : public SimSpiDevice, public Panel {
public:
    // A memory size of 0 in the wiring means the memory is as large as the glass. ram is sized
    // from ram_w and ram_h, so those two must stay declared before it.
    Rgb565Panel(const std::string &name, const SimRgb565Wiring &w)
        : Panel(name, w.width, w.height), wiring(w), ram_w(w.ram_width ? w.ram_width : w.width),
          ram_h(w.ram_height ? w.ram_height : w.height), ram(size_t(ram_w) * size_t(ram_h), 0) {
        reset_line.attach(w.reset_pin);
        reset_state();
        updates = 0; // power-up is no update
    }
    ~Rgb565Panel() override { retire(); }

    void begin(bool newly_selected, uint32_t, uint16_t) override {
        std::lock_guard<std::mutex> guard(lock);
        if (newly_selected) {
            // A deselection ends a 9-bit word: the bits of a partial one are padding.
            nine_bits = 0;
            nine_count = 0;
        }
    }

    // Handles one byte from the bus; the reply is 0xFF in every case. A reset pulse since the last
    // byte is applied before this byte is interpreted, and bytes sent while reset is held are
    // neither counted nor decoded.
    uint8_t exchange(uint8_t mosi) override {
        std::lock_guard<std::mutex> guard(lock);
        if (reset_line.pulsed()) {
            reset_state();
        }
        if (reset_line.held()) {
            return 0xFF;
        }
        bytes++;
        // With a D/C pin its level at this moment classes the byte. A negative pin number means
        // the D/C bit travels in front of each byte as a ninth bit.
        if (wiring.dc_pin >= 0) {
            take(sim_gpio_level(wiring.dc_pin) == 1, mosi);
            return 0xFF;
        }
        // Collects bits until a 9-bit word is complete. The first byte leaves 8 bits waiting, the
        // second makes 16, which yields one word and leaves 7. At most 8 bits are ever left over,
        // so 16 bits of history are enough and one byte completes at most one word.
        nine_bits = (nine_bits << 8 | mosi) & 0xFFFF;
        nine_count += 8;
        if (nine_count >= 9) {
            nine_count -= 9;
            uint32_t word = (nine_bits >> nine_count) & 0x1FF;
            take(word & 0x100, uint8_t(word));
        }
        return 0xFF;
    }

    // Checks the reset line itself, because a pulse with no bytes after it would otherwise leave
    // the old picture showing.
    void render(SimPicture *out) override {
        if (reset_line.pulsed()) {
            reset_state();
        }
        blank(out);
        if (!display_on || sleeping) {
            return; // the glass is dark
        }
        uint8_t *p = out->rgb.data();
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++, p += 3) {
                // The offsets place the glass within a larger memory. Glass pixels that fall past
                // the memory read as 0, which inversion then turns white.
                int mx = x + wiring.x_offset, my = y + wiring.y_offset;
                uint32_t v = mx < ram_w && my < ram_h ? ram[size_t(my) * size_t(ram_w) + size_t(mx)] : 0;
                int r = int(v >> 12 & 63), g = int(v >> 6 & 63), b = int(v & 63);
                // Colour order and inversion are applied on the way out, so changing them alters a
                // picture already in memory. The mirror and exchange bits act only while pixels
                // are being stored.
                if (madctl & MADCTL_BGR) {
                    std::swap(r, b);
                }
                if (inverted) {
                    r = 63 - r, g = 63 - g, b = 63 - b;
                }
                p[0] = uint8_t(r << 2 | r >> 4);
                p[1] = uint8_t(g << 2 | g >> 4);
                p[2] = uint8_t(b << 2 | b >> 4);
            }
        }
    }

    std::string dump() const override {
        std::lock_guard<std::mutex> guard(lock);
        char head[512];
        snprintf(head, sizeof head,
                 "{\"model\": \"rgb565_panel\", \"width\": %d, \"height\": %d, \"bytes\": %llu, "
                 "\"commands\": %llu, \"pixels\": %llu, \"updates\": %llu, \"sleeping\": %s, \"on\": %s, "
                 "\"inverted\": %s, \"madctl\": %u, \"colmod\": %u, \"window\": [%d, %d, %d, %d], ",
                 width, height, (unsigned long long)bytes, (unsigned long long)commands,
                 (unsigned long long)pixels, (unsigned long long)updates.load(), sleeping ? "true" : "false",
                 display_on ? "true" : "false", inverted ? "true" : "false", madctl, colmod, xs, ys, xe, ye);
        std::string out = head;
        // Each memory write: the rectangle of memory it touched and its pixels.
        out += "\"writes\": [";
        for (size_t i = 0; i < writes.size(); i++) {
            const Write &w = writes[i];
            snprintf(head, sizeof head, "%s[%d, %d, %d, %d, %llu]", i ? ", " : "", w.x1, w.y1, w.x2, w.y2,
                     (unsigned long long)w.pixels);
            out += head;
        }
        return out + "], " + warnings_json() + "}";
    }

    bool set(const std::string &setting, const std::string &) override {
        if (setting != "clear") {
            return false;
        }
        std::lock_guard<std::mutex> guard(lock);
        writes.clear();
        bytes = commands = pixels = 0;
        return true;
    }

private:
    struct Write {
        int x1, y1, x2, y2; // half-open, in memory coordinates
        // Counts stores, not distinct positions, so a write that wraps round its window can exceed
        // the rectangle's area.
        uint64_t pixels;
    };

    // Puts the registers back to their defaults but leaves ram alone: the old picture reappears
    // once the panel is awake and switched on again.
    void reset_state() {
        sleeping = true;
        display_on = false;
        inverted = false;
        madctl = 0;
        colmod = 0x66;
        command = NO_COMMAND;
        params.clear();
        xs = ys = 0;
        // The window ends are inclusive, hence the last index and not the size.
        xe = ram_w - 1;
        ye = ram_h - 1;
        pending = 0;
        reset_at_ms = 0; // a pin reset is seen only at the next byte: its time is unknown
        early_warned = false;
        changed();
    }

    // Column and row limits as the sender sees them. With MV set, a 240 x 320 memory is addressed
    // as 320 columns by 240 rows.
    int logical_width() const { return madctl & MADCTL_MV ? ram_h : ram_w; }
    int logical_height() const { return madctl & MADCTL_MV ? ram_w : ram_h; }

    void take(bool data, uint8_t byte) {
        if (data) {
            parameter(byte);
        } else {
            start_command(byte);
        }
    }

    // Runs before the next command byte replaces the current one, the first moment at which
    // missing parameters can be noticed. Clearing pending keeps the bytes of a broken pixel from
    // joining the next write.
    void end_command() {
        if ((command == 0x2A || command == 0x2B) && params.size() < 4) {
            warn("command 0x%02X ended after %zu of its 4 parameters, ignored", command, params.size());
        }
        if ((command == 0x2C || command == 0x3C) && pending) {
            warn("memory write ended inside a pixel (%d bytes left over)", pending);
        }
        pending = 0;
    }

    void start_command(uint8_t c) {
        end_command();
        commands++;
        // Warns once per reset, and a software reset itself is exempt.
        if (c != 0x01 && !early_warned && now_ms() - reset_at_ms < RESET_SETTLE_MS) {
            early_warned = true;
            warn("command 0x%02X within %lld ms of a reset", c, (long long)RESET_SETTLE_MS);
        }
        command = c;
        params.clear();
        switch (c) {
        case 0x01:
            // reset_state() clears reset_at_ms and command, so the time has to be recorded after
            // it. Data bytes that follow directly are reported as coming before any command.
            reset_state();
            reset_at_ms = now_ms();
            return;
        case 0x10:
            sleeping = true;
            break;
        case 0x11:
            sleeping = false;
            break;
        case 0x20:
        case 0x21:
            inverted = c == 0x21;
            break;
        case 0x28:
        case 0x29:
            display_on = c == 0x29;
            break;
        case 0x2C:
            // 0x2C starts at the window's first pixel, while 0x3C below leaves col and row where
            // the last write stopped. Both open a new record in the log.
            col = xs;
            row = ys;
            begin_write();
            return;
        case 0x3C:
            begin_write();
            return;
        default:
            return;
        }
        changed();
    }

    void parameter(uint8_t b) {
        switch (command) {
        case NO_COMMAND:
            warn("data byte 0x%02X before any command", b);
            return;
        case 0x2A:
        case 0x2B:
            params.push_back(b);
            if (params.size() == 4) {
                // Two big-endian pairs: 00 28 01 17 sets 40..279, which is 240 columns. Nothing
                // changes until the fourth byte arrives, so an interrupted command keeps the old
                // window.
                int start = params[0] << 8 | params[1], end = params[2] << 8 | params[3];
                if (start > end) {
                    warn("command 0x%02X: start %d after end %d, ignored", command, start, end);
                } else if (command == 0x2A) {
                    xs = start, xe = end;
                } else {
                    ys = start, ye = end;
                }
            } else if (params.size() == 5) {
                warn("command 0x%02X: more than 4 parameters", command);
            }
            return;
        case 0x36:
            // Only the first parameter counts; params is filled just to tell it from later ones.
            if (params.empty()) {
                madctl = b;
                changed();
            }
            params.push_back(b);
            return;
        case 0x3A:
            if (params.empty()) {
                // The low three bits choose the format pixel_byte() decodes: 3 for 12 bits, 5 for
                // 16, 6 for 18. A refused value leaves the earlier format in force.
                if ((b & 7) == 3 || (b & 7) == 5 || (b & 7) == 6) {
                    colmod = b;
                } else {
                    warn("COLMOD 0x%02X: no such pixel format, kept 0x%02X", b, colmod);
                }
            }
            params.push_back(b);
            return;
        case 0x2C:
        case 0x3C:
            pixel_byte(b);
            return;
        default:
            return; // parameters of commands that change nothing on the glass
        }
    }

    void begin_write() {
        // The log is bounded: the oldest record makes way for the new one.
        if (writes.size() == WRITES_KEPT) {
            writes.erase(writes.begin());
        }
        writes.push_back({0, 0, 0, 0, 0});
        dropped_warned = false;
        // Checked here and not when the window is set, since a later MADCTL can swap the limits.
        // Setting dropped_warned afterwards keeps store() from reporting the same trouble again.
        if (xe >= logical_width() || ye >= logical_height()) {
            warn("memory write window [%d..%d] x [%d..%d] reaches past the %d x %d memory", xs, xe, ys, ye,
                 logical_width(), logical_height());
            dropped_warned = true;
        }
    }

    void pixel_byte(uint8_t b) {
        // Three bytes are enough: each format empties held after two or three, and the format
        // changes only through a new command or a reset, both of which zero pending.
        held[pending++] = b;
        switch (colmod & 7) {
        case 5: // 16 bits: RRRRRGGG GGGBBBBB
            if (pending == 2) {
                int v = held[0] << 8 | held[1];
                // Green already has 6 bits; only red and blue are widened. F8 00 gives red 63 and
                // no green or blue.
                store(widen5(v >> 11), v >> 5 & 63, widen5(v & 31));
                pending = 0;
            }
            return;
        case 6: // 18 bits: one byte per channel, 6 bits at the top
            if (pending == 3) {
                store(held[0] >> 2, held[1] >> 2, held[2] >> 2);
                pending = 0;
            }
            return;
        default: // 12 bits: two pixels in three bytes, 4 bits per channel
            if (pending == 3) {
                // Repeats the top two bits to fill 6 bits: 15 gives 63, 8 gives 34. The three
                // bytes hold R1 G1, B1 R2, G2 B2, so both pixels are stored together.
                auto six = [](int v4) { return v4 << 2 | v4 >> 2; };
                store(six(held[0] >> 4), six(held[0] & 15), six(held[1] >> 4));
                store(six(held[1] & 15), six(held[2] >> 4), six(held[2] & 15));
                pending = 0;
            }
            return;
        }
    }

    void store(int r, int g, int b) {
        int lw = logical_width(), lh = logical_height();
        // A pixel outside the memory is dropped, but the position still advances below, so the
        // pixels after it land where they belong.
        if (col < lw && row < lh) {
            // Mirroring uses the logical sizes, so it must come before the exchange. In a 240 x
            // 320 memory with MV and MX set, (0, 0) becomes c = 319, r2 = 0 and lands at x = 0, y
            // = 319.
            int c = madctl & MADCTL_MX ? lw - 1 - col : col;
            int r2 = madctl & MADCTL_MY ? lh - 1 - row : row;
            int x = madctl & MADCTL_MV ? r2 : c, y = madctl & MADCTL_MV ? c : r2;
            ram[size_t(y) * size_t(ram_w) + size_t(x)] = uint32_t(r << 12 | g << 6 | b);
            pixels++;
            Write &w = writes.back();
            // The first pixel replaces the empty rectangle outright; merging with its zeros would
            // stretch every record to the memory's corner.
            if (w.pixels++ == 0) {
                w = {x, y, x + 1, y + 1, 1};
            } else {
                w.x1 = std::min(w.x1, x), w.y1 = std::min(w.y1, y);
                w.x2 = std::max(w.x2, x + 1), w.y2 = std::max(w.y2, y + 1);
            }
            changed();
        } else if (!dropped_warned) {
            dropped_warned = true;
            warn("pixel at (%d, %d) is outside the %d x %d memory, dropped", col, row, lw, lh);
        }
        // Comparing with > also brings back a position that a newly set, smaller window has left
        // behind, as can happen when 0x3C continues a write.
        if (++col > xe) {
            col = xs;
            if (++row > ye) {
                row = ys;
            }
        }
    }

    const SimRgb565Wiring wiring;
    const int ram_w, ram_h;
    std::vector<uint32_t> ram; // r << 12 | g << 6 | b
    ResetLine reset_line;
    bool sleeping, display_on, inverted;
    uint8_t madctl, colmod;
    int command;
    std::vector<uint8_t> params;
    // xs..xe and ys..ye are inclusive and logical, as are col and row; store() alone turns them
    // into memory coordinates.
    int xs, xe, ys, ye, col = 0, row = 0;
    uint8_t held[3];
    int pending = 0;
    uint32_t nine_bits = 0;
    int nine_count = 0;
    int64_t reset_at_ms = 0;
    bool early_warned = false, dropped_warned = false;
    uint64_t bytes = 0, commands = 0, pixels = 0;
    std::vector<Write> writes;
};

} // namespace

SimSpiDevice *sim_display_new_rgb565(const std::string &name, const SimRgb565Wiring &wiring) {
    auto *panel = new Rgb565Panel(name, wiring);
    // Called only after the constructor has finished, so the panel enlisted is complete and
    // already in its reset state.
    panel->enlist();
    return panel;
}
