// Host controls over the simulated board's flash devices, for the
// simulator's main and the tests. Firmware code never includes this: it
// names the devices through <zephyr/board_flash.h> and uses them through
// the RTOS calls of <zephyr/drivers/flash.h> and <zephyr/storage/flash_map.h>.
//
// A chip keeps its bytes in a file (so the drive survives the simulator and
// real tools can read it: flash byte 0 is the drive's first block after the
// partition table) or, without a path, in host memory.
#pragma once

#include <zephyr/board_flash.h>

// The QSPI chip is 8 MiB of 4 KiB pages unless opened with another
// geometry, and is not ready until opened; the data flash lives in host
// memory and is ready from the start.

struct flash_sim_geometry {
    size_t page_size;
    size_t page_count;
    // An optional second run of pages of another size after the first, for
    // layouts that are not uniform (0 = none).
    size_t tail_page_size;
    size_t tail_page_count;
    uint8_t erase_value;
    size_t write_block_size;
};

constexpr flash_sim_geometry FLASH_SIM_QSPI_GEOMETRY = {4096, 2048, 0, 0, 0xFF, 1};

// Opens the chip over the file at path (null: host memory). A missing file,
// or a shorter one, is made up to the chip's size with erased bytes; what
// is already there is kept. The device is ready afterwards. 0 or -errno.
int flash_sim_open(const struct device *dev, const char *path, const flash_sim_geometry *geometry);
void flash_sim_close(const struct device *dev);

// Makes device_is_ready answer false (for a driver that failed to start).
void flash_sim_set_ready(const struct device *dev, bool ready);

// Power cut: the next ops programs and erases happen, then the chip is
// without power. Every later call fails with -EIO and changes nothing, so
// the chip keeps exactly what those ops wrote. restore_power ends the cut.
void flash_sim_cut_power_after(const struct device *dev, long ops);
void flash_sim_restore_power(const struct device *dev);

enum class flash_sim_op { read, program, erase };
// Makes one later operation of the kind fail with err (negative) without
// changing anything: the one after `skip` successful ones.
void flash_sim_fail_op(const struct device *dev, flash_sim_op op, long skip, int err);
// Strict mode fails (-EIO) a program that would need an erase first, that
// is, whose result would differ from the data given.
void flash_sim_set_strict(const struct device *dev, bool strict);

struct flash_sim_counters {
    long reads, programs, erases;
};
flash_sim_counters flash_sim_get_counters(const struct device *dev);
