// The RTOS disk-access layer: block devices registered by name, through
// which storage users such as the USB mass-storage class reach a disk.
//
// A disk is a disk_info record owned by its driver (static), with a table of
// functions. Each returns 0 or a negative board error number, except status,
// which answers one of the DISK_STATUS_* values. Sectors are the disk's own
// (DISK_IOCTL_GET_SECTOR_SIZE bytes each). init may be null, and so may write
// for a disk that is never written.
#pragma once

#include <stdint.h>

enum : int {
    DISK_STATUS_OK = 0,
    DISK_STATUS_UNINIT = 1,
    DISK_STATUS_NOMEDIA = 2,
    DISK_STATUS_WR_PROTECT = 4,
};

// Control commands. The counts and sizes are written to a uint32_t.
enum : uint8_t {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,
    DISK_IOCTL_GET_SECTOR_SIZE = 2,
    DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4,
    DISK_IOCTL_CTRL_SYNC = 5, // finish every write made so far; buf unused
};

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *buf, uint32_t start_sector, uint32_t count);
    int (*write)(struct disk_info *disk, const uint8_t *buf, uint32_t start_sector, uint32_t count);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buf);
};

struct disk_info {
    const char *name;
    const struct disk_operations *ops;
    struct disk_info *next; // the layer's list
};

// 0; -EINVAL without a name or operations; -EALREADY when the name is taken.
int disk_access_register(struct disk_info *disk);

// The calls by disk name; -ENODEV when no disk has that name (status then
// answers DISK_STATUS_NOMEDIA).
int disk_access_init(const char *name);
int disk_access_status(const char *name);
int disk_access_read(const char *name, uint8_t *buf, uint32_t start_sector, uint32_t count);
int disk_access_write(const char *name, const uint8_t *buf, uint32_t start_sector, uint32_t count);
int disk_access_ioctl(const char *name, uint8_t cmd, void *buf);
