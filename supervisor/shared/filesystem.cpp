// The internal drive: start-up, the flush timer, write permissions, and the
// FAT library's clock and serial-number sources (see supervisor/filesystem.h).
#include "supervisor/filesystem.h"

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>

#include <cstring>

#include "diskio.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/mpstate.h"
#include "supervisor/flash.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t FLUSH_INTERVAL_MS = 1000;

fs_user_mount_t _tarnwicky_usermount;
qv_vfs_mount_t _tarnwicky_vfs;

// Counted down by filesystem_tick (timer context), read by the main thread.
volatile uint32_t filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
volatile bool filesystem_flush_requested;

// Every entry the board writes carries this time unless it is overridden
// (nothing here sets it): 2016-09-01 16:43:34.
uint32_t _time_override;
constexpr DWORD FIXED_FATTIME = 0x49218571;

void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool value) {
    if (value) {
        __atomic_fetch_or(&vfs->blockdev.flags, flag, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_and(&vfs->blockdev.flags, (uint16_t)~flag, __ATOMIC_RELAXED);
    }
}

uint16_t flags_of(fs_user_mount_t *vfs) {
    return __atomic_load_n(&vfs->blockdev.flags, __ATOMIC_RELAXED);
}

// Files and folders on a new drive: markers that keep host systems from
// indexing it or keeping trash on it, the SD mount point, the settings file,
// a first program and the library folder.
const char *const EMPTY_FILES[] = {"/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes", "/.Trash-1000"};

void write_file(FATFS *fs, const char *path, const char *text) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        UINT written;
        f_write(&fp, text, (UINT)strlen(text), &written);
        f_close(&fp);
    }
}

bool make_starter_drive(FATFS *fs) {
    uint8_t work[FF_SECTOR_SIZE];
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof work) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    if (f_setlabel(fs, "TARNWICKY") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    for (const char *path : EMPTY_FILES) {
        write_file(fs, path, "");
    }
    f_mkdir(fs, "/sd");
    write_file(fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
    write_file(fs, "/settings.toml", "");
    write_file(fs, "/code.py", "print(\"Hello World!\")\n");
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

// A volume whose first sector is all erased (or all zero) was never
// formatted; any other content without a FAT volume is a damaged drive,
// which is not formatted over without being asked (storage.erase_filesystem).
bool drive_is_blank() {
    uint8_t sector[FF_SECTOR_SIZE];
    if (supervisor_flash_read_blocks(sector, 0, 1) != 0) {
        return false;
    }
    for (uint8_t byte : sector) {
        if (byte != sector[0]) {
            return false;
        }
    }
    return sector[0] == 0xFF || sector[0] == 0x00;
}

} // namespace

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    // The flash cache's flush countdown rides on the tick from now on.
    static supervisor_tick_hook_t flush_hook = {filesystem_tick, filesystem_background, nullptr};
    supervisor_tick_add_hook(&flush_hook);
    vfs->base.type = &qv_fat_vfs_type;
    vfs->blockdev.block_size = FF_SECTOR_SIZE;
    qv_vfs_blockdev_init_native(&vfs->blockdev, &vfs->blockdev, flash_read_blocks, flash_write_blocks, flash_ioctl);
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_tarnwicky_usermount;
    memset(vfs, 0, sizeof *vfs);
    supervisor_flash_init_vfs(vfs);
    _tarnwicky_vfs.len = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    if (res != FR_OK && !force_create && !(res == FR_NO_FILESYSTEM && create_allowed && drive_is_blank())) {
        return false;
    }
    if ((res != FR_OK || force_create) && !make_starter_drive(&vfs->fatfs)) {
        return false;
    }
    _tarnwicky_vfs.str = "/";
    _tarnwicky_vfs.len = 1;
    _tarnwicky_vfs.obj = QV_OBJ_FROM_PTR(vfs);
    _tarnwicky_vfs.next = nullptr;
    QV_STATE_VM(vfs_mount_table) = &_tarnwicky_vfs;
    QV_STATE_VM(vfs_cur) = &_tarnwicky_vfs;
    return true;
}

void filesystem_flush(void) {
    filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

void filesystem_tick(void) {
    uint32_t left = filesystem_flush_interval_ms;
    if (left == 0) {
        return;
    }
    if (left == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    } else {
        filesystem_flush_interval_ms = left - 1;
    }
}

void filesystem_background(void) {
    if (filesystem_flush_requested) {
        filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
        supervisor_flash_flush();
        filesystem_flush_requested = false;
    }
}

bool filesystem_present(void) {
    return _tarnwicky_vfs.len == 1;
}

fs_user_mount_t *filesystem_tarnwicky(void) {
    return filesystem_present() ? &_tarnwicky_usermount : nullptr;
}

// The record whose path is the longest prefix of path (by whole
// components); "/" gives the internal drive.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    qv_vfs_mount_t *best = nullptr;
    for (qv_vfs_mount_t *vfs = QV_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        size_t len = vfs->len == 1 ? 0 : vfs->len;
        if (strncmp(path, vfs->str, len) == 0 && (path[len] == '/' || path[len] == '\0') &&
            (best == nullptr || vfs->len > best->len) && qv_obj_is_type(vfs->obj, &qv_fat_vfs_type)) {
            best = vfs;
        }
    }
    if (best == nullptr) {
        return nullptr;
    }
    size_t len = best->len == 1 ? 0 : best->len;
    *path_under_mount = path[len] != '\0' ? path + len : "/";
    return (fs_user_mount_t *)QV_OBJ_TO_PTR(best->obj);
}

// ---- permissions ---------------------------------------------------------------------------

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, BDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, BDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, BDEV_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_tarnwicky_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_tarnwicky_usermount, concurrent_write_protection);
}

void filesystem_set_internal_ignore_write_protection(bool ignore_write_protection) {
    filesystem_set_ignore_write_protection(&_tarnwicky_usermount, ignore_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t flags = flags_of(vfs);
    return (flags & BDEV_IGNORE_WRITE_PROTECTION) || !(flags & BDEV_CONCURRENT_WRITE_PROTECTED) ||
           !(flags & BDEV_USB_WRITABLE);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t flags = flags_of(vfs);
    return (flags & BDEV_IGNORE_WRITE_PROTECTION) || !(flags & BDEV_CONCURRENT_WRITE_PROTECTED) ||
           (flags & BDEV_USB_WRITABLE);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    uint16_t before = __atomic_fetch_or(&vfs->blockdev.flags, (uint16_t)BDEV_USB_LOCKED, __ATOMIC_RELAXED);
    return !(before & BDEV_USB_LOCKED);
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    set_flag(vfs, BDEV_USB_LOCKED, false);
}

// ---- the FAT library's clock and serial numbers --------------------------------------------

DWORD get_fattime(void) {
    return _time_override != 0 ? _time_override : FIXED_FATTIME;
}

// Random, or the first bytes of the processor's unique id when the random
// source fails.
DWORD make_volid(void) {
    uint8_t bytes[4];
    if (sys_csrand_get(bytes, sizeof bytes) != 0) {
        uint8_t id[32] = {};
        hwinfo_get_device_id(id, sizeof id);
        memcpy(bytes, id, sizeof bytes);
    }
    return (DWORD)bytes[0] | (DWORD)bytes[1] << 8 | (DWORD)bytes[2] << 16 | (DWORD)bytes[3] << 24;
}
