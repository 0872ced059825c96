// The simulated board's GPIO ports: per pin its configuration, output latch
// and what the outside drives on it; wires that join pins into lines; edge
// interrupts delivered on a thread of their own, as the port's interrupt;
// and a log of every change of a line's level.
#include <sim/board.h>
#include <sim/gpio.h>
#include <sim/lock.h>
#include <zephyr/board_gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>

namespace {

// Models the pins in memory and derives each level from configuration, latches, outside drive and
// pulls. Calls that can move a level take the lock, run init_locked, edit a Pin and call
// update_levels, which recomputes each pin, logs the changes and queues edges whose interrupt is
// enabled. The interrupt thread takes queued edges one at a time and runs the port's callbacks
// with that lock released. The counters of queued and delivered edges let sim_gpio_drive wait
// until its own edges have been handled. Callback lists are guarded by the interrupt lock instead.
struct Pin {
    gpio_flags_t flags; // as configured; 0 = disconnected
    bool latch;         // the physical level an output drives
    int external = SIM_GPIO_FLOAT;
    bool level;         // the line's physical level now
    gpio_flags_t interrupt;
    int line;           // pins with the same line are wired together
    uint64_t changes;
};

struct Port {
    int number;
    gpio_callback *callbacks; // changed under the interrupt lock
};

// Never destroyed: the interrupt thread may still wait on them when the
// process exits.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t delivered_changed = PTHREAD_COND_INITIALIZER;
Pin pins[SIM_GPIO_PINS];
// Each number equals its index, and interrupt_thread uses the same number for board_gpio_ports, so
// the three must stay in step.
Port ports[BOARD_GPIO_PORT_COUNT] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};
device_state port_state = {0, true};
int log_fd = -1;

sim_gpio_event events[SIM_GPIO_EVENTS_KEPT];
uint64_t event_count;

// Edges waiting for the interrupt thread: (port, pins that changed).
std::deque<std::pair<int, gpio_port_pins_t>> edges;
// Running totals that never go back: edges_queued counts entries put into the queue,
// edges_delivered those whose callbacks have returned. Both change under the lock.
uint64_t edges_queued, edges_delivered;
pthread_cond_t edges_waiting = PTHREAD_COND_INITIALIZER;
bool thread_started;

bool initialised;

// Static storage starts with every line at 0, which would join all pins into one line. Giving each
// pin its own index as line must therefore happen before the first update_levels or wiring, and
// only once, since a second run would undo the wires.
void init_locked() {
    if (!initialised) {
        for (int i = 0; i < SIM_GPIO_PINS; i++) {
            pins[i].line = i;
        }
        initialised = true;
    }
}

// GPIO_OPEN_DRAIN is two bits, so both must be set to count. Such an output drives only while its
// latch is low.
bool drives(const Pin &pin) {
    return (pin.flags & GPIO_OUTPUT) && !((pin.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN && pin.latch);
}

// A line's level from all its pins; a low driver wins over a high one, as
// the stronger pull-down of a real short would.
bool line_level(int line) {
    // -1 means that no pin of the line has a say at that strength, which keeps "nothing" apart
    // from a low 0.
    int driven = -1, external = -1, pulled = -1;
    for (const Pin &pin : pins) {
        if (pin.line != line) {
            continue;
        }
        if (drives(pin)) {
            // Once 0, it stays 0: outputs of 1, 0 and 1 on one line give 1, then 0, then 0.
            driven = driven == 0 ? 0 : pin.latch;
        }
        if (pin.external != SIM_GPIO_FLOAT) {
            external = external == 0 ? 0 : pin.external;
        }
        if (pin.flags & GPIO_PULL_UP) {
            // Pulls follow the same rule, so a pull-down on one pin beats a pull-up on another pin
            // of the line.
            pulled = pulled == 0 ? 0 : 1;
        } else if (pin.flags & GPIO_PULL_DOWN) {
            pulled = 0;
        }
    }
    if (driven >= 0) {
        return driven;
    }
    if (external >= 0) {
        return external;
    }
    // With no pull at all pulled is still -1, which reads as low.
    return pulled == 1;
}

void log_level(int index, bool level) {
    int64_t ms = k_uptime_get();
    // The slot is picked before the count goes up, so event number s lies in slot (s - 1) %
    // SIM_GPIO_EVENTS_KEPT: number 1 in slot 0, number 4097 in slot 0 again.
    sim_gpio_event &event = events[event_count % SIM_GPIO_EVENTS_KEPT];
    event = {++event_count, ms, index, level};
    if (log_fd < 0) {
        return;
    }
    char line[96];
    int n = snprintf(line, sizeof line, "{\"ms\": %lld, \"pin\": \"P%d_%02d\", \"level\": %d}\n", (long long)ms,
                     index / SIM_GPIO_PINS_PER_PORT, index % SIM_GPIO_PINS_PER_PORT, level ? 1 : 0);
    // One write per line: several firmware processes may share the file.
    ssize_t written = write(log_fd, line, size_t(n));
    (void)written;
}

void *interrupt_thread(void *) {
    pthread_setname_np(pthread_self(), "gpio-irq");
    sim_lock held(&lock);
    for (;;) {
        held.wait(&edges_waiting, [] { return !edges.empty(); });
        auto [port, changed] = edges.front();
        edges.pop_front();
        // Handlers may call gpio_pin_get or gpio_pin_set, which take this same non-recursive lock,
        // so it must be free while they run.
        held.unlock();
        struct Delivery {
            int port;
            gpio_port_pins_t changed;
        } delivery = {port, changed};
        sim_run_as_isr(
            [](void *data) {
                Delivery *d = static_cast<Delivery *>(data);
                for (gpio_callback *cb = ports[d->port].callbacks; cb; cb = cb->next) {
                    if (cb->pin_mask & d->changed) {
                        // A handler sees only the bits it asked for: mask 0x30 with changed 0x21
                        // gives 0x20.
                        cb->handler(&board_gpio_ports[d->port], cb, cb->pin_mask & d->changed);
                    }
                }
            },
            &delivery);
        held.lock();
        // Counted only after the handlers have returned, because sim_gpio_drive takes this number
        // as proof that they ran. It is a broadcast since several callers may wait for different
        // targets.
        edges_delivered++;
        pthread_cond_broadcast(&delivered_changed);
    }
    return nullptr;
}

// With the lock held: brings every pin's level up to date, logging changes
// and queueing the edges that interrupts wait for.
void update_levels() {
    gpio_port_pins_t changed[BOARD_GPIO_PORT_COUNT] = {};
    for (int i = 0; i < SIM_GPIO_PINS; i++) {
        Pin &pin = pins[i];
        // Depends on flags, latches, outside drive and pulls but not on any pin's stored level, so
        // one pass in any order is enough.
        bool level = line_level(pin.line);
        if (level == pin.level) {
            continue;
        }
        pin.level = level;
        pin.changes++;
        log_level(i, level);
        gpio_flags_t wanted = level ? GPIO_INT_HIGH_1 : GPIO_INT_LOW_0;
        if ((pin.interrupt & GPIO_INT_ENABLE) && (pin.interrupt & wanted)) {
            // Pins of one port that change in the same update share one queue entry. Index 73 sets
            // bit 9 of port 4.
            changed[i / SIM_GPIO_PINS_PER_PORT] |= BIT(i % SIM_GPIO_PINS_PER_PORT);
        }
    }
    for (int p = 0; p < BOARD_GPIO_PORT_COUNT; p++) {
        if (changed[p]) {
            // Started with the first edge that needs it. The flag is read and set under the lock,
            // so there is only one thread, and as it tests the queue before sleeping, a signal
            // sent before it waits is not lost.
            if (!thread_started) {
                pthread_t thread;
                pthread_create(&thread, nullptr, interrupt_thread, nullptr);
                pthread_detach(thread);
                thread_started = true;
            }
            edges.emplace_back(p, changed[p]);
            edges_queued++;
            pthread_cond_signal(&edges_waiting);
        }
    }
}

// Only computes an address, so callers may use it before taking the lock. Port 4, pin 9 gives
// &pins[73].
Pin *find_pin(const device *dev, gpio_pin_t number) {
    if (!device_is_ready(dev) || number >= BOARD_GPIO_PINS_PER_PORT) {
        return nullptr;
    }
    return &pins[static_cast<Port *>(dev->data)->number * SIM_GPIO_PINS_PER_PORT + number];
}

// Finds out which of find_pin's two checks failed; call it only after find_pin returned null.
int pin_error(const device *dev) {
    return device_is_ready(dev) ? -EINVAL : -ENODEV;
}

bool valid_index(int index) {
    return index >= 0 && index < SIM_GPIO_PINS;
}

} // namespace

// &ports[p] is what find_pin and the callback functions get back from dev->data, so p must match
// the entry's position in the array.
#define PORT_DEVICE(p, address) {"gpio@" address, nullptr, nullptr, &port_state, &ports[p]}
const device board_gpio_ports[BOARD_GPIO_PORT_COUNT] = {
    PORT_DEVICE(0, "40080000"), PORT_DEVICE(1, "40080020"), PORT_DEVICE(2, "40080040"),
    PORT_DEVICE(3, "40080060"), PORT_DEVICE(4, "40080080"), PORT_DEVICE(5, "400800a0"),
    PORT_DEVICE(6, "400800c0"),
};

int gpio_pin_configure(const device *dev, gpio_pin_t number, gpio_flags_t flags) {
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return pin_error(dev);
    }
    sim_lock guard(&lock);
    init_locked();
    // Without an initial level the latch keeps what an earlier gpio_pin_set stored.
    if ((flags & GPIO_OUTPUT) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
        bool high = (flags & GPIO_OUTPUT_INIT_HIGH) != 0;
        // GPIO_OUTPUT_ACTIVE with GPIO_ACTIVE_LOW starts as high = true and is turned round here,
        // so the latch is low.
        if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW)) {
            high = !high;
        }
        pin->latch = high;
    }
    // Latch and flags are both in place before update_levels runs, so no passing level from the
    // old latch is logged or raises an edge.
    pin->flags = flags;
    update_levels();
    return 0;
}

int gpio_pin_set(const device *dev, gpio_pin_t number, int value) {
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return pin_error(dev);
    }
    sim_lock guard(&lock);
    init_locked();
    // Turns a logical value into a physical one: value 1 on an active-low pin gives true != true,
    // a low latch.
    pin->latch = (value != 0) != ((pin->flags & GPIO_ACTIVE_LOW) != 0);
    update_levels();
    return 0;
}

int gpio_pin_get(const device *dev, gpio_pin_t number) {
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return pin_error(dev);
    }
    sim_lock guard(&lock);
    // Reads the line, not the latch, so an open-drain output set high reports whatever else holds
    // the line.
    return pin->level != ((pin->flags & GPIO_ACTIVE_LOW) != 0) ? 1 : 0;
}

int gpio_pin_interrupt_configure(const device *dev, gpio_pin_t number, gpio_flags_t flags) {
    Pin *pin = find_pin(dev, number);
    if (!pin) {
        return pin_error(dev);
    }
    if ((flags & GPIO_INT_ENABLE) && !(flags & GPIO_INT_EDGE)) {
        return -ENOTSUP;
    }
    sim_lock guard(&lock);
    // Stores either 0 or flags with the enable bit, which is why sim_gpio_state can test for
    // non-zero.
    pin->interrupt = (flags & GPIO_INT_ENABLE) ? flags : 0;
    return 0;
}

// The list changes under the interrupt lock, which the interrupt thread holds
// while it walks the list.
int gpio_add_callback(const device *dev, gpio_callback *callback) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    Port *port = static_cast<Port *>(dev->data);
    unsigned int key = arch_irq_lock();
    // Walking the links rather than the entries makes an empty list no special case. New callbacks
    // go to the end, so they run in the order they were added.
    gpio_callback **link = &port->callbacks;
    while (*link && *link != callback) {
        link = &(*link)->next;
    }
    if (!*link) {
        callback->next = nullptr;
        *link = callback;
    }
    arch_irq_unlock(key);
    return 0;
}

int gpio_remove_callback(const device *dev, gpio_callback *callback) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    Port *port = static_cast<Port *>(dev->data);
    unsigned int key = arch_irq_lock();
    int result = -EINVAL;
    for (gpio_callback **link = &port->callbacks; *link; link = &(*link)->next) {
        // The removed entry keeps its own next, so a walk that stands on it can still go on to the
        // rest.
        if (*link == callback) {
            *link = callback->next;
            result = 0;
            break;
        }
    }
    arch_irq_unlock(key);
    return result;
}

// ---- the outside of the board ----------------------------------------------------------------

int sim_gpio_pin_by_name(const char *name) {
    int port, bit, used = 0;
    // %n is not counted in sscanf's result, so 2 means both numbers were read. The test of
    // name[used] refuses trailing text: "P0_055" stops after five characters with a 5 left over.
    // "P4_09" gives 73.
    if (sscanf(name, "P%1d_%2d%n", &port, &bit, &used) != 2 || name[used] != '\0' || port < 0 ||
        port >= SIM_GPIO_PORTS || bit < 0 || bit >= SIM_GPIO_PINS_PER_PORT) {
        return -1;
    }
    return port * SIM_GPIO_PINS_PER_PORT + bit;
}

void sim_gpio_pin_name(int index, char *buffer) {
    snprintf(buffer, 8, "P%d_%02d", (index / SIM_GPIO_PINS_PER_PORT) % 10, index % SIM_GPIO_PINS_PER_PORT);
}

int sim_gpio_drive(int index, int level) {
    if (!valid_index(index) || level < SIM_GPIO_FLOAT || level > 1) {
        return -1;
    }
    sim_lock held(&lock);
    init_locked();
    pins[index].external = level;
    update_levels();
    // The firmware's main thread (the one with a stack record) may hold the
    // interrupt lock: it must not wait for interrupts to run.
    if (k_current_get()->stack_info.size == 0) {
        // Covers this call's edges and any queued before them: with 7 queued and 5 delivered it
        // waits for 7. If nothing is outstanding it returns at once.
        uint64_t target = edges_queued;
        held.wait(&delivered_changed, [target] { return edges_delivered >= target; });
    }
    return 0;
}

int sim_gpio_wire(int a, int b) {
    if (!valid_index(a) || !valid_index(b)) {
        return -1;
    }
    sim_lock guard(&lock);
    init_locked();
    // Both lines are copied first because the loop rewrites pins[b].line. Moving every pin of b's
    // line joins whole groups, not just the two pins; nothing here splits a line again.
    int from = pins[b].line, to = pins[a].line;
    for (Pin &pin : pins) {
        if (pin.line == from) {
            pin.line = to;
        }
    }
    update_levels();
    return 0;
}

int sim_gpio_level(int index) {
    if (!valid_index(index)) {
        return -1;
    }
    sim_lock guard(&lock);
    return pins[index].level;
}

uint64_t sim_gpio_change_count(int index) {
    // A bad pin gives 0, the same as a pin that never changed.
    if (!valid_index(index)) {
        return 0;
    }
    sim_lock guard(&lock);
    return pins[index].changes;
}

int sim_gpio_state(int index, sim_gpio_pin_state *out) {
    if (!valid_index(index)) {
        return -1;
    }
    sim_lock guard(&lock);
    const Pin &pin = pins[index];
    *out = {pin.flags, pin.latch, pin.external, pin.level, pin.interrupt != 0};
    return 0;
}

size_t sim_gpio_events(uint64_t after, sim_gpio_event *out, size_t max) {
    sim_lock guard(&lock);
    // Numbers up to first have been overwritten: with 5000 events, first is 904 and the oldest one
    // left is number 905.
    uint64_t first = event_count > SIM_GPIO_EVENTS_KEPT ? event_count - SIM_GPIO_EVENTS_KEPT : 0;
    if (after < first) {
        after = first;
    }
    size_t n = 0;
    // Event number seq + 1 lies in slot seq, so starting at after skips exactly the events up to
    // that number. Passing the last number received continues from there.
    for (uint64_t seq = after; seq < event_count && n < max; seq++) {
        out[n++] = events[seq % SIM_GPIO_EVENTS_KEPT];
    }
    return n;
}

int sim_gpio_log_to_file(const char *path) {
    // Opened before the old log is touched, so a failure leaves the old one in use. O_APPEND puts
    // each write at the file's end, even with several processes writing.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    // log_level writes to log_fd under this lock, so the swap cannot close a descriptor in the
    // middle of a write.
    sim_lock guard(&lock);
    if (log_fd >= 0) {
        close(log_fd);
    }
    log_fd = fd;
    return 0;
}
