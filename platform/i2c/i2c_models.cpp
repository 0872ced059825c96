// I2C device models: an EEPROM, a temperature sensor and a logger. Each
// answers as the part does on the wire; the bus serialises calls.
#include <sim/i2c.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A 24xx-series serial EEPROM. A write transaction first sets the address
// pointer, then fills the page buffer (wrapping within the page); the stop
// commits it. Reads continue from the pointer and wrap at the end.
class Eeprom : public SimI2cDevice {
public:
    Eeprom(size_t size, size_t page_size, int address_bytes)
        : memory(size, 0xFF), page_size(page_size), address_bytes(address_bytes) {}

    // The pointer survives a new start, so a write of just the address followed by a read start
    // reads from that address. Pending bytes do not survive: data without a stop() before the next
    // start is never stored.
    bool start(bool read) override {
        writing = !read;
        address_got = 0;
        pending.clear();
        return true;
    }
    bool write(uint8_t byte) override {
        if (address_got < address_bytes) {
            // High byte first: with two address bytes, 0x01 then 0x20 gives 0x0120. The first byte
            // discards the old pointer, and the modulo keeps it inside the memory.
            pointer = ((address_got == 0 ? 0 : pointer) << 8 | byte) % memory.size();
            address_got++;
            page_start = pointer - pointer % page_size;
            page_offset = pointer % page_size;
            return true;
        }
        // With 8-byte pages and pointer 14, page_start is 8 and page_offset 6, so four bytes go to
        // 14, 15, 8 and 9, and stop() leaves the pointer at 10. If more than a page arrives, later
        // bytes win because they are stored in order.
        pending.emplace_back(page_start + page_offset, byte);
        page_offset = (page_offset + 1) % page_size;
        return true;
    }
    uint8_t read() override {
        uint8_t byte = memory[pointer];
        pointer = (pointer + 1) % memory.size();
        return byte;
    }
    void stop() override {
        if (!writing || pending.empty()) {
            return;
        }
        for (auto &[at, byte] : pending) {
            memory[at] = byte;
        }
        // The pointer ends after the last byte written, within the page.
        pointer = page_start + page_offset;
        pending.clear();
    }
    std::string dump() const override {
        char head[96];
        snprintf(head, sizeof head, "{\"model\": \"eeprom\", \"size\": %zu, \"page\": %zu, \"pointer\": %zu, ",
                 memory.size(), page_size, pointer);
        return head + std::string("\"memory\": \"") + hex(memory) + "\"}";
    }
    bool set(const std::string &name, const std::string &value) override {
        if (name != "memory" || value.size() % 2) {
            return false;
        }
        // Fills from address 0: digits beyond the memory are dropped, a shorter value leaves the
        // rest unchanged, and the pointer does not move.
        for (size_t i = 0; i < value.size() / 2 && i < memory.size(); i++) {
            memory[i] = uint8_t(strtoul(value.substr(i * 2, 2).c_str(), nullptr, 16));
        }
        return true;
    }

private:
    std::vector<uint8_t> memory;
    size_t page_size;
    int address_bytes;
    size_t pointer = 0;
    int address_got = 0;
    bool writing = false;
    size_t page_start = 0, page_offset = 0;
    std::vector<std::pair<size_t, uint8_t>> pending;
};

// TMP102: the first byte written selects a register; reads return the
// selected register's two bytes, repeated.
class TemperatureSensor : public SimI2cDevice {
public:
    explicit TemperatureSensor(double celsius) { set_celsius(celsius); }

    bool start(bool read) override {
        // Only a write transaction begins with a register number. reg is kept between
        // transactions, so a read returns the register chosen by an earlier write.
        first = !read;
        index = 0;
        return true;
    }
    bool write(uint8_t byte) override {
        if (first) {
            first = false;
            if (byte > 3) {
                return false; // no such register
            }
            reg = byte;
            return true;
        }
        if (reg == 0 || index > 1) {
            return false; // the temperature is read-only
        }
        // High byte first, each merged into the register at once, so a write that ends after one
        // byte keeps the old low byte.
        registers[reg] = index == 0 ? uint16_t(byte << 8 | (registers[reg] & 0xFF))
                                    : uint16_t((registers[reg] & 0xFF00) | byte);
        index++;
        return true;
    }
    uint8_t read() override {
        uint8_t byte = index % 2 == 0 ? uint8_t(registers[reg] >> 8) : uint8_t(registers[reg]);
        index++;
        return byte;
    }
    std::string dump() const override {
        char out[160];
        snprintf(out, sizeof out,
                 "{\"model\": \"temperature\", \"pointer\": %d, \"registers\": [%u, %u, %u, %u]}", reg,
                 registers[0], registers[1], registers[2], registers[3]);
        return out;
    }
    bool set(const std::string &name, const std::string &value) override {
        char *end;
        double celsius = strtod(value.c_str(), &end);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (name != "temperature" || *end != '\0' || !(celsius >= -128 && celsius < 128)) {
            return false;
        }
        set_celsius(celsius);
        return true;
    }

private:
    void set_celsius(double celsius) {
        // One step is 0.0625 degrees, held as 12-bit two's complement in the upper bits: 25 gives
        // 400, or 0x190, stored as 0x1900; -0.5 gives -8, masked to 0xFF8 and stored as 0xFF80.
        int steps = int(std::lround(celsius / 0.0625));
        registers[0] = uint16_t((steps & 0xFFF) << 4);
    }
    uint16_t registers[4] = {0, 0x60A0, 0x4B00, 0x5000}; // limits 75 and 80 degrees
    int reg = 0;
    int index = 0;
    bool first = false;
};

class Logger : public SimI2cDevice {
public:
    explicit Logger(const std::string &reply_hex) {
        // Two digits make a byte; an odd last digit is ignored.
        for (size_t i = 0; i + 1 < reply_hex.size(); i += 2) {
            reply.push_back(uint8_t(strtoul(reply_hex.substr(i, 2).c_str(), nullptr, 16)));
        }
    }
    bool start(bool read) override {
        // Opens the entry that read() and write() append to through log.back(), so a start has to
        // come before either of them.
        log.push_back({read, {}});
        return true;
    }
    bool write(uint8_t byte) override {
        log.back().second.push_back(byte);
        return true;
    }
    uint8_t read() override {
        // The counter runs on across transactions, and "clear" does not reset it. With reply
        // "a1b2" the reads give a1, b2, a1 and so on; with no reply they count 0, 1, 2 up to 255
        // and start again.
        uint8_t byte = reply.empty() ? uint8_t(counter) : reply[counter % reply.size()];
        counter++;
        log.back().second.push_back(byte);
        return byte;
    }
    void stop() override { stops++; }
    std::string dump() const override {
        std::string out = "{\"model\": \"logger\", \"stops\": " + std::to_string(stops) + ", \"transactions\": [";
        for (size_t i = 0; i < log.size(); i++) {
            out += std::string(i ? ", " : "") + "[\"" + (log[i].first ? "r" : "w") + "\", \"" + hex(log[i].second) + "\"]";
        }
        return out + "]}";
    }
    bool set(const std::string &name, const std::string &value) override {
        if (name == "clear") {
            log.clear();
            stops = 0;
            return true;
        }
        return false;
    }

private:
    std::vector<uint8_t> reply;
    size_t counter = 0;
    size_t stops = 0;
    std::vector<std::pair<bool, std::vector<uint8_t>>> log;
};

} // namespace

SimI2cDevice *sim_i2c_new_eeprom(size_t size, size_t page_size, int address_bytes) {
    // Zero sizes become 1 because the model divides by both, and an address width other than 1 is
    // taken as 2. The new object passes to the caller.
    return new Eeprom(size ? size : 1, page_size ? page_size : 1, address_bytes == 1 ? 1 : 2);
}

SimI2cDevice *sim_i2c_new_temperature_sensor(double celsius) {
    return new TemperatureSensor(celsius);
}

SimI2cDevice *sim_i2c_new_logger(const std::string &reply) {
    return new Logger(reply);
}
