// The mass-storage class as the host's SCSI commands reach it, for the host
// link that stands in for the bus (msc_fuse.cpp). Every call serves the
// class's logical unit (the first one defined) through the disk-access layer
// and is made from the class's own thread.
#pragma once

#include <stdint.h>

enum class msc_result {
    ok,
    no_medium,
    write_protected,
    failed, // the disk reported an error, or the request lies beyond it
};

// TEST UNIT READY and the write-protect bit of MODE SENSE: the disk's status,
// a DISK_STATUS_* value.
int msc_status(void);
// READ CAPACITY: false when the disk cannot say.
bool msc_capacity(uint32_t *sectors, uint32_t *sector_size);
// READ(10) and WRITE(10) of count sectors from lba; a write to a
// write-protected disk is refused.
msc_result msc_read(uint32_t lba, uint32_t count, uint8_t *buf);
msc_result msc_write(uint32_t lba, uint32_t count, const uint8_t *buf);
// SYNCHRONIZE CACHE.
msc_result msc_sync(void);

// The export of the unit to the host (msc_fuse.cpp), started when the device
// is attached and stopped when it is detached.
void msc_export_start(void);
void msc_export_stop(void);
