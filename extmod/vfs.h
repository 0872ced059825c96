// The virtual filesystem: a table of mounted volumes, each attached at a path,
// through which open(), import and the os and storage modules reach files.
//
// Mount table: records linked from vm.vfs_mount_table, newest first, so the
// root mount ("/", the internal drive, or the host's files in quorrel) is
// last; vm.vfs_cur is the volume of the current directory. Records made by
// Python live on the GC heap and are unlinked by the run cycle after each
// run; static records survive soft reboots.
//
// A volume is any object answering the volume protocol by method name:
// mount(readonly, mkfs), umount(), open(path, mode), ilistdir([path]),
// mkdir, rmdir, remove, rename, chdir, getcwd, stat, statvfs, utime. A native
// volume type may also carry a qv_vfs_proto_t whose import_stat the import
// machinery prefers over calling stat.
//
// Block devices (qv_vfs_blockdev_t) are what FAT volumes sit on: native
// functions, or a Python object with readblocks/writeblocks/ioctl (or the
// older sync/count).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// ---- mounts --------------------------------------------------------------------------------

struct qv_vfs_mount_t {
    const char *str; // the mount path, starting with "/"
    size_t len;
    qv_obj_t obj;
    qv_vfs_mount_t *next;
};

// Results of qv_vfs_lookup_path besides a mount record.
#define QV_VFS_ROOT ((qv_vfs_mount_t *)0) // the path is "/" itself, above all mounts
#define QV_VFS_NONE ((qv_vfs_mount_t *)1) // no mount holds the path

// import_stat answers.
#define QV_IMPORT_STAT_NO_EXIST (0)
#define QV_IMPORT_STAT_DIR (1)
#define QV_IMPORT_STAT_FILE (2)

struct qv_vfs_proto_t {
    uint16_t name; // QV_QSTR_protocol_vfs
    int (*import_stat)(void *self, const char *path);
};

// The mount holding path and, in *path_out, the path inside it.
qv_vfs_mount_t *qv_vfs_lookup_path(const char *path, const char **path_out);
// Calls method_name of the volume holding path with the inside path first,
// then the n_args extra arguments. OSError(ENODEV) when nothing holds it,
// OSError(EPERM) for the root above all mounts.
qv_obj_t qv_vfs_call_path(const char *path, qstr method_name, size_t n_args, const qv_obj_t *args);
// Calls method_name of the mounted object with args (at most 2).
qv_obj_t qv_vfs_proxy_call(qv_vfs_mount_t *vfs, qstr method_name, size_t n_args, const qv_obj_t *args);
// The record mounted at exactly this path, or null.
qv_vfs_mount_t *qv_vfs_find_mount(const char *path, size_t len);
// Puts a record at the head of the table.
void qv_vfs_add_mount(qv_vfs_mount_t *vfs);
// Unmounts by mount path (a str) or mounted object; OSError(EINVAL) when
// nothing matches.
void qv_vfs_umount(qv_obj_t mnt_in);
// After a run, while its heap is still up: unmounts every record that lives
// on the GC heap, and makes the root of the last volume left (the internal
// drive) the current directory, for the volume too.
void qv_vfs_umount_heap_mounts(void);
int qv_vfs_import_stat(const char *path);

// The built-in open(file, mode="r", buffering=-1, encoding=None).
extern const qv_obj_fun_builtin_var_t qv_vfs_open_obj;
// The same from native code: the opened file object.
qv_obj_t qv_vfs_open(qv_obj_t path, const char *mode);

// ---- block devices -------------------------------------------------------------------------

// Flags of a block device.
#define BDEV_NATIVE (0x01)
#define BDEV_FROM_PYTHON (0x02)
#define BDEV_HAVE_IOCTL (0x04)
#define BDEV_NO_FILESYSTEM (0x08)
#define BDEV_USB_WRITABLE (0x10)
#define BDEV_CONCURRENT_WRITE_PROTECTED (0x20)
#define BDEV_USB_LOCKED (0x40)
#define BDEV_IGNORE_WRITE_PROTECTION (0x80)

// Control operations.
#define BDEV_OP_INIT (1)
#define BDEV_OP_DEINIT (2)
#define BDEV_OP_SYNC (3)
#define BDEV_OP_BLOCK_COUNT (4)
#define BDEV_OP_BLOCK_SIZE (5)

// Native functions: 0 ok, a negative error number, or a positive device
// status (also a failure). ioctl answers whether it handled op, with its
// value in *out_value.
typedef int (*qv_vfs_native_read_fun_t)(void *self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks);
typedef int (*qv_vfs_native_write_fun_t)(void *self, const uint8_t *buf, uint32_t block_num, uint32_t num_blocks);
typedef bool (*qv_vfs_native_ioctl_fun_t)(void *self, uint32_t op, uint32_t arg, uint32_t *out_value);

// The methods are kept bound, with room after them for the call's arguments:
// [0] the function, [1] self, [2..4] arguments. A native device has [0] None,
// [1] the native self pointer and [2] the native function.
struct qv_vfs_blockdev_t {
    uint16_t flags; // read by the USB thread: change with __atomic operations
    size_t block_size;
    qv_obj_t readblocks[5];
    qv_obj_t writeblocks[5]; // [0] null: not writable
    union {
        qv_obj_t ioctl[5];
        struct {
            qv_obj_t sync[2]; // [0] null: absent
            qv_obj_t count[2];
        } old;
    } u;
};

// The protocol slot of a native block-device type: the volume layer calls
// these with the object itself instead of its Python methods.
struct qv_vfs_blockdev_p_t {
    uint16_t name; // QV_QSTR_protocol_blockdev
    qv_vfs_native_read_fun_t read;
    qv_vfs_native_write_fun_t write;
    qv_vfs_native_ioctl_fun_t ioctl;
};

// Binds a Python block-device object (its readblocks is required), or a
// native one (a type with the block-device protocol).
void qv_vfs_blockdev_init(qv_vfs_blockdev_t *self, qv_obj_t bdev);
// Binds native functions with their self pointer.
void qv_vfs_blockdev_init_native(qv_vfs_blockdev_t *self, void *native_self, qv_vfs_native_read_fun_t read,
                                 qv_vfs_native_write_fun_t write, qv_vfs_native_ioctl_fun_t ioctl);
// 0 or a negative error number (-EROFS without a write function).
int qv_vfs_blockdev_read(qv_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int qv_vfs_blockdev_write(qv_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);
// An integer object or None.
qv_obj_t qv_vfs_blockdev_ioctl(qv_vfs_blockdev_t *self, uintptr_t op, uintptr_t arg);
