// The USB mass-storage class's logical units. Each names the disk-access
// disk it serves (<zephyr/storage/disk_access.h>) and the identity it gives
// in answer to the host's SCSI INQUIRY (vendor up to 8 characters, product
// up to 16, revision up to 4). The class ("msc_0") serves the first unit.
#pragma once

struct usbd_msc_lun {
    const char *disk;
    const char *vendor;
    const char *product;
    const char *revision;
};

// The units are gathered from a section of their own, as the stack finds
// them at start-up without a call.
#define USBD_DEFINE_MSC_LUN(id, disk_name, t10_vendor, t10_product, t10_revision)               \
    __attribute__((section("usbd_msc_lun"), used)) const struct usbd_msc_lun usbd_msc_lun_##id = { \
        (disk_name), (t10_vendor), (t10_product), (t10_revision)}
