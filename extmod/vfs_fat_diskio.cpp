// The FAT library's disk glue: its sector requests on a volume become block
// device calls (extmod/vfs.h). The drive argument is the volume record.
#include "diskio.h"

#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

#define QV_EROFS_DISKIO (30)

static qv_vfs_blockdev_t *blockdev_of(void *drv) {
    return &((fs_user_mount_t *)drv)->blockdev;
}

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    return qv_vfs_blockdev_read(blockdev_of(drv), sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    int res = qv_vfs_blockdev_write(blockdev_of(drv), sector, count, buff);
    return res == 0 ? RES_OK : res == -QV_EROFS_DISKIO ? RES_WRPRT : RES_ERROR;
}

// Python may not write, or the device cannot: the volume reports itself
// write-protected.
static DSTATUS protection(void *drv) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    bool writable = filesystem_is_writable_by_python(vfs) && vfs->blockdev.writeblocks[0] != QV_OBJ_NULL;
    return writable ? 0 : STA_PROTECT;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    qv_vfs_blockdev_t *bdev = blockdev_of(drv);
    switch (cmd) {
        case CTRL_SYNC: {
            // A device may answer a negative error number for a failed sync.
            qv_obj_t ret = qv_vfs_blockdev_ioctl(bdev, BDEV_OP_SYNC, 0);
            return qv_obj_is_small_int(ret) && QV_OBJ_SMALL_INT_VALUE(ret) < 0 ? RES_ERROR : RES_OK;
        }
        case GET_SECTOR_COUNT: {
            qv_obj_t ret = qv_vfs_blockdev_ioctl(bdev, BDEV_OP_BLOCK_COUNT, 0);
            *(LBA_t *)buff = (LBA_t)qv_obj_get_int(ret);
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            qv_obj_t ret = qv_vfs_blockdev_ioctl(bdev, BDEV_OP_BLOCK_SIZE, 0);
            WORD size = ret == qv_const_none ? (WORD)FF_SECTOR_SIZE : (WORD)qv_obj_get_int(ret);
            *(WORD *)buff = size;
            bdev->block_size = size;
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *(DWORD *)buff = 1;
            return RES_OK;
        case IOCTL_INIT: {
            qv_obj_t ret = qv_vfs_blockdev_ioctl(bdev, BDEV_OP_INIT, 0);
            bool ok = ret == qv_const_none || ret == QV_OBJ_NULL || ret == QV_OBJ_NEW_SMALL_INT(0);
            *(DSTATUS *)buff = ok ? protection(drv) : STA_NOINIT;
            return RES_OK;
        }
        case IOCTL_STATUS:
            *(DSTATUS *)buff = protection(drv);
            return RES_OK;
        default:
            return RES_PARERR;
    }
}
