// The USB serial ports end to end below Python: the CDC-ACM port models over
// pipes (the host's side) and the UART layer the usb_cdc objects are built
// on, with its flow control, interrupt character, timeouts, the data port's
// writes that wait for the host and the console's dropping of output nobody
// reads.
#include <sim/usb_host.h>
#include <zephyr/board_usb.h>
#include <zephyr/irq.h>
#include <zephyr/kernel.h>
#include <zephyr/usb/usbd.h>

#include <sim/serial_port.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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

size_t write_all(busio_uart_obj_t *uart, const std::string &bytes) {
    return common_hal_busio_uart_write(uart, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Everything the host can read now on port.
std::string host_drain(int port) {
    std::string drained;
    char buf[8192];
    int flags = fcntl(links[port].slave, F_GETFL);
    fcntl(links[port].slave, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(links[port].slave, buf, sizeof buf)) > 0;) {
        drained.append(buf, size_t(n));
    }
    fcntl(links[port].slave, F_SETFL, flags);
    return drained;
}

TEST_F(UsbSerialTest, ConsoleOutputNobodyReadsIsDroppedAndFlowsAgainOnceSomeoneReads) {
    busio_uart_obj_t *uart = serial(0);
    std::string lots(100000, 'z');
    int64_t start = k_uptime_get();
    EXPECT_EQ(write_all(uart, lots), lots.size());
    EXPECT_LT(k_uptime_get() - start, 3000);
    EXPECT_GT(sim_usb_cdc_dropped_bytes(0), 0u);
    // A reader comes: what it drains makes room, and new output arrives whole.
    std::string drained = host_drain(0);
    EXPECT_EQ(drained, std::string(drained.size(), 'z'));
    unsigned long dropped = sim_usb_cdc_dropped_bytes(0);
    write_all(uart, "hello");
    EXPECT_EQ(sim_usb_cdc_dropped_bytes(0), dropped);
    std::string arrived;
    EXPECT_TRUE(eventually([&] {
        arrived += host_drain(0);
        return arrived.size() >= 5;
    }));
    EXPECT_EQ(arrived, "hello");
}

// The data port never drops what its host is slow to read: a write waits for
// room, however long the host stalls, for as long as the write timeout allows.
TEST_F(UsbSerialTest, DataPortWritesWaitForTheHostUpToTheWriteTimeout) {
    busio_uart_obj_t *uart = serial(1);
    host_drain(1);
    std::string sent;
    for (int i = 0; i < 200000; i++) {
        sent += char((i * 13 + i / 256) & 0xFF);
    }
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // past the console's drop rule
        char buf[4096];
        while (got.size() < sent.size()) {
            ssize_t n = read(links[1].slave, buf, sizeof buf);
            ASSERT_GT(n, 0);
            got.append(buf, size_t(n));
        }
    });
    int64_t start = k_uptime_get();
    EXPECT_EQ(write_all(uart, sent), sent.size());
    EXPECT_GE(k_uptime_get() - start, 1000);
    reader.join();
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(sim_usb_cdc_dropped_bytes(1), 0u);
    // Nobody reads: a write gives up once the host has taken nothing for
    // the write timeout, and says how much went.
    common_hal_busio_uart_set_write_timeout(uart, 0.2f);
    start = k_uptime_get();
    size_t went = write_all(uart, sent);
    EXPECT_GT(went, 0u);
    EXPECT_LT(went, sent.size());
    EXPECT_GE(k_uptime_get() - start, 200);
    EXPECT_EQ(host_drain(1), sent.substr(0, went));
    // Ctrl-C (a pending exception) ends a write that would wait for ever.
    common_hal_busio_uart_set_write_timeout(uart, -1.0f);
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        qv_sched_keyboard_interrupt();
    });
    went = write_all(uart, sent);
    typist.join();
    EXPECT_LT(went, sent.size());
    EXPECT_NE(QV_STATE_THREAD(qv_pending_exception), QV_OBJ_NULL);
    EXPECT_EQ(host_drain(1), sent.substr(0, went));
    EXPECT_EQ(sim_usb_cdc_dropped_bytes(1), 0u);
}

// The data port's driver, watched: each time receiving is turned on, whether
// the caller held the interrupt mask (the mask's lock is recursive, so taking
// it again says whether this thread held it already).
std::atomic<int> resumes_masked, resumes_unmasked;
void watched_rx_enable(const struct device *dev) {
    unsigned int key = arch_irq_lock();
    (key > 0 ? resumes_masked : resumes_unmasked)++;
    arch_irq_unlock(key);
    sim_serial_port_api.irq_rx_enable(dev);
}
const uart_driver_api watched_api = [] {
    uart_driver_api api = sim_serial_port_api;
    api.irq_rx_enable = watched_rx_enable;
    return api;
}();
device_state watched_state = {0, true};
const device watched_data_port = {"watched", nullptr, &watched_api, &watched_state, usbd_sim_cdc_acm_1.data};

// The callback pauses in two steps (the flag, then the driver's receiving);
// a read that resumed between them would leave receiving off for good. So
// every resume is made with interrupts masked, where no callback runs.
TEST_F(UsbSerialTest, AReadResumesAPausedPortOnlyWithInterruptsMasked) {
    static usb_cdc_serial_obj_t object;
    static uint8_t buffer[128];
    common_hal_usb_cdc_serial_construct(&object, &watched_data_port, buffer, sizeof buffer, false);
    busio_uart_obj_t *uart = &object.uart;
    common_hal_busio_uart_set_timeout(uart, 2.0f);
    resumes_masked = resumes_unmasked = 0; // construction turns receiving on, unmasked
    const std::string sent(1000, 'p');
    host_send(1, sent);
    ASSERT_TRUE(eventually([&] { return settled_in_waiting(uart) == 128; }));
    std::string got;
    while (got.size() < sent.size()) {
        std::string piece = read_some(uart, 50);
        ASSERT_FALSE(piece.empty()) << "stalled after " << got.size() << " bytes";
        got += piece;
    }
    EXPECT_EQ(got, sent);
    EXPECT_GT(resumes_masked, 0);
    EXPECT_EQ(resumes_unmasked, 0);
    serial(1); // the port's own object takes it back
}

// Flow control under contention: a 128-byte queue filled by the host as fast
// as it can while the reader takes bytes one and a few at a time, so that the
// callback pauses and a take resumes it many thousands of times, each
// interleaving of the two coming up. A pause that no take ends stalls the
// read until its timeout.
TEST_F(UsbSerialTest, PausingAndResumingTheDataPortNeverStallsIt) {
    busio_uart_obj_t *uart = serial(1);
    common_hal_busio_uart_set_timeout(uart, 2.0f);
    std::string sent;
    for (int i = 0; i < 300000; i++) {
        sent += char((i * 31 + i / 509) & 0xFF);
    }
    std::thread writer([&] { host_send(1, sent); });
    std::string got;
    for (size_t size = 1; got.size() < sent.size(); size = size % 5 + 1) {
        std::string piece = read_some(uart, std::min(size, sent.size() - got.size()));
        ASSERT_FALSE(piece.empty()) << "stalled after " << got.size() << " bytes";
        got += piece;
    }
    writer.join();
    EXPECT_TRUE(got == sent);
}

} // namespace
