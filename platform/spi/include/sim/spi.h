// Host-only: devices on the simulated board's SPI bus. Each has its own
// chip-select pin and active level; a transfer reaches the devices selected
// at that moment, and MISO reads 0xFF when none answers (several selected
// devices are ANDed, as open lines would be).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SimSpiDevice {
public:
    virtual ~SimSpiDevice() = default;
    // A transfer begins while selected: newly selected since the last one,
    // and the clock and mode it runs at (operation word).
    virtual void begin(bool newly_selected, uint32_t frequency, uint16_t operation) {}
    virtual uint8_t exchange(uint8_t mosi) = 0;
    // Told the chip-select pin once attached.
    virtual void attached(int cs_pin) {}
    virtual std::string dump() const = 0;
    virtual bool set(const std::string &name, const std::string &value) { return false; }
};

// Takes the device; cs is a pin index (sim/gpio.h). Its name keys the
// harness's commands; the chip select gets a resistor to its inactive level.
// 0, or -1 for a bad pin or a name in use.
int sim_spi_attach(const std::string &name, int cs_pin, bool cs_active_high, SimSpiDevice *device);
void sim_spi_detach(const std::string &name);
bool sim_spi_set(const std::string &name, const std::string &setting, const std::string &value);
// {"name": dump, ...}.
std::string sim_spi_dump_all();
uint64_t sim_spi_bytes_moved();

// Records each transaction (from selection to deselection) with its clock,
// mode, the bytes both ways and how often chip select went inactive after
// its last byte (2: a pulse, then the end); answers reply bytes in turn,
// else 0xFF.
SimSpiDevice *sim_spi_new_logger(const std::string &reply_hex);
// An SD card in SPI mode over an image file of whole 512-byte blocks:
// high capacity (block addressed) or standard (byte addressed). Null, with
// *error set, when the image cannot be used.
SimSpiDevice *sim_spi_new_sdcard(const std::string &image, bool high_capacity, std::string *error);
