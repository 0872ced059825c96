// The disk-access driver of the internal drive, through which the USB
// mass-storage class (on its own thread) reads and writes the volume that
// Python sees.
//
// The host claims the drive on its first status query and then may write it
// while Python may not (or the other way round after storage.remount: the
// host then sees a write-protected disk). Host writes suspend auto-reload
// until the host syncs; a sync after a write into the data area (a file's
// contents, not only the FAT or a fixed root directory) starts the reload.
// Host writes of the sector in the FAT library's window are copied into the
// window too, so that Python's view of the volume stays current.
#include "ports/zephyr/supervisor/usb_disk.h"

#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>

#include <cstring>

#include "diskio.h"
#include "extmod/vfs_fat.h"
#include "supervisor/filesystem.h"
#include "supervisor/shared/reload.h"

namespace {

// MSC thread only.
bool locked;        // the drive was claimed for the host
bool content_write; // the host wrote the data area since its last sync

// The volume, when [start, start + count) lies within its disk.
fs_user_mount_t *volume_for(uint32_t start_sector, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_tarnwicky();
    LBA_t sectors = 0;
    if (!vfs || disk_ioctl(vfs, GET_SECTOR_COUNT, &sectors) != RES_OK || start_sector >= sectors ||
        count > sectors - start_sector) {
        return nullptr;
    }
    return vfs;
}

int _zephyr_disk_init(struct disk_info *disk) {
    printk("Initializing disk\n");
    return 0;
}

int _zephyr_disk_status(struct disk_info *disk) {
    fs_user_mount_t *vfs = filesystem_tarnwicky();
    if (!vfs) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!locked) {
        if (!blockdev_lock(vfs)) {
            printk("Status: Locked\n");
            return DISK_STATUS_WR_PROTECT;
        }
        locked = true;
    }
    return DISK_STATUS_OK;
}

int _zephyr_disk_read(struct disk_info *disk, uint8_t *buf, uint32_t start_sector, uint32_t count) {
    fs_user_mount_t *vfs = volume_for(start_sector, count);
    return vfs && disk_read(vfs, buf, start_sector, count) == RES_OK ? 0 : -EIO;
}

int _zephyr_disk_write(struct disk_info *disk, const uint8_t *buf, uint32_t start_sector, uint32_t count) {
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    fs_user_mount_t *vfs = volume_for(start_sector, count);
    if (!vfs || count == 0) {
        return vfs ? 0 : -EIO;
    }
    if (disk_write(vfs, buf, start_sector, count) != RES_OK) {
        return -EIO;
    }
    // The main thread may be using the window meanwhile; with the write
    // protection rules only one side writes the volume, so what Python may
    // read is at worst the host's new sector a moment early.
    FATFS &fatfs = vfs->fatfs;
    LBA_t window = fatfs.winsect;
    if (window != 0 && window - start_sector < count) {
        memcpy(fatfs.win, buf + size_t(window - start_sector) * FF_SECTOR_SIZE, FF_SECTOR_SIZE);
    }
    if (start_sector + count - 1 >= fatfs.database) {
        content_write = true;
    }
    return 0;
}

int _zephyr_disk_ioctl(struct disk_info *disk, uint8_t command, void *buf) {
    fs_user_mount_t *vfs = filesystem_tarnwicky();
    switch (command) {
    case DISK_IOCTL_GET_SECTOR_COUNT: {
        LBA_t sectors;
        if (!vfs || disk_ioctl(vfs, GET_SECTOR_COUNT, &sectors) != RES_OK) {
            return -EIO;
        }
        *static_cast<uint32_t *>(buf) = sectors;
        return 0;
    }
    case DISK_IOCTL_GET_SECTOR_SIZE: {
        WORD size;
        if (!vfs || disk_ioctl(vfs, GET_SECTOR_SIZE, &size) != RES_OK) {
            return -EIO;
        }
        *static_cast<uint32_t *>(buf) = size;
        return 0;
    }
    case DISK_IOCTL_CTRL_SYNC: {
        bool synced = vfs && disk_ioctl(vfs, CTRL_SYNC, nullptr) == RES_OK;
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        if (content_write) {
            content_write = false;
            autoreload_trigger();
        }
        return synced ? 0 : -EIO;
    }
    default:
        printk("Unsupported disk ioctl %02x\n", command);
        return -ENOTSUP;
    }
}

const disk_operations tarnwicky_disk_operations = {
    _zephyr_disk_init, _zephyr_disk_status, _zephyr_disk_read, _zephyr_disk_write, _zephyr_disk_ioctl,
};

} // namespace

struct disk_info usb_tarnwicky_disk = {"TARNWICKY", &tarnwicky_disk_operations, nullptr};
