// The disk-access driver through which the USB mass-storage class reaches
// the internal drive: the disk "TARNWICKY".
#pragma once

#include <zephyr/storage/disk_access.h>

extern struct disk_info usb_tarnwicky_disk;
