// An SD card in SPI mode on one of the board's SPI buses, as a block device
// of 512-byte blocks.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct busio_spi_obj_t;

struct sdcardio_sdcard_obj_t {
    qv_obj_base_t base;
    busio_spi_obj_t *bus; // null once deinitialised
    digitalio_digitalinout_obj_t cs;
    int32_t cdv;      // block number to command address: 512 (byte addressed) or 1
    int32_t baudrate; // the clock for transfers after start-up
    uint32_t sectors;
    uint32_t next_block; // continues an open multi-block write
    bool in_cmd25;
    bool persistent_mount; // usable while no program runs
};

extern const qv_obj_type_t sdcardio_SDCard_type;
extern const qv_obj_module_t sdcardio_module;

// Brings the card up; OSError naming the failed step (the chip select is
// released first).
void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus,
                                          const mcu_pin_obj_t *cs, int baudrate);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
// 0 or a negative errno.
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
// 0, a negative errno, or a positive card status (R1 error bits).
int sdcardio_sdcard_readblocks(void *self, uint8_t *buf, uint32_t start_block, uint32_t nblocks);
int sdcardio_sdcard_writeblocks(void *self, const uint8_t *buf, uint32_t start_block, uint32_t nblocks);
bool sdcardio_sdcard_ioctl(void *self, uint32_t op, uint32_t arg, uint32_t *out_value);

// Drive start-up and path lookup hooks: nothing on this board.
void sdcardio_init(void);
void automount_sd_card(void);
