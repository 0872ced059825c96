// The simulated board's GPIO ports: per pin its configuration and output
// latch, the line level that follows from them, and a log of every change of
// a line's level.
#include <sim/gpio.h>
#include <zephyr/board_gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>

namespace {

struct Pin {
    gpio_flags_t flags; // as configured; 0 = disconnected
    bool latch;         // the physical level an output drives
    bool level;         // the line's physical level now
};

struct Port {
    int number;
    Pin pins[BOARD_GPIO_PINS_PER_PORT];
};

std::mutex lock;
Port ports[BOARD_GPIO_PORT_COUNT] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};
device_state port_state = {0, true};
int log_fd = -1;

// Nothing outside drives the lines yet: an undriven line follows its pull
// and reads low without one.
bool line_level(const Pin &pin) {
    bool driving = (pin.flags & GPIO_OUTPUT) && !((pin.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN && pin.latch);
    if (driving) {
        return pin.latch;
    }
    return (pin.flags & GPIO_PULL_UP) != 0;
}

void log_level(int port, int pin, bool level) {
    if (log_fd < 0) {
        return;
    }
    char line[96];
    int n = snprintf(line, sizeof line, "{\"ms\": %lld, \"pin\": \"P%d_%02d\", \"level\": %d}\n",
                     (long long)k_uptime_get(), port, pin, level ? 1 : 0);
    // One write per line: several firmware processes may share the file.
    ssize_t written = write(log_fd, line, size_t(n));
    (void)written;
}

// With the lock held.
void update_level(Port &port, int number) {
    Pin &pin = port.pins[number];
    bool level = line_level(pin);
    if (level != pin.level) {
        pin.level = level;
        log_level(port.number, number, level);
    }
}

Pin *find_pin(const device *dev, gpio_pin_t pin) {
    if (pin >= BOARD_GPIO_PINS_PER_PORT) {
        return nullptr;
    }
    return &static_cast<Port *>(dev->data)->pins[pin];
}

} // namespace

#define PORT_DEVICE(p, address) {"gpio@" address, nullptr, nullptr, &port_state, &ports[p]}
const device board_gpio_ports[BOARD_GPIO_PORT_COUNT] = {
    PORT_DEVICE(0, "40080000"), PORT_DEVICE(1, "40080020"), PORT_DEVICE(2, "40080040"),
    PORT_DEVICE(3, "40080060"), PORT_DEVICE(4, "40080080"), PORT_DEVICE(5, "400800a0"),
    PORT_DEVICE(6, "400800c0"),
};

int gpio_pin_configure(const device *dev, gpio_pin_t number, gpio_flags_t flags) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(lock);
    if ((flags & GPIO_OUTPUT) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
        bool high = (flags & GPIO_OUTPUT_INIT_HIGH) != 0;
        if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW)) {
            high = !high;
        }
        pin->latch = high;
    }
    pin->flags = flags;
    update_level(*static_cast<Port *>(dev->data), number);
    return 0;
}

int gpio_pin_set(const device *dev, gpio_pin_t number, int value) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(lock);
    pin->latch = (value != 0) != ((pin->flags & GPIO_ACTIVE_LOW) != 0);
    update_level(*static_cast<Port *>(dev->data), number);
    return 0;
}

int gpio_pin_get(const device *dev, gpio_pin_t number) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(lock);
    return pin->level != ((pin->flags & GPIO_ACTIVE_LOW) != 0) ? 1 : 0;
}

int sim_gpio_log_to_file(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (log_fd >= 0) {
        close(log_fd);
    }
    log_fd = fd;
    return 0;
}
