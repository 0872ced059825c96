// Host-only: devices on the simulated board's I2C bus, each at a 7-bit
// address, and faults the harness injects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One device, as the bus sees it byte by byte.
class SimI2cDevice {
public:
    virtual ~SimI2cDevice() = default;
    // A start (or repeated start) addressed to this device: false to NACK.
    virtual bool start(bool read) { return true; }
    // A byte written by the controller: false to NACK it.
    virtual bool write(uint8_t byte) = 0;
    virtual uint8_t read() = 0;
    virtual void stop() {}
    // Its state as one JSON object, for the harness.
    virtual std::string dump() const = 0;
    // A named setting the harness changes ("temperature" = "21.5"): false
    // when the device has no such setting or the value is bad.
    virtual bool set(const std::string &name, const std::string &value) { return false; }
};

enum class SimI2cFault {
    NONE,
    NACK,        // the address is not acknowledged
    BUSY,        // the controller reports the bus busy (-EBUSY)
    UNSUPPORTED, // the controller refuses the transfer (-ENOTSUP)
    GARBAGE,     // reads return random bytes
};

// Attaching takes the device; an address already used is replaced. 0, or -1
// for an address outside 0..127.
int sim_i2c_attach(uint8_t address, SimI2cDevice *device);
void sim_i2c_detach(uint8_t address);
// Changes a setting of the device at address: false without one.
bool sim_i2c_set(uint8_t address, const std::string &name, const std::string &value);
// A fault at one address (devices or not).
int sim_i2c_fault(uint8_t address, SimI2cFault fault);
bool sim_i2c_fault_by_name(const char *name, SimI2cFault *out);
// {"0x50": dump, ...} of every device.
std::string sim_i2c_dump_all();
// Bytes moved through the bus since start (both directions), for figures.
uint64_t sim_i2c_bytes_moved();

// The models. EEPROM: size bytes in pages of page_size, addressed by
// address_bytes (1 or 2) big-endian bytes; sequential reads wrap at the end
// of memory, page writes wrap within their page.
SimI2cDevice *sim_i2c_new_eeprom(size_t size, size_t page_size, int address_bytes);
// A TMP102-style temperature sensor: pointer register, 12-bit temperature
// (0.0625 degrees per step, left-justified), configuration, low and high
// limits, all 16 bits, most significant byte first.
SimI2cDevice *sim_i2c_new_temperature_sensor(double celsius);
// Acknowledges everything, records each transaction; reads return reply
// bytes in turn (or 0, 1, 2 ... when none are given).
SimI2cDevice *sim_i2c_new_logger(const std::string &reply);
