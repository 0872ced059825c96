// The simulated board's SPI controller: a transfer runs at once, byte by
// byte through the devices whose chip select is active, and its signal is
// raised before the call returns.
#include <sim/gpio.h>
#include <sim/spi.h>
#include <zephyr/board_spi.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/sys/errno.h>

#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

namespace {

// Keeps a table of named devices and clocks each transfer through those whose chip select is at
// its active level. The selected set is worked out once per transfer: begin is called on each
// device, then every byte is exchanged with all of them. One mutex guards the table and the byte
// count and is held while device methods run, so a device must not call back into these functions.
// The table owns its devices and deletes them on detach.
struct Attached {
    int cs_pin;
    bool cs_active_high;
    SimSpiDevice *device;
    uint64_t last_cs_changes;
};

std::mutex lock;
std::map<std::string, Attached> devices;
uint64_t bytes_moved;
device_state spi_state = {0, true};

// The byte at position i of a buffer set, or null past its end.
uint8_t *byte_at(const spi_buf_set *set, size_t i, bool *present) {
    *present = false;
    if (!set) {
        return nullptr;
    }
    // With buffers of 2 and 3 bytes, position 3 becomes 3 - 2 = 1 in the second one.
    for (size_t b = 0; b < set->count; b++) {
        if (i < set->buffers[b].len) {
            *present = true;
            return set->buffers[b].buf ? static_cast<uint8_t *>(set->buffers[b].buf) + i : nullptr;
        }
        i -= set->buffers[b].len;
    }
    return nullptr;
}

size_t total_length(const spi_buf_set *set) {
    size_t n = 0;
    for (size_t b = 0; set && b < set->count; b++) {
        n += set->buffers[b].len;
    }
    return n;
}

} // namespace

const device board_spi0 = {"spi@4011a000", nullptr, nullptr, &spi_state, nullptr};

int spi_transceive_signal(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                          const spi_buf_set *rx_bufs, k_poll_signal *sig) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    unsigned bits = SPI_WORD_SIZE_GET(config->operation);
    // A refused width returns before any device is touched and without raising the signal.
    if (bits != 8 && bits != 9) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(lock);
    std::vector<SimSpiDevice *> selected;
    for (auto &[name, a] : devices) {
        if (sim_gpio_level(a.cs_pin) == (a.cs_active_high ? 1 : 0)) {
            uint64_t changes = sim_gpio_change_count(a.cs_pin);
            // Comparing change counts rather than levels also catches a pulse between two
            // transfers, after which the line is back at its active level.
            a.device->begin(changes != a.last_cs_changes, config->frequency, config->operation);
            a.last_cs_changes = changes;
            selected.push_back(a.device);
        }
    }
    // The longer side sets the length: 1 byte out and 4 in clocks 4 bytes, the last three sent as
    // zeros.
    size_t n = std::max(total_length(tx_bufs), total_length(rx_bufs));
    for (size_t i = 0; i < n; i++) {
        bool present;
        uint8_t *out = byte_at(tx_bufs, i, &present);
        uint8_t mosi = out ? *out : 0x00;
        uint8_t miso = 0xFF;
        for (SimSpiDevice *d : selected) {
            miso &= d->exchange(mosi);
        }
        // Stored after the outgoing byte at this position was read, so one buffer can serve both
        // directions.
        uint8_t *in = byte_at(rx_bufs, i, &present);
        if (in) {
            *in = miso;
        }
    }
    bytes_moved += n;
    if (sig) {
        k_poll_signal_raise(sig, 0);
    }
    return 0;
}

int sim_spi_attach(const std::string &name, int cs_pin, bool cs_active_high, SimSpiDevice *device) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (sim_gpio_level(cs_pin) < 0 || devices.count(name)) {
            // The device is deleted on refusal too, so the caller must not use the pointer after a
            // -1.
            delete device;
            return -1;
        }
        devices[name] = {cs_pin, cs_active_high, device, sim_gpio_change_count(cs_pin)};
        device->attached(cs_pin);
    }
    // A resistor on the board keeps the chip select inactive while the
    // firmware does not drive it (its output wins over the resistor).
    sim_gpio_drive(cs_pin, cs_active_high ? 0 : 1);
    return 0;
}

void sim_spi_detach(const std::string &name) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = devices.find(name);
    if (it != devices.end()) {
        delete it->second.device;
        devices.erase(it);
    }
}

bool sim_spi_set(const std::string &name, const std::string &setting, const std::string &value) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = devices.find(name);
    // False means either an unknown name or a setting the device refused.
    return it != devices.end() && it->second.device->set(setting, value);
}

std::string sim_spi_dump_all() {
    std::lock_guard<std::mutex> guard(lock);
    std::string out = "{";
    for (auto &[name, a] : devices) {
        char pin[8];
        sim_gpio_pin_name(a.cs_pin, pin);
        // The text goes in right after the opening brace and ends in a comma, so a device's dump
        // must be an object with at least one member.
        std::string dump = a.device->dump();
        // Add the wiring to the device's own object.
        dump.insert(1, "\"cs\": \"" + std::string(pin) + "\", ");
        out += (out.size() > 1 ? ", \"" : "\"") + name + "\": " + dump;
    }
    return out + "}";
}

uint64_t sim_spi_bytes_moved() {
    std::lock_guard<std::mutex> guard(lock);
    return bytes_moved;
}
