// The USB serial ports end to end below Python: the CDC-ACM port models over
// pipes (the host's side) and the UART layer the usb_cdc objects are built
// on, with its flow control, interrupt character, timeouts and dropping of
// output nobody reads.
#include <sim/usb_host.h>
#include <zephyr/board_usb.h>
#include <zephyr/kernel.h>
#include <zephyr/usb/usbd.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "errors_test_env.h"
#include "ports/zephyr/common-hal/usb_cdc/Serial.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared/runtime/interrupt_char.h"

namespace {

// Each port's host side is a pseudo-terminal, as the simulator gives it: the
// board has the master; the host reads and writes the slave, in raw mode.
struct HostLink {
    int master;
    int slave;
};
HostLink links[2];

void open_link(HostLink &link) {
    link.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(link.master, 0);
    ASSERT_EQ(grantpt(link.master), 0);
    ASSERT_EQ(unlockpt(link.master), 0);
    link.slave = open(ptsname(link.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(link.slave, 0);
    termios mode;
    tcgetattr(link.slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(link.slave, TCSANOW, &mode);
}

USBD_DEVICE_DEFINE(test_usbd, &usbd_sim_controller, 0x1209, 0x000C);
USBD_CONFIGURATION_DEFINE(test_config, 0, 100);

// Attaches both ports once for the whole program, as a USB host would.
class AttachedPorts : public ::testing::Environment {
public:
    void SetUp() override {
        for (int port = 0; port < 2; port++) {
            open_link(links[port]);
            sim_usb_set_cdc_link(port, links[port].master, links[port].master, "pty", -1);
        }
        ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &test_config), 0);
        ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), 0);
        ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_1", USBD_SPEED_FS, 1), 0);
        ASSERT_EQ(usbd_init(&test_usbd), 0);
        ASSERT_EQ(usbd_enable(&test_usbd), 0);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new AttachedPorts);

void host_send(int port, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = write(links[port].slave, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(wrote, 0);
        done += size_t(wrote);
    }
}

// Waits (with a deadline) until cond holds.
template <typename F> bool eventually(F &&cond, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The waiting count, read with interrupts masked: never in the middle of a
// receive callback.
uint32_t settled_in_waiting(busio_uart_obj_t *uart) {
    common_hal_mcu_disable_interrupts();
    uint32_t count = common_hal_busio_uart_rx_characters_available(uart);
    common_hal_mcu_enable_interrupts();
    return count;
}

std::string read_some(busio_uart_obj_t *uart, size_t len) {
    std::string out(len, '\0');
    out.resize(common_hal_busio_uart_read(uart, reinterpret_cast<uint8_t *>(out.data()), len));
    return out;
}

class UsbSerialTest : public ErrorsHeapTest {
protected:
    void SetUp() override {
        ErrorsHeapTest::SetUp();
        qv_init();
        qv_hal_set_interrupt_char(-1);
    }
    void TearDown() override {
        QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
        qv_hal_set_interrupt_char(-1);
        ErrorsHeapTest::TearDown();
    }
    // A fresh serial object over port with a 128-byte queue.
    busio_uart_obj_t *serial(int port) {
        static usb_cdc_serial_obj_t objects[2];
        static uint8_t buffers[2][128];
        common_hal_usb_cdc_serial_construct(&objects[port], port == 0 ? &usbd_sim_cdc_acm_0 : &usbd_sim_cdc_acm_1,
                                            buffers[port], sizeof buffers[port], port == 0);
        return &objects[port].uart;
    }
};

TEST_F(UsbSerialTest, ASlowReaderOfTheDataPortLosesNothingAndGetsEveryByteValue) {
    busio_uart_obj_t *uart = serial(1);
    common_hal_busio_uart_set_timeout(uart, 5.0f);
    qv_hal_set_interrupt_char(3); // only the console watches for it
    std::string sent;
    for (int i = 0; i < 40000; i++) {
        sent += char((i * 7 + i / 256) & 0xFF);
    }
    std::thread writer([&] { host_send(1, sent); });
    std::string got;
    while (got.size() < sent.size()) {
        std::string piece = read_some(uart, 100);
        ASSERT_FALSE(piece.empty()) << "timed out after " << got.size() << " bytes";
        got += piece;
        if (got.size() % 4000 < 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    writer.join();
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(QV_STATE_THREAD(qv_pending_exception), QV_OBJ_NULL);
}

TEST_F(UsbSerialTest, CtrlCOnTheConsoleEmptiesTheQueueAndSchedulesKeyboardInterrupt) {
    busio_uart_obj_t *uart = serial(0);
    qv_hal_set_interrupt_char(3);
    host_send(0, "ab");
    ASSERT_TRUE(eventually([&] { return settled_in_waiting(uart) == 2; }));
    host_send(0, "\x03" "cd");
    ASSERT_TRUE(eventually([&] { return QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL; }));
    EXPECT_EQ(QV_STATE_THREAD(qv_pending_exception), QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_kbd_exception)));
    QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
    ASSERT_TRUE(eventually([&] { return settled_in_waiting(uart) == 2; }));
    EXPECT_EQ(read_some(uart, 2), "cd");
    // At the prompt the byte is ordinary input.
    qv_hal_set_interrupt_char(-1);
    host_send(0, "\x03");
    EXPECT_EQ(read_some(uart, 1), "\x03");
    EXPECT_EQ(QV_STATE_THREAD(qv_pending_exception), QV_OBJ_NULL);
}

// While code runs and reads nothing, typed-ahead bytes beyond the queue are
// dropped so that a Ctrl-C behind them still gets through.
TEST_F(UsbSerialTest, ConsoleOverflowWhileCodeRunsKeepsTheFirst128Bytes) {
    busio_uart_obj_t *uart = serial(0);
    qv_hal_set_interrupt_char(3);
    std::string sent;
    for (int i = 0; i < 200; i++) {
        sent += char('A' + i % 26);
    }
    host_send(0, sent);
    ASSERT_TRUE(eventually([&] { return settled_in_waiting(uart) == 128; }));
    EXPECT_EQ(read_some(uart, 128), sent.substr(0, 128));
    host_send(0, "xyz");
    EXPECT_EQ(read_some(uart, 3), "xyz");
    host_send(0, "\x03");
    EXPECT_TRUE(eventually([&] { return QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL; }));
}

TEST_F(UsbSerialTest, AReadThatWaitsForEverEndsWhenCtrlCArrives) {
    busio_uart_obj_t *uart = serial(0);
    qv_hal_set_interrupt_char(3);
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host_send(0, "\x03");
    });
    EXPECT_EQ(read_some(uart, 10), "");
    typist.join();
    EXPECT_NE(QV_STATE_THREAD(qv_pending_exception), QV_OBJ_NULL);
}

TEST_F(UsbSerialTest, AReadTimesOutPerByteWithWhatCame) {
    busio_uart_obj_t *uart = serial(1);
    common_hal_busio_uart_set_timeout(uart, 0.05f);
    host_send(1, "xy");
    int64_t start = k_uptime_get();
    EXPECT_EQ(read_some(uart, 10), "xy");
    EXPECT_GE(k_uptime_get() - start, 50);
    common_hal_busio_uart_set_timeout(uart, 0.0f);
    EXPECT_EQ(read_some(uart, 1), "");
}

TEST_F(UsbSerialTest, TimeoutsAreStoredInTicksOf100Microseconds) {
    busio_uart_obj_t *uart = serial(1);
    EXPECT_LT(common_hal_busio_uart_get_timeout(uart), 0); // for ever
    const struct {
        float set, get;
    } cases[] = {{1.0f, 1.0f}, {0.00001f, 0.0001f}, {0.3f, 0.3f}, {0.0f, 0.0f}, {2.5e-4f, 3e-4f}};
    for (const auto &c : cases) {
        common_hal_busio_uart_set_timeout(uart, c.set);
        EXPECT_FLOAT_EQ(common_hal_busio_uart_get_timeout(uart), c.get) << c.set;
        common_hal_busio_uart_set_write_timeout(uart, c.set);
        EXPECT_FLOAT_EQ(common_hal_busio_uart_get_write_timeout(uart), c.get) << c.set;
    }
    for (float forever : {-1.0f, -0.001f, __builtin_nanf(""), 1e30f}) {
        common_hal_busio_uart_set_timeout(uart, forever);
        EXPECT_LT(common_hal_busio_uart_get_timeout(uart), 0) << forever;
    }
}

TEST_F(UsbSerialTest, ClearingTheInputDropsWhatWaitsAndResumesReceiving) {
    busio_uart_obj_t *uart = serial(1);
    common_hal_busio_uart_set_timeout(uart, 5.0f);
    host_send(1, std::string(300, 'q'));
    ASSERT_TRUE(eventually([&] { return settled_in_waiting(uart) == 128; }));
    common_hal_busio_uart_clear_rx_buffer(uart);
    // The bytes that waited in the port arrive once the queue has room.
    std::string rest;
    while (rest.size() < 300 - 128) {
        std::string piece = read_some(uart, 300 - 128 - rest.size());
        ASSERT_FALSE(piece.empty());
        rest += piece;
    }
    EXPECT_EQ(rest, std::string(300 - 128, 'q'));
    EXPECT_EQ(settled_in_waiting(uart), 0u);
}

TEST_F(UsbSerialTest, OutputNobodyReadsIsDroppedAndFlowsAgainOnceSomeoneReads) {
    busio_uart_obj_t *uart = serial(1);
    std::string lots(100000, 'z');
    int64_t start = k_uptime_get();
    EXPECT_EQ(common_hal_busio_uart_write(uart, reinterpret_cast<const uint8_t *>(lots.data()), lots.size()),
              lots.size());
    EXPECT_LT(k_uptime_get() - start, 3000);
    EXPECT_GT(sim_usb_cdc_dropped_bytes(1), 0u);
    // A reader comes: what it drains makes room, and new output arrives whole.
    std::string drained;
    char buf[8192];
    int flags = fcntl(links[1].slave, F_GETFL);
    fcntl(links[1].slave, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(links[1].slave, buf, sizeof buf)) > 0;) {
        drained.append(buf, size_t(n));
    }
    EXPECT_EQ(drained, std::string(drained.size(), 'z'));
    unsigned long dropped = sim_usb_cdc_dropped_bytes(1);
    const std::string hello = "hello";
    common_hal_busio_uart_write(uart, reinterpret_cast<const uint8_t *>(hello.data()), hello.size());
    EXPECT_EQ(sim_usb_cdc_dropped_bytes(1), dropped);
    std::string arrived;
    EXPECT_TRUE(eventually([&] {
        ssize_t n = read(links[1].slave, buf, sizeof buf);
        arrived.append(buf, size_t(std::max<ssize_t>(n, 0)));
        return arrived.size() >= hello.size();
    }));
    EXPECT_EQ(arrived, hello);
    fcntl(links[1].slave, F_SETFL, flags);
}

} // namespace
