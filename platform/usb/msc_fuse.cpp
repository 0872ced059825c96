// The host link of the mass-storage class: the logical unit exported through
// FUSE as two image files, served by the class's thread "MSC".
//
// disk.img is the whole disk as a USB host sees it; part1.img is the first
// partition of its partition table alone. Every read and write becomes
// READ(10) and WRITE(10) of whole sectors (a partial sector is read, changed
// and written back), fsync and close become SYNCHRONIZE CACHE, and the
// disk's write protection shows as mode 0444 and EROFS. Direct I/O and zero
// cache timeouts make every access reach the disk, so the host never sees
// stale data after the firmware has written the drive itself. The files'
// sizes and the partition are asked of the disk at each lookup.
//
// The mount is made with auto_unmount, so it goes away when the firmware
// process ends; a stale one left by a killed simulator is removed before
// mounting again.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include "msc.h"

#include <sim/usb_host.h>
#include <zephyr/storage/disk_access.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

const char *const DISK_FILE = "disk.img";
const char *const PARTITION_FILE = "part1.img";

std::string mount_dir;
struct fuse *mounted;
pthread_t msc_thread;

// A file as a run of the disk's sectors.
struct Extent {
    uint32_t sector_size;
    uint32_t first;
    uint32_t count;
    uint64_t bytes() const { return uint64_t(count) * sector_size; }
};

bool disk_extent(Extent &extent) {
    uint32_t sectors, sector_size;
    if (!msc_capacity(&sectors, &sector_size) || sector_size < 512 || sector_size > 4096 ||
        (sector_size & (sector_size - 1)) != 0) {
        return false;
    }
    extent = {sector_size, 0, sectors};
    return true;
}

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first entry of the partition table in sector 0, when it is used and
// lies within the disk.
bool partition_extent(Extent &extent) {
    Extent disk;
    if (!disk_extent(disk) || disk.count == 0) {
        return false;
    }
    std::vector<uint8_t> sector(disk.sector_size);
    if (msc_read(0, 1, sector.data()) != msc_result::ok || sector[510] != 0x55 || sector[511] != 0xAA) {
        return false;
    }
    const uint8_t *entry = &sector[0x1BE];
    uint32_t first = le32(entry + 8), count = le32(entry + 12);
    if (entry[4] == 0 || first == 0 || count == 0 || first >= disk.count || count > disk.count - first) {
        return false;
    }
    extent = {disk.sector_size, first, count};
    return true;
}

// 0, -ENOENT for a name that is not one of the files, -EIO when the disk
// cannot say where the file lies.
int file_extent(const char *path, Extent &extent) {
    if (path[0] != '/') {
        return -ENOENT;
    }
    if (strcmp(path + 1, DISK_FILE) == 0) {
        return disk_extent(extent) ? 0 : -EIO;
    }
    if (strcmp(path + 1, PARTITION_FILE) == 0) {
        return partition_extent(extent) ? 0 : -ENOENT;
    }
    return -ENOENT;
}

int errno_of(msc_result result) {
    switch (result) {
    case msc_result::ok:
        return 0;
    case msc_result::no_medium:
        return -ENOMEDIUM;
    case msc_result::write_protected:
        return -EROFS;
    case msc_result::failed:
        break;
    }
    return -EIO;
}

bool no_medium(int status) {
    return status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT);
}

// ---- the file system -------------------------------------------------------------------

void *fs_init(struct fuse_conn_info *conn, struct fuse_config *config) {
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

// The disk's status and where the file lies on it: 0, or the error for
// the host.
int look_up(const char *path, int &status, Extent &extent) {
    status = msc_status();
    return no_medium(status) ? -ENOMEDIUM : file_extent(path, extent);
}

int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    *st = {};
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    int status;
    Extent extent;
    if (int error = look_up(path, status, extent)) {
        return error;
    }
    st->st_mode = S_IFREG | ((status & DISK_STATUS_WR_PROTECT) ? 0444 : 0644);
    st->st_nlink = 1;
    st->st_size = off_t(extent.bytes());
    st->st_blksize = blksize_t(extent.sector_size);
    st->st_blocks = blkcnt_t(extent.bytes() / 512);
    return 0;
}

int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
               enum fuse_readdir_flags flags) {
    if (strcmp(path, "/") != 0) {
        return -ENOTDIR;
    }
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    Extent extent;
    if (!no_medium(msc_status())) {
        fill(buf, DISK_FILE, nullptr, 0, fuse_fill_dir_flags(0));
        if (partition_extent(extent)) {
            fill(buf, PARTITION_FILE, nullptr, 0, fuse_fill_dir_flags(0));
        }
    }
    return 0;
}

int fs_open(const char *path, struct fuse_file_info *fi) {
    int status;
    Extent extent;
    if (int error = look_up(path, status, extent)) {
        return error;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY && (status & DISK_STATUS_WR_PROTECT)) {
        return -EROFS;
    }
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fi->fh = (fi->flags & O_ACCMODE) != O_RDONLY; // written through: its close syncs
    return 0;
}

// Moves the bytes [offset, offset + size) of the file, clipped to its end,
// sector by sector: whole sectors in one command, partial ones through a
// sector buffer (read, changed and written back when writing).
template <bool writing>
int transfer(const char *path, uint8_t *data, size_t size, off_t offset) {
    Extent extent;
    if (int error = file_extent(path, extent)) {
        return error;
    }
    if (offset < 0 || uint64_t(offset) >= extent.bytes()) {
        return writing && size > 0 ? -ENOSPC : 0;
    }
    size = size_t(std::min<uint64_t>(size, extent.bytes() - uint64_t(offset)));
    const uint32_t sector_size = extent.sector_size;
    std::vector<uint8_t> sector(sector_size);
    size_t done = 0;
    while (done < size) {
        uint64_t at = uint64_t(offset) + done;
        uint32_t lba = extent.first + uint32_t(at / sector_size);
        uint32_t within = uint32_t(at % sector_size);
        size_t left = size - done;
        msc_result result;
        size_t moved;
        if (within == 0 && left >= sector_size) {
            uint32_t count = uint32_t(left / sector_size);
            moved = size_t(count) * sector_size;
            result = writing ? msc_write(lba, count, data + done) : msc_read(lba, count, data + done);
        } else {
            moved = std::min<size_t>(left, sector_size - within);
            result = msc_read(lba, 1, sector.data());
            if (result == msc_result::ok && writing) {
                memcpy(sector.data() + within, data + done, moved);
                result = msc_write(lba, 1, sector.data());
            } else if (result == msc_result::ok) {
                memcpy(data + done, sector.data() + within, moved);
            }
        }
        if (result != msc_result::ok) {
            return done > 0 ? int(done) : errno_of(result);
        }
        done += moved;
    }
    return int(done);
}

int fs_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    return transfer<false>(path, reinterpret_cast<uint8_t *>(buf), size, offset);
}

int fs_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    return transfer<true>(path, reinterpret_cast<uint8_t *>(const_cast<char *>(buf)), size, offset);
}

int fs_flush(const char *path, struct fuse_file_info *fi) {
    return fi->fh ? errno_of(msc_sync()) : 0;
}

int fs_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
    return errno_of(msc_sync());
}

// The images are disks: they keep their size.
int fs_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
    Extent extent;
    if (int error = file_extent(path, extent)) {
        return error;
    }
    return uint64_t(size) == extent.bytes() ? 0 : -EPERM;
}

struct fuse_operations make_operations() {
    struct fuse_operations ops = {};
    ops.getattr = fs_getattr;
    ops.truncate = fs_truncate;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.flush = fs_flush;
    ops.fsync = fs_fsync;
    ops.readdir = fs_readdir;
    ops.init = fs_init;
    return ops;
}

const struct fuse_operations operations = make_operations();

// ---- mounting ----------------------------------------------------------------------------

// A FUSE mount whose server died answers ECONNABORTED, then ENOTCONN, until
// it is unmounted.
void remove_stale_mount(const char *dir) {
    struct stat st;
    if (stat(dir, &st) == 0 || (errno != ENOTCONN && errno != ECONNABORTED)) {
        return;
    }
    const char *argv[] = {"fusermount3", "-u", "-z", "--", dir, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char **>(argv), environ) == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void *serve(void *arg) {
    fuse_loop(mounted);
    return nullptr;
}

void not_exported(const char *why) {
    fprintf(stderr, "tarnwick: the drive is not exported at %s: %s\n", mount_dir.c_str(), why);
}

} // namespace

void sim_usb_set_drive_mount(const char *dir) {
    mount_dir = dir ? dir : "";
}

void sim_usb_remove_dead_drive_mount(const char *dir) {
    remove_stale_mount(dir);
}

void msc_export_start(void) {
    if (mount_dir.empty() || mounted) {
        return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        not_exported("FUSE is not available here (no usable /dev/fuse)");
        return;
    }
    if (mkdir(mount_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        not_exported(strerror(errno));
        return;
    }
    remove_stale_mount(mount_dir.c_str());
    const char *argv[] = {"tarnwick", "-o", "fsname=tarnwick,subtype=tarnwick,auto_unmount", nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    struct fuse *fuse = fuse_new(&args, &operations, sizeof operations, nullptr);
    fuse_opt_free_args(&args);
    if (!fuse) {
        not_exported("FUSE would not start");
        return;
    }
    if (fuse_mount(fuse, mount_dir.c_str()) != 0) {
        fuse_destroy(fuse);
        not_exported("FUSE could not mount there");
        return;
    }
    mounted = fuse;
    if (pthread_create(&msc_thread, nullptr, serve, nullptr) != 0) {
        fuse_unmount(fuse);
        fuse_destroy(fuse);
        mounted = nullptr;
        not_exported("no thread to serve it");
        return;
    }
    pthread_setname_np(msc_thread, "MSC");
    fprintf(stderr, "tarnwick: drive at %s/%s (partition %s/%s)\n", mount_dir.c_str(), DISK_FILE,
            mount_dir.c_str(), PARTITION_FILE);
}

void msc_export_stop(void) {
    if (!mounted) {
        return;
    }
    fuse_exit(mounted);
    fuse_unmount(mounted);
    pthread_join(msc_thread, nullptr);
    fuse_destroy(mounted);
    mounted = nullptr;
}
