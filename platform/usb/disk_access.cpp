// The disk-access layer: a list of registered disks, found by name.
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno.h>

#include <pthread.h>
#include <string.h>

namespace {

// Keeps the registered disks in a linked list threaded through the drivers' own records, so
// registering allocates nothing and a record must stay in place for good. Each call by name looks
// the disk up under list_lock, then runs the driver's function with the lock released, so a slow
// transfer does not block other lookups.
pthread_mutex_t list_lock = PTHREAD_MUTEX_INITIALIZER;
disk_info *disks;

disk_info *find(const char *name) {
    pthread_mutex_lock(&list_lock);
    disk_info *disk = disks;
    while (disk && strcmp(disk->name, name) != 0) {
        disk = disk->next;
    }
    pthread_mutex_unlock(&list_lock);
    // Still usable after the unlock because no call takes a disk off the list.
    return disk;
}

} // namespace

int disk_access_register(struct disk_info *disk) {
    if (!disk || !disk->name || !disk->ops) {
        return -EINVAL;
    }
    if (find(disk->name)) {
        return -EALREADY;
    }
    pthread_mutex_lock(&list_lock);
    disk->next = disks;
    disks = disk;
    pthread_mutex_unlock(&list_lock);
    return 0;
}

int disk_access_init(const char *name) {
    disk_info *disk = find(name);
    if (!disk) {
        return -ENODEV;
    }
    return disk->ops->init ? disk->ops->init(disk) : 0;
}

int disk_access_status(const char *name) {
    disk_info *disk = find(name);
    // Status values are bits that callers mask, so a negative error number here would be misread
    // as flags.
    return disk ? disk->ops->status(disk) : DISK_STATUS_NOMEDIA;
}

int disk_access_read(const char *name, uint8_t *buf, uint32_t start_sector, uint32_t count) {
    disk_info *disk = find(name);
    return disk ? disk->ops->read(disk, buf, start_sector, count) : -ENODEV;
}

int disk_access_write(const char *name, const uint8_t *buf, uint32_t start_sector, uint32_t count) {
    disk_info *disk = find(name);
    if (!disk) {
        return -ENODEV;
    }
    return disk->ops->write ? disk->ops->write(disk, buf, start_sector, count) : -EROFS;
}

int disk_access_ioctl(const char *name, uint8_t cmd, void *buf) {
    disk_info *disk = find(name);
    return disk ? disk->ops->ioctl(disk, cmd, buf) : -ENODEV;
}
