// What the FAT library needs from the firmware: sector access to the device
// behind a volume, and the clock and serial-number sources for what it
// writes. `drv` is the volume's FATFS::drv, passed through unchanged.
#pragma once

#include "ff.h"

typedef enum {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,
    RES_NOTRDY = 3,
    RES_PARERR = 4,
} DRESULT;

// Device status bits, the answer to IOCTL_INIT and IOCTL_STATUS.
typedef BYTE DSTATUS;
constexpr DSTATUS STA_NOINIT = 0x01;
constexpr DSTATUS STA_NODISK = 0x02;
constexpr DSTATUS STA_PROTECT = 0x04;

// disk_ioctl commands. The library sends CTRL_SYNC, GET_SECTOR_COUNT (to
// format), IOCTL_INIT (to mount or format) and IOCTL_STATUS (before each
// call on a mounted volume, for write protection); the glue answers the
// others for its own callers.
constexpr BYTE CTRL_SYNC = 0;        // finish pending writes
constexpr BYTE GET_SECTOR_COUNT = 1; // buff: LBA_t
constexpr BYTE GET_SECTOR_SIZE = 2;  // buff: WORD
constexpr BYTE GET_BLOCK_SIZE = 3;   // buff: DWORD, erase block in sectors
constexpr BYTE CTRL_TRIM = 4;
constexpr BYTE IOCTL_INIT = 5;       // buff: DSTATUS
constexpr BYTE IOCTL_STATUS = 6;     // buff: DSTATUS

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);

// The time stamp for entries written now: bits 31-25 year - 1980, 24-21
// month, 20-16 day, 15-11 hour, 10-5 minute, 4-0 seconds / 2.
DWORD get_fattime(void);
// The serial number of a volume being formatted.
DWORD make_volid(void);
