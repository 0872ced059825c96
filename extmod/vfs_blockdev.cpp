// The block-device protocol over native functions or Python methods (see
// extmod/vfs.h).
#include <cstring>

#include "extmod/vfs.h"
#include "py/objarray.h"
#include "py/runtime.h"

// Routes block reads, writes and control operations to either native functions or a Python
// object's methods, as chosen once when the device is bound. Binding fills the method slots and
// sets flag bits; each later call reads those flags to know how the slots are to be interpreted,
// so a bind must come first. Transfer results from both kinds are folded into 0 or a negative
// error number, while control operations answer with an object.
#define QV_EIO (5)
#define QV_EINVAL_BLOCKDEV (22)
#define QV_EROFS (30)

// Flags are only ORed in, here and in the native variant, and block_size is left alone, so the
// caller must have set up both fields.
void qv_vfs_blockdev_init(qv_vfs_blockdev_t *self, qv_obj_t bdev) {
    // Native devices (SD cards) are reached through their functions, not
    // their methods.
    auto *native = static_cast<const qv_vfs_blockdev_p_t *>(qv_proto_get(QV_QSTR_protocol_blockdev, bdev));
    if (native != nullptr) {
        qv_vfs_blockdev_init_native(self, QV_OBJ_TO_PTR(bdev), native->read, native->write, native->ioctl);
        return;
    }
    qv_load_method(bdev, QV_QSTR_readblocks, self->readblocks);
    qv_load_method_maybe(bdev, QV_QSTR_writeblocks, self->writeblocks);
    qv_load_method_maybe(bdev, QV_QSTR_ioctl, self->u.ioctl);
    // ioctl and the older sync/count pair share a union, so BDEV_HAVE_IOCTL records which member
    // is valid. Without ioctl, sync may be absent but count is required.
    if (self->u.ioctl[0] != QV_OBJ_NULL) {
        self->flags |= BDEV_HAVE_IOCTL;
    } else {
        qv_load_method_maybe(bdev, QV_QSTR_sync, self->u.old.sync);
        qv_load_method(bdev, QV_QSTR_count, self->u.old.count);
    }
}

void qv_vfs_blockdev_init_native(qv_vfs_blockdev_t *self, void *native_self, qv_vfs_native_read_fun_t read,
                                 qv_vfs_native_write_fun_t write, qv_vfs_native_ioctl_fun_t ioctl) {
    self->flags |= BDEV_NATIVE | BDEV_HAVE_IOCTL;
    self->readblocks[0] = qv_const_none;
    self->readblocks[1] = (qv_obj_t)native_self;
    self->readblocks[2] = (qv_obj_t)read;
    // For a native device slot 0 is just a marker: None means writable, null makes every write
    // answer -QV_EROFS.
    self->writeblocks[0] = write != nullptr ? qv_const_none : QV_OBJ_NULL;
    self->writeblocks[1] = (qv_obj_t)native_self;
    self->writeblocks[2] = (qv_obj_t)write;
    self->u.ioctl[0] = qv_const_none;
    self->u.ioctl[1] = (qv_obj_t)native_self;
    self->u.ioctl[2] = (qv_obj_t)ioctl;
}

// What a Python readblocks/writeblocks answered, as 0 or a negative errno.
static int python_result(qv_obj_t ret) {
    if (ret == qv_const_none || ret == qv_const_true) {
        return 0;
    }
    // False must be caught before the integer conversion, since as 0 it would count as success.
    if (ret == qv_const_false) {
        return -QV_EIO;
    }
    qv_int_t value = qv_obj_get_int(ret);
    // Zero and negative numbers pass through, while a positive answer is an error: -5 stays -5,
    // but 5 becomes -22.
    return value <= 0 ? (int)value : -QV_EINVAL_BLOCKDEV;
}

// Folds a positive device status into -QV_EIO, so 3 becomes -5 while -30 is kept.
static int native_result(int ret) {
    return ret <= 0 ? ret : -QV_EIO;
}

// Calls a Python transfer method with (block_num, a bytearray over buf).
static int python_transfer(qv_vfs_blockdev_t *self, qv_obj_t *method, size_t block_num, size_t num_blocks,
                           uint8_t *buf) {
    // The view lives only for the call; the device must not keep it.
    qv_obj_t view = qv_obj_new_bytearray_by_ref(num_blocks * self->block_size, buf);
    // The bound pair is copied to a local array so that the arguments never touch the stored
    // slots.
    qv_obj_t call[4] = {method[0], method[1], qv_obj_new_int_from_uint(block_num), view};
    return python_result(qv_call_method_n_kw(2, 0, call));
}

int qv_vfs_blockdev_read(qv_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (self->flags & BDEV_NATIVE) {
        qv_vfs_native_read_fun_t fun = (qv_vfs_native_read_fun_t)self->readblocks[2];
        return native_result(fun((void *)self->readblocks[1], buf, (uint32_t)block_num, (uint32_t)num_blocks));
    }
    return python_transfer(self, self->readblocks, block_num, num_blocks, buf);
}

int qv_vfs_blockdev_write(qv_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    // Tested before the native flag because both kinds mark a missing write function this way.
    if (self->writeblocks[0] == QV_OBJ_NULL) {
        return -QV_EROFS;
    }
    if (self->flags & BDEV_NATIVE) {
        qv_vfs_native_write_fun_t fun = (qv_vfs_native_write_fun_t)self->writeblocks[2];
        return native_result(fun((void *)self->writeblocks[1], buf, (uint32_t)block_num, (uint32_t)num_blocks));
    }
    return python_transfer(self, self->writeblocks, block_num, num_blocks, (uint8_t *)buf);
}

qv_obj_t qv_vfs_blockdev_ioctl(qv_vfs_blockdev_t *self, uintptr_t op, uintptr_t arg) {
    if (self->flags & BDEV_HAVE_IOCTL) {
        if (self->flags & BDEV_NATIVE) {
            qv_vfs_native_ioctl_fun_t fun = (qv_vfs_native_ioctl_fun_t)self->u.ioctl[2];
            uint32_t out = 0;
            if (fun((void *)self->u.ioctl[1], (uint32_t)op, (uint32_t)arg, &out)) {
                // The value is read as signed 32-bit, so 0xFFFFFFFF comes back as -1. An operation
                // the function does not handle gives None instead, distinct from a real 0.
                return qv_obj_new_int((qv_int_t)(int32_t)out);
            }
            return qv_const_none;
        }
        qv_obj_t call[4] = {self->u.ioctl[0], self->u.ioctl[1], qv_obj_new_int_from_uint(op),
                            qv_obj_new_int_from_uint(arg)};
        return qv_call_method_n_kw(2, 0, call);
    }
    switch (op) {
        case BDEV_OP_SYNC:
            if (self->u.old.sync[0] != QV_OBJ_NULL) {
                qv_call_method_n_kw(0, 0, self->u.old.sync);
            }
            return qv_const_none;
        case BDEV_OP_BLOCK_COUNT:
            return qv_call_method_n_kw(0, 0, self->u.old.count);
        // The older protocol has no equivalent for the remaining operations, such as the block
        // size query, so callers must cope with None.
        default:
            return qv_const_none;
    }
}
