// The simulated board's hardware models seen through the RTOS driver calls
// the firmware makes: the pin model, the I2C EEPROM and temperature sensor,
// the SD card's SPI protocol, and the board description reader.
#include <gtest/gtest.h>

#include <sim/gpio.h>
#include <sim/i2c.h>
#include <sim/harness.h>
#include <sim/spi.h>
#include <sim/uart.h>
#include <zephyr/board_gpio.h>
#include <zephyr/board_i2c.h>
#include <zephyr/board_spi.h>
#include <zephyr/board_uart.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/sys/errno.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "../../platform/harness/toml.h"

namespace {

// The driver calls take a port device and a pin from 0 to 15, while the simulator's calls take one
// number, port * 16 + pin.
const device *port(int p) {
    return &board_gpio_ports[p];
}

TEST(PinModel, LevelsFollowDriversOutsideDriveAndPulls) {
    // P3_01 wired to P3_02: every drive mode and pull, as the firmware sets them.
    sim_gpio_wire(3 * 16 + 1, 3 * 16 + 2);
    // The out fields are applied to pin 1 and in_flags to pin 2; want is the level then read on
    // pin 2. An open-drain 1 lets go of the wire, so the reader's pull decides: 1 with a pull-up,
    // 0 with a pull-down. With no driver and no pull the wire reads 0.
    struct Case {
        gpio_flags_t out_flags;
        int out_value;
        gpio_flags_t in_flags;
        int want;
    } cases[] = {
        {GPIO_OUTPUT, 1, GPIO_INPUT, 1},
        {GPIO_OUTPUT, 0, GPIO_INPUT | GPIO_PULL_UP, 0},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, GPIO_INPUT | GPIO_PULL_UP, 1},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, GPIO_INPUT | GPIO_PULL_DOWN, 0},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 0, GPIO_INPUT | GPIO_PULL_UP, 0},
        {GPIO_INPUT, 0, GPIO_INPUT | GPIO_PULL_UP, 1},
        {GPIO_INPUT, 0, GPIO_INPUT, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(gpio_pin_configure(port(3), 1, c.out_flags), 0);
        // In the rows where pin 1 is an input this value must not reach the wire: the row with a 0
        // here and a pull-up on pin 2 still reads 1.
        gpio_pin_set(port(3), 1, c.out_value);
        ASSERT_EQ(gpio_pin_configure(port(3), 2, c.in_flags), 0);
        EXPECT_EQ(gpio_pin_get(port(3), 2), c.want) << c.out_flags << " " << c.out_value << " " << c.in_flags;
    }
    // Outside drive loses to an output, wins over a pull.
    sim_gpio_drive(3 * 16 + 2, 0);
    EXPECT_EQ(gpio_pin_get(port(3), 2), 0);
    // Pin 1 was left an input by the last row, so until now only the outside drive acted on the
    // wire.
    gpio_pin_configure(port(3), 1, GPIO_OUTPUT);
    gpio_pin_set(port(3), 1, 1);
    EXPECT_EQ(gpio_pin_get(port(3), 2), 1);
    // Pin state outlives the test, so the outside drive is taken away again.
    sim_gpio_drive(3 * 16 + 2, SIM_GPIO_FLOAT);
    // Pins run from 0 to 15, so 16 is the first that does not exist.
    EXPECT_EQ(gpio_pin_configure(port(3), 16, GPIO_INPUT), -EINVAL);
}

// The callback is not given any user data, so it reports through these two globals, and a test
// resets the count before it starts.
std::atomic<int> edges;
gpio_port_pins_t last_pins;

void count_edge(const device *, gpio_callback *, gpio_port_pins_t pins) {
    edges++;
    last_pins = pins;
}

TEST(PinModel, EdgeInterruptsReachCallbacksBeforeTheDriveReturns) {
    int pin = 4 * 16 + 7;
    // The pull-up holds the idle pin high, which makes the first drive to 0 a falling edge.
    gpio_pin_configure(port(4), 7, GPIO_INPUT | GPIO_PULL_UP);
    gpio_callback cb;
    gpio_init_callback(&cb, count_edge, BIT(7));
    ASSERT_EQ(gpio_add_callback(port(4), &cb), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(port(4), 7, GPIO_INT_EDGE_FALLING), 0);
    // Cleared once the interrupt is set up, so an edge caused by the configuration would not be
    // counted.
    edges = 0;
    sim_gpio_drive(pin, 0); // falling
    EXPECT_EQ(edges.load(), 1);
    EXPECT_EQ(last_pins, BIT(7));
    sim_gpio_drive(pin, 1); // rising: not asked for
    EXPECT_EQ(edges.load(), 1);
    gpio_pin_interrupt_configure(port(4), 7, GPIO_INT_EDGE_BOTH);
    // The pin is high at this point and the first pass drives it to 0, so each of the 50 calls
    // changes the level. With the one falling edge from before that makes 51.
    for (int i = 0; i < 50; i++) {
        sim_gpio_drive(pin, i % 2);
    }
    EXPECT_EQ(edges.load(), 51);
    EXPECT_EQ(gpio_pin_interrupt_configure(port(4), 7, GPIO_INT_ENABLE), -ENOTSUP); // level interrupts
    gpio_pin_interrupt_configure(port(4), 7, GPIO_INT_DISABLE);
    // The callback structure lives on this function's stack, so it has to be unregistered before
    // the test returns. A second removal finds nothing to remove.
    EXPECT_EQ(gpio_remove_callback(port(4), &cb), 0);
    EXPECT_EQ(gpio_remove_callback(port(4), &cb), -EINVAL);
    sim_gpio_drive(pin, SIM_GPIO_FLOAT);
}

// Sends one message that ends in a stop. The vector is taken by value because a message needs a
// writable buffer. An empty vector addresses the device without sending data, which serves as a
// probe.
int i2c_write(uint8_t addr, std::vector<uint8_t> bytes) {
    i2c_msg msg = {bytes.data(), uint32_t(bytes.size()), I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(&board_i2c1, &msg, 1, addr);
}

// Writes the register or memory address, then reads n bytes after a repeated start, with no stop
// in between. The buffer comes back whatever the outcome; a caller that cares about failure passes
// result.
std::vector<uint8_t> i2c_write_read(uint8_t addr, std::vector<uint8_t> out, size_t n, int *result = nullptr) {
    std::vector<uint8_t> in(n);
    i2c_msg msgs[2] = {{out.data(), uint32_t(out.size()), I2C_MSG_WRITE},
                       {in.data(), uint32_t(n), I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART}};
    int r = i2c_transfer(&board_i2c1, msgs, 2, addr);
    if (result) {
        *result = r;
    }
    return in;
}

TEST(I2cModels, EepromPagesWrapAndReadsRunOn) {
    sim_i2c_attach(0x50, sim_i2c_new_eeprom(256, 8, 1));
    ASSERT_EQ(i2c_write(0x50, {0x06, 'a', 'b', 'c', 'd'}), 0); // page 0..7: wraps after 'b'
    // The write started at 6, so 'a' and 'b' are at 6 and 7, and 'c' and 'd' went round to 0 and
    // 1. Bytes 2 to 5 were never written and read 0xFF.
    EXPECT_EQ(i2c_write_read(0x50, {0x00}, 8), (std::vector<uint8_t>{'c', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}));
    // 0xFE and 0xFF are the last two bytes of the memory and of its last page, so this write fits
    // without wrapping.
    ASSERT_EQ(i2c_write(0x50, {0xFE, 'y', 'z'}), 0);
    // A sequential read wraps at the end of memory.
    EXPECT_EQ(i2c_write_read(0x50, {0xFE}, 4), (std::vector<uint8_t>{'y', 'z', 'c', 'd'}));
    sim_i2c_fault(0x50, SimI2cFault::NACK);
    EXPECT_EQ(i2c_write(0x50, {0x00}), -EIO);
    sim_i2c_fault(0x50, SimI2cFault::BUSY);
    EXPECT_EQ(i2c_write(0x50, {0x00}), -EBUSY);
    // Cleared so that the probe below is answered by the EEPROM itself and not by the fault.
    sim_i2c_fault(0x50, SimI2cFault::NONE);
    EXPECT_EQ(i2c_write(0x51, {}), -EIO); // nobody there
    EXPECT_EQ(i2c_write(0x50, {}), 0);    // a probe
    sim_i2c_detach(0x50);
}

TEST(I2cModels, TemperatureSensorRegisters) {
    sim_i2c_attach(0x48, sim_i2c_new_temperature_sensor(25.0));
    // The reading is a signed 16-bit number, high byte first, in steps of 1/256 degree: 25 * 256 =
    // 0x1900.
    EXPECT_EQ(i2c_write_read(0x48, {0}, 2), (std::vector<uint8_t>{0x19, 0x00}));
    ASSERT_TRUE(sim_i2c_set(0x48, "temperature", "-0.5"));
    // -0.5 * 256 is -128, which is 0xFF80 in two's complement.
    EXPECT_EQ(i2c_write_read(0x48, {0}, 2), (std::vector<uint8_t>{0xFF, 0x80}));
    EXPECT_EQ(i2c_write_read(0x48, {1}, 2), (std::vector<uint8_t>{0x60, 0xA0}));
    ASSERT_EQ(i2c_write(0x48, {2, 0x12, 0x34}), 0);
    // Both bytes come back in the order they were sent, so register 2 can be written, unlike the
    // temperature in register 0.
    EXPECT_EQ(i2c_write_read(0x48, {2}, 2), (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(i2c_write(0x48, {0, 1, 2}), -EIO); // the temperature is read-only
    EXPECT_EQ(i2c_write(0x48, {9}), -EIO);       // no register 9
    EXPECT_FALSE(sim_i2c_set(0x48, "temperature", "hot"));
    sim_i2c_detach(0x48);
}

// An SD card on P5_00 with the frames an SPI-mode host sends.
class SdCardModel : public ::testing::Test {
protected:
    void SetUp() override {
        // Written afresh for each test because mkstemp overwrites the X's with the name it chose.
        snprintf(image, sizeof image, "/tmp/tw-sdcard-XXXXXX");
        int fd = mkstemp(image);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
        // Block 3 starts at byte 3 * 512 = 1536. The rest of the 1 MiB image reads as zeros, since
        // ftruncate extended it.
        pwrite(fd, "block three", 11, 3 * 512);
        close(fd);
        std::string error;
        SimSpiDevice *card = sim_spi_new_sdcard(image, true, &error);
        ASSERT_NE(card, nullptr) << error;
        // 5 * 16 is P5_00 in the simulator's numbering, the pin that is driven low below to select
        // the card.
        ASSERT_EQ(sim_spi_attach("card", 5 * 16, false, card), 0);
        gpio_pin_configure(port(5), 0, GPIO_OUTPUT);
        gpio_pin_set(port(5), 0, 0); // selected
    }
    void TearDown() override {
        sim_spi_detach("card");
        unlink(image);
    }
    // SPI sends and receives at once, so the card can answer only while the host keeps clocking.
    // The extra 0xFF bytes supply those clocks, and the result is as long as everything sent, the
    // bytes received during the command included.
    std::vector<uint8_t> transfer(std::vector<uint8_t> out, size_t extra = 0) {
        out.resize(out.size() + extra, 0xFF);
        std::vector<uint8_t> in(out.size());
        spi_buf tx = {out.data(), out.size()}, rx = {in.data(), in.size()};
        spi_buf_set txs = {&tx, 1}, rxs = {&rx, 1};
        spi_config config = {250000, SPI_WORD_SET(8), 0, nullptr};
        k_poll_signal sig = {};
        EXPECT_EQ(spi_transceive_signal(&board_spi0, &config, &txs, &rxs, &sig), 0);
        // Checked with no wait in between: the transfer has to be complete when the call returns.
        EXPECT_TRUE(sig.signaled);
        return in;
    }
    // The R1 answer of a command (the first byte after the frame with bit 7 clear).
    int command(uint8_t index, uint32_t arg, uint8_t crc, std::vector<uint8_t> *rest = nullptr, size_t more = 0) {
        // A frame is 0x40 plus the index, the argument with its high byte first, and the CRC byte.
        // CMD8 with 0x1AA goes out as 48 00 00 01 AA 87.
        std::vector<uint8_t> in = transfer(
            {uint8_t(0x40 | index), uint8_t(arg >> 24), uint8_t(arg >> 16), uint8_t(arg >> 8), uint8_t(arg), crc},
            8 + more);
        // The first six bytes came in while the frame was still going out, so they cannot hold the
        // answer.
        for (size_t i = 6; i < in.size(); i++) {
            if (!(in[i] & 0x80)) {
                if (rest) {
                    // Passes on what follows R1, such as the four further bytes of CMD8's answer
                    // or a data block.
                    rest->assign(in.begin() + long(i) + 1, in.end());
                }
                return in[i];
            }
        }
        // No byte had bit 7 clear, so no card answered. R1 itself cannot be negative.
        return -1;
    }
    // Takes the card from reset to ready, in the order the protocol asks for: CMD0, CMD8, then
    // ACMD41 until the idle bit clears. Reading blocks comes after this.
    void bring_up() {
        ASSERT_EQ(command(0, 0, 0x95), 1);
        std::vector<uint8_t> r7;
        ASSERT_EQ(command(8, 0x1AA, 0x87, &r7), 1);
        // The last two bytes repeat the low half of the argument, 0x1AA, which shows that the card
        // understood the command.
        EXPECT_EQ(std::vector<uint8_t>(r7.begin(), r7.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xAA}));
        int r1 = 1;
        // CMD55 marks the next command as application-specific, so it has to be sent again before
        // each CMD41. The loop ends after five tries or as soon as R1 is no longer 1.
        for (int i = 0; i < 5 && r1 == 1; i++) {
            command(55, 0, 0x65);
            r1 = command(41, 0x40000000, 0x77);
        }
        ASSERT_EQ(r1, 0);
    }
    char image[32];
};

TEST_F(SdCardModel, StartUpChecksCommandCrcs) {
    EXPECT_EQ(command(0, 0, 0x00), 0x08 | 0x00); // a bad CRC-7 is a CRC error
    // The refused CMD0 must leave the card able to go through a normal start.
    bring_up();
    std::vector<uint8_t> ocr;
    EXPECT_EQ(command(58, 0, 0xFD, &ocr), 0);
    EXPECT_EQ(ocr[0] & 0xC0, 0xC0); // powered up, high capacity
}

TEST_F(SdCardModel, ReadsBlocksBehindTokensAndFallsSilentWhenAbsent) {
    bring_up();
    std::vector<uint8_t> data;
    ASSERT_EQ(command(17, 3, 0x1F ^ 0x1F, nullptr), 0x08); // (a deliberately wrong CRC)
    // CMD17 block 3: CRC of 0x51 00 00 00 03 is 0x2B << 1 | 1.
    uint8_t frame[5] = {0x51, 0, 0, 0, 3};
    // CRC-7 over the five frame bytes, high bit first. The bit leaving the 7-bit register is
    // compared with the incoming one, and where they differ the polynomial 0x09 is applied.
    uint8_t crc = 0;
    for (uint8_t byte : frame) {
        for (int bit = 7; bit >= 0; bit--) {
            bool top = crc & 0x40;
            crc = uint8_t((crc << 1) & 0x7F);
            if (bool((byte >> bit) & 1) != top) {
                crc ^= 0x09;
            }
        }
    }
    // The CRC sits above a final 1 bit. The 520 extra bytes leave room for the token, 512 data
    // bytes and two CRC bytes, 515 in all, plus some idle bytes before them.
    ASSERT_EQ(command(17, 3, uint8_t(crc << 1 | 1), &data, 520), 0);
    size_t token = 0;
    // The card may send idle bytes before the block, so the start token is searched for and not
    // expected at a fixed place.
    while (token < data.size() && data[token] != 0xFE) {
        token++;
    }
    // Fails if the token was not found, and keeps the eleven characters compared next inside the
    // vector.
    ASSERT_LT(token + 12, data.size());
    EXPECT_EQ(std::string(data.begin() + long(token) + 1, data.begin() + long(token) + 12), "block three");
    // Absent: nothing but 0xFF.
    ASSERT_TRUE(sim_spi_set("card", "absent", "1"));
    // The same frame is answered with 1 during start-up, so the missing answer comes from the card
    // being absent.
    EXPECT_EQ(command(0, 0, 0x95), -1);
}

TEST(BoardDescription, TomlTablesValuesAndErrors) {
    std::vector<TomlTable> tables;
    std::string error;
    ASSERT_TRUE(toml_parse("top = 1\n# comment\n[[i2c]]\nmodel = \"eeprom\" # trailing\naddress = 0x50\n"
                           "size = 4_096\n[[wire]]\npins = [\"P1_00\", \"P1_01\"]\nok = true\nf = 2.5\n",
                           &tables, &error))
        << error;
    // Keys before the first header belong to an unnamed table of their own, so two headers give
    // three tables.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].find("top")->integer, 1);
    EXPECT_EQ(tables[1].name, "i2c");
    EXPECT_TRUE(tables[1].in_array);
    EXPECT_EQ(tables[1].find("model")->text, "eeprom");
    EXPECT_EQ(tables[1].find("address")->integer, 0x50);
    EXPECT_EQ(tables[1].find("size")->integer, 4096);
    EXPECT_EQ(tables[2].find("pins")->items.size(), 2u);
    EXPECT_EQ(tables[2].find("pins")->items[1].text, "P1_01");
    EXPECT_TRUE(tables[2].find("ok")->boolean);
    EXPECT_DOUBLE_EQ(tables[2].find("f")->number, 2.5);
    // In order: no value, an unclosed header, an unclosed string, a repeated key, a missing comma
    // and a missing key.
    const char *bad[] = {"a = \n", "[[x]\n", "a = \"open\n", "a = 1\na = 2\n", "a = [1 2]\n", "= 3\n"};
    for (const char *text : bad) {
        EXPECT_FALSE(toml_parse(text, &tables, &error)) << text;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the line it refers to.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

// What a UART's receive callback took, as the firmware's would take it.
struct Received {
    // Guards bytes, which the receive callback appends to while the test may be asking for the
    // size.
    std::mutex lock;
    std::string bytes;
};

void take_all(const device *dev, void *user_data) {
    auto *got = static_cast<Received *>(user_data);
    uint8_t byte;
    // Empties the FIFO, one byte a turn, with the status refreshed before each ready check. The
    // lock is taken only for the append, not during the driver calls.
    while (uart_irq_update(dev) && uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1) {
        std::lock_guard<std::mutex> guard(got->lock);
        got->bytes += char(byte);
    }
}

size_t taken(Received &got) {
    std::lock_guard<std::mutex> guard(got.lock);
    return got.bytes.size();
}

TEST(BoardUarts, LoopbackAndPacedPtyAndDescriptionErrors) {
    std::string error;
    ASSERT_EQ(sim_board_apply("[[uart]]\nchannel = 0\nmodel = \"loopback\"\n", &error), 0) << error;
    // All three are well-formed TOML, refused for what they say: the channel, the model name and a
    // negative baud rate.
    const char *bad[] = {"[[uart]]\nchannel = 3\nmodel = \"loopback\"\n", "[[uart]]\nchannel = 7\nmodel = \"modem\"\n",
                         "[[uart]]\nchannel = 7\nmodel = \"pty\"\nbaud = -1\n"};
    for (const char *text : bad) {
        EXPECT_NE(sim_board_apply(text, &error), 0) << text;
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
    // Channel 0: every byte sent comes straight back, before poll_out returns.
    Received loop;
    ASSERT_EQ(uart_irq_callback_user_data_set(&board_uart0, take_all, &loop), 0);
    uart_irq_rx_enable(&board_uart0);
    // The length is given because the text contains a zero byte, where a plain C string would end;
    // the six bytes are "echo", 0x00 and 0xFF.
    for (char c : std::string("echo\x00\xff", 6)) {
        uart_poll_out(&board_uart0, uint8_t(c));
    }
    EXPECT_EQ(loop.bytes, std::string("echo\x00\xff", 6));
    // Channel 7 on a pty at 9600 baud: 960 bytes a second reach the callback
    // however fast the host writes, and all of them in order.
    char link[] = "/tmp/tarnwick-uart-test-XXXXXX";
    ASSERT_NE(mkdtemp(link), nullptr);
    std::string link_name = std::string(link) + "/uart";
    testing::internal::CaptureStdout(); // its "uart7: PATH" line
    ASSERT_EQ(sim_uart_attach(7, SimUartModel::PTY, 9600, link_name), 0);
    testing::internal::GetCapturedStdout();
    Received paced;
    ASSERT_EQ(uart_irq_callback_user_data_set(&board_uart7, take_all, &paced), 0);
    uart_irq_rx_enable(&board_uart7);
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    int host = open(link_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    std::string sent;
    // 7 is odd, so the first 256 bytes take every value once, control characters included. A
    // terminal layer that altered one, or a byte out of order, would show in the comparison.
    for (int i = 0; i < 300; i++) {
        sent += char(i * 7);
    }
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(host, sent.data(), sent.size()), ssize_t(sent.size()));
    // Gives up after ten seconds; the comparison below then fails on the missing bytes, so the
    // test cannot hang here.
    while (taken(paced) < sent.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(paced.bytes, sent);
    // The full time would be 300 / 960 s, about 312 ms.
    EXPECT_GE(took, std::chrono::milliseconds(250)); // 300 bytes at 960 a second, minus the line's head start
    // The board sends to the host unpaced.
    uart_poll_out(&board_uart7, 'k');
    char back = 0;
    EXPECT_EQ(read(host, &back, 1), 1);
    EXPECT_EQ(back, 'k');
    close(host);
    unlink(link_name.c_str());
    // rmdir removes only an empty directory, so the link has to go first.
    rmdir(link);
    // One byte sent is the 'k', and the 300 received are those the host wrote.
    EXPECT_NE(sim_uart_dump_all().find("\"7\": {\"model\": \"pty\", \"sent\": 1, \"received\": 300"),
              std::string::npos)
        << sim_uart_dump_all();
}

} // namespace
