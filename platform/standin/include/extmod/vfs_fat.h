// TEMPORARY until the drive lands.
#pragma once
#include "ff.h"
#include "py/obj.h"
struct fs_user_mount_t {
    qv_obj_base_t base;
    FATFS fatfs;
};
