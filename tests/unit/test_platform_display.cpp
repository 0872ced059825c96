// The panel models fed byte by byte as their buses deliver them: what each
// shows for the commands a program sends, the address mappings worked by
// hand on tiny panels, the SPI logger's chip-select pulses, the PNG writer,
// and random bytes that must never stop a model.
#include <gtest/gtest.h>

#include <sim/board.h>
#include <sim/display.h>
#include <sim/gpio.h>
#include <sim/spi.h>
#include <zephyr/board_i2c.h>
#include <zephyr/board_spi.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct QuietLog : ::testing::Environment {
    void SetUp() override { sim_log_to_file("/dev/null"); } // the models' warnings are expected here
};
const auto *quiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr int DC = 4 * 16 + 1, RESET = 4 * 16 + 2, BUSY = 4 * 16 + 3, CS = 4 * 16 + 4;

// One colour of a picture as 0xRRGGBB.
uint32_t at(const SimPicture &p, int x, int y) {
    const uint8_t *c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

SimPicture picture_of(const std::string &name) {
    SimPicture p;
    EXPECT_TRUE(sim_display_picture(name, &p, nullptr));
    return p;
}

// A model on the board's SPI bus behind its own chip select, driven as the
// firmware's transfers drive it (the bus owns it and frees it on detach).
struct OnSpi {
    std::string name;
    int cs;
    int active;
    OnSpi(const std::string &name, SimSpiDevice *device, int cs = CS, bool active_high = false)
        : name(name), cs(cs), active(active_high ? 1 : 0) {
        EXPECT_EQ(sim_spi_attach(name, cs, active_high, device), 0);
        sim_gpio_drive(cs, active);
    }
    ~OnSpi() {
        sim_gpio_drive(cs, !active);
        sim_spi_detach(name);
    }
    // Deselected and selected again: a new transaction.
    void reselect() {
        sim_gpio_drive(cs, !active);
        sim_gpio_drive(cs, active);
    }
    void bytes(std::vector<uint8_t> data) {
        if (data.empty()) {
            return;
        }
        spi_config config = {1000000, SPI_WORD_SET(8), 0, nullptr};
        spi_buf buf = {data.data(), data.size()};
        spi_buf_set set = {&buf, 1};
        k_poll_signal sig;
        k_poll_signal_init(&sig);
        EXPECT_EQ(spi_transceive_signal(&board_spi0, &config, &set, nullptr, &sig), 0);
    }
    // A command byte (DC low), then its data (DC high).
    void command(uint8_t c, std::vector<uint8_t> data = {}) {
        sim_gpio_drive(DC, 0);
        bytes({c});
        sim_gpio_drive(DC, 1);
        bytes(data);
    }
    std::string dump() { return sim_spi_dump_all(); }
};

// The same on the I2C bus.
struct OnI2c {
    uint8_t address;
    OnI2c(uint8_t address, SimI2cDevice *device) : address(address) { sim_i2c_attach(address, device); }
    ~OnI2c() { sim_i2c_detach(address); }
    int write(std::vector<uint8_t> data) {
        i2c_msg msg = {data.data(), uint32_t(data.size()), I2C_MSG_WRITE | I2C_MSG_STOP};
        return i2c_transfer(&board_i2c1, &msg, 1, address);
    }
    std::string dump() { return sim_i2c_dump_all(); }
};

std::vector<uint8_t> be16(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    return out;
}

// A 16-bit pixel as the glass shows it: 5-bit red and blue widened to 6 bits
// by their top bit, then every channel to 8 bits by its top bits.
uint32_t shown565(int v) {
    int r = (v >> 11) << 1 | (v >> 15), g = (v >> 5) & 63, b = (v & 31) << 1 | (v >> 4 & 1);
    auto eight = [](int c) { return uint32_t(c << 2 | c >> 4); };
    return eight(r) << 16 | eight(g) << 8 | eight(b);
}

struct Rgb565 : ::testing::Test {
    std::unique_ptr<OnSpi> bus;
    void make(int w, int h, int reset = -1, int dc = DC) {
        bus.reset(); // the previous panel goes first: the name is free again
        SimRgb565Wiring wiring;
        wiring.width = w, wiring.height = h, wiring.dc_pin = dc, wiring.reset_pin = reset;
        bus = std::make_unique<OnSpi>("t", sim_display_new_rgb565("t", wiring));
        if (dc >= 0) {
            bus->command(0x11);
            bus->command(0x3A, {0x55});
            bus->command(0x29);
        }
    }
};

TEST_F(Rgb565, WindowWrapsAndPixelsAreBigEndian) {
    make(6, 4);
    bus->command(0x2A, be16({2, 4}));
    bus->command(0x2B, be16({1, 2}));
    // Seven pixels in a 3 x 2 window: the seventh wraps to its start.
    bus->command(0x2C, be16({0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410, 0x0841, 0x1234}));
    SimPicture p = picture_of("t");
    EXPECT_EQ(at(p, 2, 1), shown565(0x1234));
    EXPECT_EQ(at(p, 3, 1), 0x00FF00u);
    EXPECT_EQ(at(p, 4, 1), 0x0000FFu);
    EXPECT_EQ(at(p, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(at(p, 3, 2), shown565(0x8410));
    EXPECT_EQ(at(p, 4, 2), shown565(0x0841));
    EXPECT_EQ(at(p, 1, 1), 0u);
    EXPECT_EQ(at(p, 5, 2), 0u);
    // 18-bit pixels: one byte per channel, the top 6 bits used.
    bus->command(0x3A, {0x66});
    bus->command(0x2C, {0x84, 0x40, 0xFC});
    EXPECT_EQ(at(picture_of("t"), 2, 1), 0x8641FFu);
    // What the glass does with the memory: inverted, colour order, dark.
    bus->command(0x21);
    EXPECT_EQ(at(picture_of("t"), 3, 1), 0xFF00FFu);
    bus->command(0x20);
    bus->command(0x36, {0x08});
    EXPECT_EQ(at(picture_of("t"), 4, 1), 0xFF0000u);
    bus->command(0x28);
    EXPECT_EQ(at(picture_of("t"), 4, 1), 0u);
    bus->command(0x29);
    bus->command(0x10);
    EXPECT_EQ(at(picture_of("t"), 4, 1), 0u);
}

TEST_F(Rgb565, AddressOrderFollowsMadctl) {
    // A 4 x 3 memory: where the first two pixels of a full-window write go.
    struct Case {
        uint8_t madctl;
        int x0, y0, x1, y1;
    } cases[] = {
        {0x00, 0, 0, 1, 0}, {0x40, 3, 0, 2, 0}, {0x80, 0, 2, 1, 2}, {0xC0, 3, 2, 2, 2},
        {0x20, 0, 0, 0, 1}, {0x60, 0, 2, 0, 1}, {0xA0, 3, 0, 3, 1}, {0xE0, 3, 2, 3, 1},
    };
    for (const Case &c : cases) {
        make(4, 3);
        bus->command(0x36, {c.madctl});
        bool mv = c.madctl & 0x20;
        bus->command(0x2A, be16({0, mv ? 2 : 3}));
        bus->command(0x2B, be16({0, mv ? 3 : 2}));
        bus->command(0x2C, be16({0xF800, 0x001F}));
        SimPicture p = picture_of("t");
        EXPECT_EQ(at(p, c.x0, c.y0), 0xFF0000u) << "MADCTL " << int(c.madctl);
        EXPECT_EQ(at(p, c.x1, c.y1), 0x0000FFu) << "MADCTL " << int(c.madctl);
    }
}

TEST_F(Rgb565, ResetLineAndMisuse) {
    make(4, 4, RESET);
    bus->command(0x2C, be16({0xFFFF}));
    EXPECT_EQ(at(picture_of("t"), 0, 0), 0xFFFFFFu);
    // A pulse: the controller starts again asleep and dark; memory stays.
    sim_gpio_drive(RESET, 0);
    bus->command(0x29); // ignored while held
    sim_gpio_drive(RESET, 1);
    EXPECT_EQ(at(picture_of("t"), 0, 0), 0u);
    bus->command(0x11);
    bus->command(0x29);
    EXPECT_EQ(at(picture_of("t"), 0, 0), 0xFFFFFFu);
    bus->command(0x3A, {0x55}); // the reset brought back 18-bit pixels
    bus->command(0x2A, be16({3, 1})); // start after end
    bus->command(0x2C, {0x12, 0x34, 0x56});
    bus->command(0x00);               // ends the write inside a pixel
    std::string dump = bus->dump();
    EXPECT_NE(dump.find("start 3 after end 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("inside a pixel"), std::string::npos) << dump;
}

TEST_F(Rgb565, NineBitWordsWithoutDcLine) {
    make(2, 1, -1, -1);
    // Each send: 9-bit words (D/C bit, byte) packed most significant first,
    // padded, then a chip-select pulse.
    auto send = [&](std::vector<std::pair<int, uint8_t>> words) {
        bus->reselect();
        std::vector<uint8_t> out;
        uint32_t acc = 0;
        int bits = 0;
        for (auto [dc, b] : words) {
            acc = acc << 9 | uint32_t(dc << 8 | b);
            bits += 9;
            while (bits >= 8) {
                out.push_back(uint8_t(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        if (bits) {
            out.push_back(uint8_t(acc << (8 - bits)));
        }
        bus->bytes(out);
    };
    send({{0, 0x11}});
    send({{0, 0x3A}, {1, 0x55}});
    send({{0, 0x29}});
    send({{0, 0x2C}, {1, 0x07}, {1, 0xE0}, {1, 0xF8}, {1, 0x00}});
    SimPicture p = picture_of("t");
    EXPECT_EQ(at(p, 0, 0), 0x00FF00u);
    EXPECT_EQ(at(p, 1, 0), 0xFF0000u);
}

TEST(Ssd1306Model, FramingAddressingModesAndOrientation) {
    OnI2c oled(0x3C, sim_display_new_ssd1306("o", 128, 64, -1));
    auto transaction = [&](std::vector<uint8_t> bytes) { ASSERT_EQ(oled.write(bytes), 0); };
    auto lit = [&](int x, int y) { return at(picture_of("o"), x, y) == 0xFFFFFFu; };
    // Commands one per control byte, and a run of them after 0x00.
    transaction({0x80, 0x8D, 0x80, 0x14, 0x80, 0xAF});
    transaction({0x00, 0x20, 0x00, 0x21, 4, 5, 0x22, 1, 2});
    // Horizontal mode in a 2-column, 2-page window: the fifth byte wraps.
    transaction({0x40, 0x01, 0x80, 0x03, 0xFF, 0x02});
    EXPECT_TRUE(lit(5, 15));  // 0x80: page 1, bit 7
    EXPECT_TRUE(lit(4, 16) && lit(4, 17) && !lit(4, 18));
    EXPECT_TRUE(lit(5, 23));
    EXPECT_TRUE(lit(4, 9));   // the wrap wrote 0x02 over the first byte
    EXPECT_FALSE(lit(4, 8));
    // Vertical mode: down the pages first.
    transaction({0x00, 0x20, 0x01, 0x21, 10, 11, 0x22, 0, 1});
    transaction({0x40, 0x01, 0x01, 0x01});
    EXPECT_TRUE(lit(10, 0) && lit(10, 8) && lit(11, 0));
    // Page mode: column from the two nibble commands, page from 0xB0.
    transaction({0x00, 0x20, 0x02, 0xB7, 0x04, 0x17});
    transaction({0xC0, 0x80}); // Co set with D/C: one data byte
    EXPECT_TRUE(lit(0x74, 63));
    // Segment remap and COM scan direction mirror the glass.
    transaction({0x80, 0xA1, 0x80, 0xC8});
    EXPECT_TRUE(lit(127 - 10, 63));
    EXPECT_TRUE(lit(127 - 0x74, 0));
    transaction({0x80, 0xA0, 0x80, 0xC0, 0x80, 0x41}); // start line 1
    EXPECT_TRUE(lit(10, 7));
    transaction({0x80, 0x40, 0x80, 0xA7}); // inverse
    EXPECT_FALSE(lit(10, 0));
    EXPECT_TRUE(lit(50, 50));
    transaction({0x80, 0xAE});
    EXPECT_FALSE(lit(50, 50));
    transaction({0x81, 0xAF}); // a control byte with more than Co and D/C
    EXPECT_NE(oled.dump().find("\"warnings\": 1"), std::string::npos) << oled.dump();
}

TEST(EpaperModel, PlanesWindowsBusyAndDeepSleep) {
    SimEpaperWiring wiring;
    wiring.width = 16, wiring.height = 4, wiring.dc_pin = DC, wiring.reset_pin = RESET, wiring.busy_pin = BUSY;
    wiring.refresh_ms = 50;
    OnSpi bus("e", sim_display_new_epaper("e", wiring));
    EXPECT_EQ(at(picture_of("e"), 0, 0), 0xFFFFFFu);
    bus.command(0x11, {0x03});
    bus.command(0x44, {1, 1});       // the second byte column only
    bus.command(0x45, {1, 0, 2, 0}); // rows 1 and 2
    bus.command(0x4E, {1});
    bus.command(0x4F, {1, 0});
    bus.command(0x24, {0x0F, 0xF0});
    bus.command(0x4E, {1});
    bus.command(0x4F, {2, 0});
    bus.command(0x26, {0x80});
    EXPECT_EQ(at(picture_of("e"), 8, 1), 0xFFFFFFu); // nothing shows before the refresh
    bus.command(0x20);
    SimPicture p = picture_of("e");
    EXPECT_EQ(at(p, 8, 1), 0u);
    EXPECT_EQ(at(p, 12, 1), 0xFFFFFFu);
    EXPECT_EQ(at(p, 8, 2), 0xFF0000u); // colour over black
    EXPECT_EQ(at(p, 12, 2), 0u);
    EXPECT_EQ(at(p, 7, 1), 0xFFFFFFu);
    // BUSY is high for the refresh and falls by itself; bytes meanwhile are refused.
    EXPECT_EQ(sim_gpio_level(BUSY), 1);
    bus.command(0x24, {0x00});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim_gpio_level(BUSY) == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sim_gpio_level(BUSY), 0);
    EXPECT_NE(bus.dump().find("while BUSY is high"), std::string::npos);
    // Deep sleep ignores everything until a reset pulse.
    bus.command(0x10, {0x01});
    bus.command(0x20);
    EXPECT_EQ(at(picture_of("e"), 8, 2), 0xFF0000u);
    sim_gpio_drive(RESET, 0);
    sim_gpio_drive(RESET, 1);
    bus.command(0x21, {0x48}); // colour plane bypassed, black/white inverted
    bus.command(0x20);
    p = picture_of("e");
    EXPECT_EQ(at(p, 8, 1), 0xFFFFFFu);
    EXPECT_EQ(at(p, 8, 2), 0u);
    EXPECT_EQ(at(p, 0, 0), 0u);
}

TEST(MemoryLcdModel, SharpRowsVcomAndClear) {
    auto lcd = std::make_unique<OnSpi>("m", sim_display_new_memory_lcd("m", 16, 3, false), CS, true);
    auto transfer = [&](std::vector<uint8_t> bytes) {
        lcd->reselect();
        lcd->bytes(bytes);
    };
    // Row 2 (address 0x40 reversed), then row 3 (0xC0), each with a trailer.
    transfer({0x80, 0x40, 0x00, 0xFF, 0x00, 0xC0, 0x7F, 0xFE, 0x00, 0x00});
    SimPicture p = picture_of("m");
    EXPECT_EQ(at(p, 0, 1), 0u);
    EXPECT_EQ(at(p, 8, 1), 0xFFFFFFu);
    EXPECT_EQ(at(p, 0, 2), 0u);
    EXPECT_EQ(at(p, 1, 2), 0xFFFFFFu);
    EXPECT_EQ(at(p, 15, 2), 0u);
    EXPECT_EQ(at(p, 0, 0), 0xFFFFFFu);
    transfer({0xC0, 0x00, 0x00}); // VCOM inverted, no rows
    EXPECT_EQ(lcd->dump().find("not inverted"), std::string::npos);
    transfer({0x60, 0x00}); // clear, VCOM not inverted this time
    EXPECT_EQ(at(picture_of("m"), 0, 1), 0xFFFFFFu);
    EXPECT_NE(lcd->dump().find("not inverted"), std::string::npos) << lcd->dump();

    lcd.reset();
    OnSpi jdi("j", sim_display_new_memory_lcd("j", 4, 2, true), CS, true);
    jdi.reselect();
    jdi.bytes({0x90, 0x02, 0x86, 0x2E, 0x00, 0x00, 0x00}); // row 2: red, green+blue, blue, white
    p = picture_of("j");
    EXPECT_EQ(at(p, 0, 1), 0xFF0000u);
    EXPECT_EQ(at(p, 1, 1), 0x00FFFFu);
    EXPECT_EQ(at(p, 2, 1), 0x0000FFu);
    EXPECT_EQ(at(p, 3, 1), 0xFFFFFFu);
}

TEST(SpiLogger, CountsChipSelectPulsesAfterTheLastByte) {
    ASSERT_EQ(sim_spi_attach("log", CS, false, sim_spi_new_logger("")), 0);
    spi_config config = {1000000, SPI_WORD_SET(8), 0, nullptr};
    auto write = [&](std::vector<uint8_t> bytes) {
        spi_buf buf = {bytes.data(), bytes.size()};
        spi_buf_set set = {&buf, 1};
        k_poll_signal sig;
        k_poll_signal_init(&sig);
        ASSERT_EQ(spi_transceive_signal(&board_spi0, &config, &set, nullptr, &sig), 0);
    };
    sim_gpio_drive(CS, 0);
    write({0xD2, 0xD6, 0x80});
    sim_gpio_drive(CS, 1); // the pulse that drops the padding bits
    sim_gpio_drive(CS, 0);
    sim_gpio_drive(CS, 1); // the end of the transaction
    sim_gpio_drive(CS, 0);
    write({0x01});
    sim_gpio_drive(CS, 1);
    std::string dump = sim_spi_dump_all();
    EXPECT_NE(dump.find("\"deselections\": 2, \"mosi\": \"d2d680\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"deselections\": 1, \"mosi\": \"01\""), std::string::npos) << dump;
    sim_spi_detach("log");
}

TEST(PngWriter, RowsComeBackThroughZlib) {
    SimPicture p;
    p.width = 3, p.height = 2;
    p.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::string path = "/tmp/tarnwick-png-test-" + std::to_string(getpid()) + ".png", error;
    ASSERT_TRUE(sim_png_write(path, p, &error)) << error;
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> file(4096);
    file.resize(fread(file.data(), 1, file.size(), f));
    fclose(f);
    unlink(path.c_str());
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(std::string(file.begin() + 1, file.begin() + 4), "PNG");
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
    EXPECT_EQ(file[19], 3); // width
    EXPECT_EQ(file[23], 2); // height
    size_t idat = 33;
    uint32_t length = uint32_t(file[idat]) << 24 | file[idat + 1] << 16 | file[idat + 2] << 8 | file[idat + 3];
    ASSERT_EQ(std::string(file.begin() + long(idat) + 4, file.begin() + long(idat) + 8), "IDAT");
    std::vector<uint8_t> raw(64);
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, &file[idat + 8], length), Z_OK);
    raw.resize(raw_size);
    std::vector<uint8_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(raw, want);
    EXPECT_FALSE(sim_png_write("/nonexistent/dir/x.png", p, &error));
}

TEST(PanelModels, RandomBytesNeverStopAModel) {
    SimRgb565Wiring rgb;
    rgb.width = 40, rgb.height = 30, rgb.dc_pin = DC;
    SimRgb565Wiring nine = rgb;
    nine.dc_pin = -1;
    SimEpaperWiring epd;
    epd.width = 40, epd.height = 30, epd.dc_pin = DC, epd.refresh_ms = 0;
    std::vector<std::unique_ptr<OnSpi>> spi;
    spi.push_back(std::make_unique<OnSpi>("r1", sim_display_new_rgb565("r1", rgb), CS));
    spi.push_back(std::make_unique<OnSpi>("r2", sim_display_new_rgb565("r2", nine), CS + 1));
    spi.push_back(std::make_unique<OnSpi>("r3", sim_display_new_epaper("r3", epd), CS + 2));
    spi.push_back(std::make_unique<OnSpi>("r4", sim_display_new_memory_lcd("r4", 40, 30, false), CS + 3, true));
    spi.push_back(std::make_unique<OnSpi>("r5", sim_display_new_memory_lcd("r5", 40, 30, true), CS + 4, true));
    for (auto &d : spi) {
        sim_gpio_drive(d->cs, !d->active);
    }
    OnI2c oled(0x3C, sim_display_new_ssd1306("r6", 128, 32, -1));
    srandom(7);
    std::vector<uint8_t> chunk;
    for (int round = 0; round < 4000; round++) {
        chunk.resize(size_t(random() % 64));
        for (uint8_t &b : chunk) {
            b = uint8_t(random());
        }
        sim_gpio_drive(DC, int(random() & 1));
        OnSpi &d = *spi[size_t(round) % spi.size()];
        sim_gpio_drive(d.cs, d.active); // a new selection each time
        d.bytes(chunk);
        sim_gpio_drive(d.cs, !d.active);
        oled.write(chunk);
    }
    for (const char *name : {"r1", "r2", "r3", "r4", "r5", "r6"}) {
        SimPicture p = picture_of(name);
        EXPECT_EQ(p.rgb.size(), size_t(p.width) * size_t(p.height) * 3) << name;
    }
}

} // namespace
