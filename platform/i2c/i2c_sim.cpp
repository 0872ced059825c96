// The simulated board's I2C controller: messages go byte by byte to the
// device model at the address, with the faults the harness set.
#include <sim/i2c.h>
#include <zephyr/board_i2c.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/sys/errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Simulates an I2C controller over two tables indexed by 7-bit address, one of attached devices
// and one of injected faults. A transfer looks up both entries, then drives the device through
// start, byte reads or writes, and stop. One mutex guards the tables and the byte count and stays
// held for the whole transfer, so a device cannot be replaced or deleted halfway. It is not
// recursive: device methods must not call back into the functions that take it.
std::mutex lock;
SimI2cDevice *devices[128];
SimI2cFault faults[128];
uint64_t bytes_moved;
device_state i2c_state = {0, true};

} // namespace

const device board_i2c1 = {"iic@4009f100", nullptr, nullptr, &i2c_state, nullptr};

int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    if (addr > 127) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> guard(lock);
    SimI2cFault fault = faults[addr];
    if (fault == SimI2cFault::BUSY) {
        return -EBUSY;
    }
    if (fault == SimI2cFault::UNSUPPORTED) {
        return -ENOTSUP;
    }
    // A NACK fault is handled as an empty address, so the first message fails with -EIO.
    SimI2cDevice *device = fault == SimI2cFault::NACK ? nullptr : devices[addr];
    int result = 0;
    bool started = false;
    bool last_read = false;
    for (uint8_t m = 0; m < num_msgs && result == 0; m++) {
        i2c_msg &msg = msgs[m];
        bool read = (msg.flags & I2C_MSG_READ) != 0;
        // A 1-byte write followed by a read gets start(false), then start(true) even without
        // I2C_MSG_RESTART, because the direction changed; two plain writes in a row share one
        // start.
        if (!started || (msg.flags & I2C_MSG_RESTART) || read != last_read) {
            if (!device || !device->start(read)) {
                result = -EIO;
                break;
            }
            started = true;
            last_read = read;
        }
        for (uint32_t i = 0; i < msg.len; i++) {
            if (read) {
                // GARBAGE replaces only the data: the device must still accept the start, but its
                // read() is not called.
                msg.buf[i] = fault == SimI2cFault::GARBAGE ? uint8_t(random()) : device->read();
            } else if (!device->write(msg.buf[i])) {
                result = -EIO;
                break;
            }
            bytes_moved++;
        }
        // The last message's stop is left to the code after the loop, so it is not sent twice.
        if ((msg.flags & I2C_MSG_STOP) && m + 1 < num_msgs) {
            device->stop();
            started = false;
        }
    }
    if (device && started) {
        device->stop();
    }
    return result;
}

int sim_i2c_attach(uint8_t address, SimI2cDevice *device) {
    // A refused device is deleted too, so the caller must not use it after -1.
    if (address > 127) {
        delete device;
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock);
    delete devices[address];
    devices[address] = device;
    return 0;
}

void sim_i2c_detach(uint8_t address) {
    sim_i2c_attach(address, nullptr);
}

bool sim_i2c_set(uint8_t address, const std::string &name, const std::string &value) {
    std::lock_guard<std::mutex> guard(lock);
    return address < 128 && devices[address] && devices[address]->set(name, value);
}

int sim_i2c_fault(uint8_t address, SimI2cFault fault) {
    if (address > 127) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock);
    faults[address] = fault;
    return 0;
}

bool sim_i2c_fault_by_name(const char *name, SimI2cFault *out) {
    static const struct {
        const char *name;
        SimI2cFault fault;
    } names[] = {{"none", SimI2cFault::NONE},
                 {"nack", SimI2cFault::NACK},
                 {"busy", SimI2cFault::BUSY},
                 {"unsupported", SimI2cFault::UNSUPPORTED},
                 {"garbage", SimI2cFault::GARBAGE}};
    for (const auto &n : names) {
        if (strcmp(n.name, name) == 0) {
            *out = n.fault;
            return true;
        }
    }
    return false;
}

std::string sim_i2c_dump_all() {
    std::lock_guard<std::mutex> guard(lock);
    std::string out = "{";
    for (int a = 0; a < 128; a++) {
        if (devices[a]) {
            char key[16];
            snprintf(key, sizeof key, "\"0x%02x\": ", a);
            // A size above 1 means an entry already follows the brace.
            out += (out.size() > 1 ? ", " : "") + std::string(key) + devices[a]->dump();
        }
    }
    return out + "}";
}

uint64_t sim_i2c_bytes_moved() {
    std::lock_guard<std::mutex> guard(lock);
    return bytes_moved;
}
