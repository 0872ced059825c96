// The internal drive: start-up (mount at "/", or format a blank flash with the
// starter files), the flush timer, and who may write it (Python or the USB
// host).
#pragma once

#include <cstdint>

struct fs_user_mount_t;

// Mounts the drive at "/" (the whole mount table and the current mount);
// without a FAT volume on the flash, and when allowed, formats it first with
// the label TARNWICKY and the starter files. False leaves the drive absent.
bool filesystem_init(bool create_allowed, bool force_create);
// Binds the internal flash as the volume's native block device (partition 1
// of the flash disk).
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// Writes the flash cache back and releases it.
void filesystem_flush(void);
// Timer context, every millisecond while the flash cache is dirty.
void filesystem_tick(void);
// Main thread, from the supervisor's background tick.
void filesystem_background(void);
bool filesystem_present(void);
// The internal drive's volume, or null when it is absent.
fs_user_mount_t *filesystem_tarnwicky(void);
// The FAT volume mounted at the longest mount path that holds path (an
// absolute, normalised path), with the path inside it; "/" gives the
// internal drive. Null when no FAT volume holds it.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_ignore_write_protection(bool ignore_write_protection);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
// Claims the volume for the USB host: false when it was already claimed.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);
