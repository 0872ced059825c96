// The board description: what is wired to the simulated board's pins and
// buses, read from TOML.
#include "board_world.h"
#include "toml.h"

#include <sim/display.h>
#include <sim/gpio.h>
#include <sim/harness.h>
#include <sim/i2c.h>
#include <sim/spi.h>
#include <sim/uart.h>

#include <fstream>
#include <sstream>

// Turns a TOML board description into attached parts, and holds the default one as text.
// for_each_table parses the text and hands its tables in order to a step. For sim_board_apply that
// step picks an apply function by table name, which reads keys through the small typed getters,
// checks ranges, and then wires pins, adds controls to the shared world or attaches a device to a
// bus. sim_board_prepare_description walks the same tables but only opens pseudo-terminals. The
// first failure ends the walk with -1 and a message that starts with the table's line.
const char *const sim_default_board = R"(# The default simulated board.
# D2 (P4_09) and D3 (P1_11) are wired together, for loopback programs.
[[wire]]
pins = ["P4_09", "P1_11"]

# The two push buttons: pressed, they pull their line low.
[[button]]
name = "sw1"
pin = "P0_05"
[[button]]
name = "sw2"
pin = "P0_04"

# A quadrature rotary encoder on D4 (A) and D5 (B).
[[encoder]]
name = "knob"
a = "P1_12"
b = "P1_13"

[[i2c]]
model = "eeprom"
address = 0x50
size = 4096
page = 32
address_bytes = 2

[[i2c]]
model = "temperature"
address = 0x48
celsius = 21.5

[[i2c]]
model = "logger"
address = 0x30

# A logger on the SPI bus, selected by D6 (P1_14) low.
[[spi]]
model = "logger"
name = "logger"
cs = "P1_14"

# A 320x240 RGB565 TFT (ST7789-like) on the SPI bus: chip select D9 (P1_15)
# low, data/command D7 (P6_08), reset D8 (P2_07) low.
[[spi]]
model = "rgb565_panel"
name = "tft"
cs = "P1_15"
dc = "P6_08"
reset = "P2_07"
width = 320
height = 240

# A 128x64 SSD1306-like OLED on the I2C bus.
[[i2c]]
model = "ssd1306"
name = "oled"
address = 0x3C

# An SD card on the SPI bus, selected by CS/D10 (P2_05) low, when the image
# sdcard.img exists in the working directory.
[[spi]]
model = "sdcard"
name = "sdcard"
cs = "P2_05"
image = "sdcard.img"
high_capacity = true
optional = true

# board.UART() (channel 7, TX/D1 and RX/D0) is a pseudo-terminal, linked as
# tarnwick-uart, for a serial program on the host at 115200 baud.
[[uart]]
channel = 7
model = "pty"
link = "tarnwick-uart"
baud = 115200

# board.UART0() has its TX line wired to its RX line.
[[uart]]
channel = 0
model = "loopback"
)";

namespace {

// Filled by apply_button and apply_encoder and handed out by reference through board_world, so
// callers share this one object.
BoardWorld world;

// A pin that may be left out (-1), or false for a bad pin name.
bool optional_pin_of(const TomlTable &t, const char *key, int *pin, std::string *error) {
    const TomlValue *v = t.find(key);
    *pin = v && v->kind == TomlValue::STRING ? sim_gpio_pin_by_name(v->text.c_str()) : -1;
    // v tells the two cases of -1 apart: a missing key is fine, while a key with a non-string
    // value or a bad name is an error.
    if (v && *pin < 0) {
        *error = "line " + std::to_string(t.line) + ": " + key + " must be a pin name such as \"P0_05\"";
        return false;
    }
    return true;
}

bool pin_of(const TomlTable &t, const char *key, int *pin, std::string *error) {
    const TomlValue *v = t.find(key);
    *pin = v && v->kind == TomlValue::STRING ? sim_gpio_pin_by_name(v->text.c_str()) : -1;
    // Unlike optional_pin_of, a missing key fails here too, as it leaves *pin at -1.
    if (*pin < 0) {
        *error = "line " + std::to_string(t.line) + ": " + key + " must be a pin name such as \"P0_05\"";
        return false;
    }
    return true;
}

// A value of another type counts as missing: name = 5 on a button gives the fallback "", which the
// caller then refuses.
std::string text_of(const TomlTable &t, const char *key, const std::string &otherwise) {
    const TomlValue *v = t.find(key);
    return v && v->kind == TomlValue::STRING ? v->text : otherwise;
}

// Takes integers only. Callers pass a fallback outside the valid range to make a key required:
// address = "0x50" in quotes gives -1 and fails the range check.
long long int_of(const TomlTable &t, const char *key, long long otherwise) {
    const TomlValue *v = t.find(key);
    return v && v->kind == TomlValue::INTEGER ? v->integer : otherwise;
}

double number_of(const TomlTable &t, const char *key, double otherwise) {
    const TomlValue *v = t.find(key);
    // An integer is widened, so celsius = 21 works like 21.0.
    return !v ? otherwise : v->kind == TomlValue::INTEGER ? double(v->integer) : v->number;
}

bool bool_of(const TomlTable &t, const char *key, bool otherwise) {
    const TomlValue *v = t.find(key);
    return v && v->kind == TomlValue::BOOLEAN ? v->boolean : otherwise;
}

// Returns -1 so that apply functions can report and leave in one statement. The line is the
// table's, not that of the key at fault.
int fail(std::string *error, const TomlTable &t, const std::string &why) {
    *error = "line " + std::to_string(t.line) + ": " + why;
    return -1;
}

int apply_wire(const TomlTable &t, std::string *error) {
    const TomlValue *pins = t.find("pins");
    if (!pins || pins->kind != TomlValue::ARRAY || pins->items.size() < 2) {
        return fail(error, t, "a wire needs pins = [two or more pin names]");
    }
    // Every pin is joined to this one, which puts the whole list on a single line however long it
    // is.
    int first = sim_gpio_pin_by_name(pins->items[0].text.c_str());
    for (const TomlValue &p : pins->items) {
        int pin = sim_gpio_pin_by_name(p.text.c_str());
        // A bad first name is caught in the first round, when p is that same entry, so the message
        // names the right text. For a later bad name, the pins before it are already joined.
        if (pin < 0 || first < 0) {
            return fail(error, t, "not a pin name: " + p.text);
        }
        // The first round joins the first pin to itself, which changes nothing.
        sim_gpio_wire(first, pin);
    }
    return 0;
}

int apply_button(const TomlTable &t, std::string *error) {
    int pin;
    // pin_of has already written the message, so only the result is passed on.
    if (!pin_of(t, "pin", &pin, error)) {
        return -1;
    }
    std::string name = text_of(t, "name", "");
    if (name.empty()) {
        return fail(error, t, "a button needs a name");
    }
    world.add_button(name, pin);
    return 0;
}

int apply_encoder(const TomlTable &t, std::string *error) {
    int a, b;
    // Stops at the first bad pin, so the message is about a when both are wrong.
    if (!pin_of(t, "a", &a, error) || !pin_of(t, "b", &b, error)) {
        return -1;
    }
    std::string name = text_of(t, "name", "");
    if (name.empty()) {
        return fail(error, t, "an encoder needs a name");
    }
    world.add_encoder(name, a, b);
    return 0;
}

int apply_i2c(const TomlTable &t, std::string *error) {
    long long address = int_of(t, "address", -1);
    // I2C addresses have 7 bits; a missing address arrives as -1 and fails here as well.
    if (address < 0 || address > 127) {
        return fail(error, t, "an I2C device needs an address from 0 to 0x7f");
    }
    std::string model = text_of(t, "model", "");
    SimI2cDevice *device = nullptr;
    if (model == "eeprom") {
        long long size = int_of(t, "size", 4096), page = int_of(t, "page", 32);
        if (size < 1 || size > 65536 || page < 1 || page > size) {
            return fail(error, t, "an EEPROM needs 1 <= page <= size <= 65536");
        }
        // One address byte reaches 256 bytes, so the default is 1 up to that size and 2 above it,
        // which covers the limit of 65536. The default board's 4096 bytes would get 2 even without
        // the key.
        device = sim_i2c_new_eeprom(size_t(size), size_t(page), int(int_of(t, "address_bytes", size > 256 ? 2 : 1)));
    } else if (model == "temperature") {
        device = sim_i2c_new_temperature_sensor(number_of(t, "celsius", 21.5));
    } else if (model == "logger") {
        device = sim_i2c_new_logger(text_of(t, "reply", ""));
    } else if (model == "ssd1306") {
        long long width = int_of(t, "width", 128), height = int_of(t, "height", 64);
        int reset;
        if (width < 1 || width > 128 || (height != 32 && height != 64)) {
            return fail(error, t, "an SSD1306 is up to 128 wide and 32 or 64 high");
        }
        // reset is -1 when the key is left out, and that value goes to the display as it is.
        if (!optional_pin_of(t, "reset", &reset, error)) {
            return -1;
        }
        device = sim_display_new_ssd1306(text_of(t, "name", "oled"), int(width), int(height), reset);
    } else {
        return fail(error, t, "I2C model must be eeprom, temperature, logger or ssd1306, not \"" + model + "\"");
    }
    // Reached only when a model matched and its checks passed, so a refused description attaches
    // nothing at this address.
    sim_i2c_attach(uint8_t(address), device);
    return 0;
}

// The display models on SPI: null with *error set for a bad description.
SimSpiDevice *new_panel(const TomlTable &t, const std::string &model, const std::string &name, std::string *error) {
    // Default sizes are 128 x 296 for epaper, 400 x 240 for memory_lcd and 320 x 240 for
    // rgb565_panel.
    long long width = int_of(t, "width", model == "epaper" ? 128 : model == "memory_lcd" ? 400 : 320);
    long long height = int_of(t, "height", model == "epaper" ? 296 : 240);
    if (width < 1 || height < 1 || width > 2048 || height > 2048) {
        fail(error, t, "a panel is 1 to 2048 pixels wide and high");
        return nullptr;
    }
    // Handled before dc and reset are read, so those keys have no effect on a memory LCD.
    if (model == "memory_lcd") {
        std::string kind = text_of(t, "kind", "sharp");
        if ((kind != "sharp" && kind != "jdi") || height > 255) {
            fail(error, t, "a memory LCD is kind \"sharp\" or \"jdi\", at most 255 rows");
            return nullptr;
        }
        return sim_display_new_memory_lcd(name, int(width), int(height), kind == "jdi");
    }
    int dc, reset;
    if (!optional_pin_of(t, "dc", &dc, error) || !optional_pin_of(t, "reset", &reset, error)) {
        return nullptr;
    }
    if (model == "epaper") {
        SimEpaperWiring w;
        w.width = int(width), w.height = int(height), w.dc_pin = dc, w.reset_pin = reset;
        if (!optional_pin_of(t, "busy", &w.busy_pin, error)) {
            return nullptr;
        }
        // The struct's own initial value is the fallback, so the defaults for refresh_ms, tricolor
        // and accent are kept in SimEpaperWiring alone.
        w.refresh_ms = int(int_of(t, "refresh_ms", w.refresh_ms));
        w.tricolor = bool_of(t, "tricolor", w.tricolor);
        // Keeps 24 bits: 0x1FF0000 becomes 0xFF0000.
        w.accent = uint32_t(int_of(t, "accent", w.accent)) & 0xFFFFFF;
        // optional_pin_of lets dc be left out, but this model requires it, so the check is made
        // here. The size limit is tighter than the general 2048.
        if (dc < 0 || width > 512 || height > 512 || w.refresh_ms < 0) {
            fail(error, t, "an e-paper panel needs dc, at most 512 x 512 pixels and refresh_ms >= 0");
            return nullptr;
        }
        return sim_display_new_epaper(name, w);
    }
    SimRgb565Wiring w;
    w.width = int(width), w.height = int(height), w.dc_pin = dc, w.reset_pin = reset;
    // The memory defaults to the visible size, so a description with neither ram sizes nor offsets
    // passes the check below.
    w.ram_width = int(int_of(t, "ram_width", width)), w.ram_height = int(int_of(t, "ram_height", height));
    w.x_offset = int(int_of(t, "x_offset", 0)), w.y_offset = int(int_of(t, "y_offset", 0));
    // A 240 x 240 panel in 240 x 320 memory may have y_offset = 80, as 80 + 240 = 320 just fits;
    // 81 is refused.
    if (w.x_offset < 0 || w.y_offset < 0 || w.ram_width > 2048 || w.ram_height > 2048 ||
        w.x_offset + w.width > w.ram_width || w.y_offset + w.height > w.ram_height) {
        fail(error, t, "the visible area (offsets and size) must lie inside ram_width x ram_height (at most 2048)");
        return nullptr;
    }
    return sim_display_new_rgb565(name, w);
}

int apply_spi(const TomlTable &t, std::string *error) {
    int cs;
    if (!pin_of(t, "cs", &cs, error)) {
        return -1;
    }
    // The name falls back to the model, so two unnamed devices of the same model ask for the same
    // name; give each its own.
    std::string model = text_of(t, "model", ""), name = text_of(t, "name", model);
    SimSpiDevice *device = nullptr;
    if (model == "logger") {
        device = sim_spi_new_logger(text_of(t, "reply", ""));
    } else if (model == "sdcard") {
        std::string why;
        device = sim_spi_new_sdcard(text_of(t, "image", "sdcard.img"), bool_of(t, "high_capacity", true), &why);
        if (!device) {
            // An optional card that cannot be created counts as success and is left out, so the
            // default board still comes up without its image file. Otherwise the reason from the
            // card model becomes the message.
            return bool_of(t, "optional", false) ? 0 : fail(error, t, why);
        }
    } else if (model == "rgb565_panel" || model == "epaper" || model == "memory_lcd") {
        device = new_panel(t, model, name, error);
        // new_panel has already set *error on each path that it refuses.
        if (!device) {
            return -1;
        }
    } else {
        return fail(error, t, "SPI model must be logger, sdcard, rgb565_panel, epaper or memory_lcd, not \"" + model + "\"");
    }
    // A memory LCD's chip select is active high.
    if (sim_spi_attach(name, cs, bool_of(t, "cs_active_high", model == "memory_lcd"), device) != 0) {
        return fail(error, t, "an SPI device named " + name + " is already attached");
    }
    return 0;
}

// A [[uart]] table's channel and model: 0, or -1 with *error set.
int uart_of(const TomlTable &t, int *channel, SimUartModel *model, std::string *error) {
    *channel = int(int_of(t, "channel", -1));
    // The channel check comes first, so *model is left unset when it fails; callers must not read
    // it unless the result is 0.
    if (sim_uart_index(*channel) < 0) {
        return fail(error, t, "a UART needs channel = 0 or 7");
    }
    static const struct {
        const char *name;
        SimUartModel model;
    } models[] = {{"loopback", SimUartModel::LOOPBACK}, {"pty", SimUartModel::PTY}, {"none", SimUartModel::NONE}};
    // A missing model becomes "", which matches no row and is refused; an unused UART has to say
    // "none".
    std::string name = text_of(t, "model", "");
    for (const auto &m : models) {
        if (name == m.name) {
            *model = m.model;
            return 0;
        }
    }
    return fail(error, t, "UART model must be loopback, pty or none, not \"" + name + "\"");
}

// Used by both the prepare and the apply step, so they agree on the link's name. The fallback ends
// in the channel number, which keeps two UARTs without a link key apart.
std::string uart_link(const TomlTable &t, int channel) {
    return text_of(t, "link", "tarnwick-uart" + std::to_string(channel));
}

int apply_uart(const TomlTable &t, std::string *error) {
    int channel;
    SimUartModel model;
    if (uart_of(t, &channel, &model, error) != 0) {
        return -1;
    }
    // A missing baud means 115200, while an explicit 0 is kept and means unpaced.
    long long baud = int_of(t, "baud", 115200);
    if (baud < 0 || baud > 100000000) {
        return fail(error, t, "baud must be from 0 (unpaced) to 100000000");
    }
    if (sim_uart_attach(channel, model, baud, uart_link(t, channel)) != 0) {
        return fail(error, t, "cannot attach the UART");
    }
    return 0;
}

} // namespace

int sim_board_prepare_table(const TomlTable &t, std::string *error) {
    int channel;
    SimUartModel model;
    // The order matters: uart_of runs only for uart tables, and model is read only once uart_of
    // has set it. *error may hold uart_of's message although the result is 0, so callers should go
    // by the result.
    if (t.name != "uart" || uart_of(t, &channel, &model, error) != 0 || model != SimUartModel::PTY) {
        return 0; // anything wrong is said when the firmware's process applies the description
    }
    return sim_uart_open_pty(channel, uart_link(t, channel)) == 0 ? 0 : fail(error, t, "cannot make its pty");
}

BoardWorld &board_world() {
    return world;
}

int sim_board_apply_table(const TomlTable &t, std::string *error) {
    // A new kind of part needs an apply function and a row here. The names must match the [[...]]
    // headings exactly.
    static const struct {
        const char *name;
        int (*apply)(const TomlTable &, std::string *);
    } kinds[] = {{"wire", apply_wire}, {"button", apply_button}, {"encoder", apply_encoder},
                 {"i2c", apply_i2c},   {"spi", apply_spi},       {"uart", apply_uart}};
    for (const auto &kind : kinds) {
        if (t.name == kind.name) {
            return kind.apply(t, error);
        }
    }
    // An unknown heading is an error rather than skipped, so a misspelt [[buton]] does not go
    // unnoticed.
    return fail(error, t, "unknown part [[" + t.name + "]]");
}

// Each table of a description through step: 0, or -1 with *error set.
static int for_each_table(const std::string &toml, int (*step)(const TomlTable &, std::string *),
                          std::string *error) {
    std::vector<TomlTable> tables;
    // The whole text is parsed before any step runs, so a syntax error near the end leaves nothing
    // applied.
    if (!toml_parse(toml, &tables, error)) {
        return -1;
    }
    for (const TomlTable &t : tables) {
        // A nameless table without keys describes nothing. One with keys, written above any
        // heading, still goes to the step, and sim_board_apply_table refuses it.
        if (t.name.empty() && t.keys.empty()) {
            continue;
        }
        // Stops at the first failure and undoes nothing: parts from earlier tables stay attached.
        if (step(t, error) != 0) {
            return -1;
        }
    }
    return 0;
}

int sim_board_apply(const std::string &toml, std::string *error) {
    return for_each_table(toml, sim_board_apply_table, error);
}

// Opens pseudo-terminals for pty UARTs and passes over all other tables, so it succeeds on faulty
// parts that sim_board_apply would refuse. Text that does not parse fails in both.
int sim_board_prepare_description(const std::string &toml, std::string *error) {
    return for_each_table(toml, sim_board_prepare_table, error);
}
