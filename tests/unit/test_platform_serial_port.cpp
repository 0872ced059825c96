// The simulated UART driver under its two ways of failing a slow host: its
// reader thread must wake whenever its full FIFO gets room, whoever makes it;
// and a port whose output waits for the host must lose nothing to a reader
// that stalls past the console's half-second drop rule.
#include <sim/serial_port.h>
#include <zephyr/drivers/uart.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

template <typename F> bool eventually(F &&cond, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

size_t fifo_count(SimSerialPort &port) {
    pthread_mutex_lock(&port.lock);
    size_t count = port.fifo_count;
    pthread_mutex_unlock(&port.lock);
    return count;
}

// A port whose host side is a pipe the test writes. Its reader thread runs
// to the program's end, so the port must live as long.
struct PipePort {
    SimSerialPort port{"test_rx"};
    device_state state{0, true};
    const device dev{"test_rx", nullptr, &sim_serial_port_api, &state, &port};
    int host_end = -1;

    PipePort() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        host_end = fds[1];
        sim_serial_port_link(&port, fds[0], -1, false, -1);
        sim_serial_port_start(&port, &dev);
    }
    void host_send(size_t count) {
        std::string bytes(count, 'r');
        EXPECT_EQ(write(host_end, bytes.data(), bytes.size()), ssize_t(count));
    }
    // Waits until the reader has filled the FIFO and the rest stays in the pipe.
    void fill() {
        ASSERT_TRUE(eventually([&] { return fifo_count(port) == SimSerialPort::FIFO_SIZE; }));
    }
};

// Takes n bytes and no more per run, so that receiving stays on.
struct Taker {
    int per_run;
    std::atomic<unsigned long long> total{0};
};

void take_some(const device *dev, void *user_data) {
    auto *taker = static_cast<Taker *>(user_data);
    uint8_t byte;
    for (int i = 0; i < taker->per_run && uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1; i++) {
        taker->total++;
    }
}

// With receiving off the reader fills its FIFO, then sleeps on its wake-up
// alone; room made by a read from another thread, by receiving turned on, or
// by the callback on the reader's own thread must each send it back to the
// host for more.
TEST(SerialPortReader, WakesWhenRoomIsMadeInItsFullFifo) {
    static PipePort p;
    p.host_send(3 * SimSerialPort::FIFO_SIZE);
    p.fill();
    EXPECT_EQ(p.port.received, SimSerialPort::FIFO_SIZE);

    // A read from outside the callback, receiving still off.
    uint8_t some[100];
    ASSERT_EQ(uart_fifo_read(&p.dev, some, sizeof some), int(sizeof some));
    EXPECT_TRUE(eventually([&] { return p.port.received == SimSerialPort::FIFO_SIZE + sizeof some; }))
        << p.port.received;
    p.fill();

    // Receiving on: the callback runs on the reader thread and takes a few
    // bytes a run; the reader keeps moving the host's bytes in.
    Taker taker{7};
    uart_irq_callback_user_data_set(&p.dev, take_some, &taker);
    uart_irq_rx_enable(&p.dev);
    EXPECT_TRUE(eventually([&] { return p.port.received == 3 * SimSerialPort::FIFO_SIZE; })) << p.port.received;
    EXPECT_TRUE(eventually([&] { return taker.total + sizeof some == 3 * SimSerialPort::FIFO_SIZE; }))
        << taker.total;
    EXPECT_EQ(fifo_count(p.port), 0u);
    uart_irq_rx_disable(&p.dev);
}

// A port whose output waits for its host, on a pty as the simulator makes it.
struct PtyPort {
    SimSerialPort port{"test_tx"};
    device_state state{0, true};
    const device dev{"test_tx", nullptr, &sim_serial_port_api, &state, &port};
    int master = -1;
    int slave = -1;

    explicit PtyPort(bool waits) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        port.output_waits_for_host = waits;
        sim_serial_port_link(&port, -1, master, true, -1);
        sim_serial_port_start(&port, &dev);
    }
    ~PtyPort() {
        close(slave);
        close(master);
    }
};

std::string pattern(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; i++) {
        bytes += char((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// The host stops reading for longer than the drop rule's half second, twice,
// while the board writes: every byte still arrives, in order.
TEST(SerialPortWriter, OutputThatWaitsForTheHostSurvivesAStalledReader) {
    PtyPort p(true);
    const std::string sent = pattern(300000);
    const std::string expected = sent + "E"; // the last byte through the call that blocks
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        for (int stalls = 0; got.size() < expected.size();) {
            if (stalls < 2 && got.size() > sent.size() / 3 * (stalls + 1)) {
                std::this_thread::sleep_for(milliseconds(800));
                stalls++;
            }
            ssize_t n = read(p.slave, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            got.append(buf, size_t(n));
        }
    });
    size_t done = 0;
    int waits = 0;
    while (done < sent.size()) {
        int taken = uart_fifo_fill(&p.dev, reinterpret_cast<const uint8_t *>(sent.data()) + done,
                                   int(sent.size() - done));
        ASSERT_GE(taken, 0);
        done += size_t(taken);
        if (taken == 0) {
            waits++;
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    uart_poll_out(&p.dev, 'E');
    reader.join();
    EXPECT_GT(waits, 0); // the host did hold the board back
    EXPECT_EQ(p.port.dropped, 0u);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// The console's rule stays: output nobody reads for half a second is dropped
// and counted, so a program's prints never hang on an unread console.
TEST(SerialPortWriter, OutputNobodyReadsIsDroppedByThePortsThatDoNotWait) {
    PtyPort p(false);
    const std::string sent = pattern(200000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(uart_fifo_fill(&p.dev, reinterpret_cast<const uint8_t *>(sent.data()), int(sent.size())),
              int(sent.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_GT(p.port.dropped, 0u);
}

} // namespace
