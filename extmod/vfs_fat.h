// FAT volumes (the Python type VfsFat): a FAT library volume over a block
// device, answering the volume protocol of extmod/vfs.h, and the disk glue
// the FAT library reads and writes the device through.
//
// The volume record is the FAT library's drive: FATFS::drv points back to
// it, and disk_read/disk_write/disk_ioctl reach the block device from there.
// Who may write (Python or the USB host) is decided by the block device's
// flags (supervisor/filesystem.h); the volume methods refuse writes Python
// may not make with OSError(EROFS) before touching the disk.
#pragma once

#include "extmod/vfs.h"
#include "ff.h"

struct fs_user_mount_t {
    qv_obj_base_t base;
    qv_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

extern const qv_obj_type_t qv_fat_vfs_type;

// The board error number of a FAT library result.
int fresult_to_errno(FRESULT res);
// OSError with the error number of a failed FAT library result.
[[noreturn]] void fat_vfs_raise(FRESULT res);

// VfsFat.open(path, mode) (extmod/vfs_fat_file.cpp).
qv_obj_t fat_vfs_open(qv_obj_t self_in, qv_obj_t path_in, qv_obj_t mode_in);

// FAT entry dates and times and seconds since 1970.
qv_int_t fat_vfs_timestamp(WORD fdate, WORD ftime);
void fat_vfs_fat_time(qv_int_t seconds, WORD *fdate, WORD *ftime);
