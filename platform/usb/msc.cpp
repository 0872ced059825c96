// The mass-storage class: its interface descriptor, its logical unit and
// the SCSI commands the host link sends it, mapped onto the disk-access
// layer as the class does on the board.
#include "msc.h"
#include "usbd_internal.h"

#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>

#include <stdio.h>
#include <string.h>

// Turns the host link's requests into disk-access calls on the first logical unit, which is looked
// up in its linker section on each call. Attaching initialises the disk and then starts the
// export; from there the msc_ functions carry status, capacity, reads, writes and syncs, and
// reduce the disk's error numbers to an msc_result.
extern const usbd_msc_lun __start_usbd_msc_lun[] __attribute__((weak));
extern const usbd_msc_lun __stop_usbd_msc_lun[] __attribute__((weak));

namespace {

const usbd_msc_lun *first_unit() {
    const usbd_msc_lun *start = __start_usbd_msc_lun, *stop = __stop_usbd_msc_lun;
    // With no unit defined the section does not exist, so both weak symbols resolve to null and
    // compare equal.
    return start != stop ? start : nullptr;
}

// The 36-byte standard INQUIRY answer: a removable direct-access device with
// the unit's identity, space-padded.
usbd_bytes inquiry_data(const usbd_msc_lun &unit) {
    // The fifth byte counts the bytes after itself: 8 + 8 + 16 + 4 = 36 in all, less 5, gives 31.
    usbd_bytes out = {0x00, 0x80, 0x04, 0x02, 31, 0, 0, 0};
    auto put = [&out](const char *text, size_t width) {
        // Capping at width cuts long text and keeps width - length from wrapping; a 3-letter
        // vendor gets 5 spaces.
        size_t length = strnlen(text, width);
        out.insert(out.end(), text, text + length);
        out.insert(out.end(), width - length, ' ');
    };
    put(unit.vendor, 8);
    put(unit.product, 16);
    put(unit.revision, 4);
    return out;
}

// One interface with a bulk endpoint each way: SCSI transparent command set
// over bulk-only transport.
void describe(const usbd_class_node *self, usbd_speed speed, uint8_t first, usbd_endpoints &endpoints,
              usbd_bytes &out) {
    out.insert(out.end(), {9, 0x04, first, 0, 2, 0x08, 0x06, 0x50, 0});
    usbd_put_endpoint(out, endpoints.out(), 0x02, usbd_bulk_packet_size(speed), 0);
    usbd_put_endpoint(out, endpoints.in(), 0x02, usbd_bulk_packet_size(speed), 0);
}

void attach(const usbd_class_node *self) {
    if (first_unit()) {
        // Comes before the export, whose thread asks for the disk's status and capacity at each
        // lookup.
        disk_access_init(first_unit()->disk);
        msc_export_start();
    }
}

void detach(const usbd_class_node *self) {
    msc_export_stop();
}

msc_result result_of(int error) {
    // Every disk error becomes failed, so write protection has to be detected from the status
    // beforehand, as msc_write does.
    return error == 0 ? msc_result::ok : msc_result::failed;
}

} // namespace

const usbd_class_node usbd_msc_class = {"msc_0", nullptr, 1, describe, attach, detach, 0};

std::string usbd_msc_dump_lines(void) {
    std::string text;
    if (const usbd_msc_lun *unit = first_unit()) {
        text = std::string("inquiry ") + unit->disk;
        char hex[4];
        for (uint8_t byte : inquiry_data(*unit)) {
            snprintf(hex, sizeof hex, " %02x", byte);
            text += hex;
        }
        text += '\n';
    }
    return text;
}

int msc_status(void) {
    return first_unit() ? disk_access_status(first_unit()->disk) : DISK_STATUS_NOMEDIA;
}

bool msc_capacity(uint32_t *sectors, uint32_t *sector_size) {
    const usbd_msc_lun *unit = first_unit();
    // The size is asked only once the count has succeeded, so on false either output may be unset.
    return unit && disk_access_ioctl(unit->disk, DISK_IOCTL_GET_SECTOR_COUNT, sectors) == 0 &&
           disk_access_ioctl(unit->disk, DISK_IOCTL_GET_SECTOR_SIZE, sector_size) == 0;
}

msc_result msc_read(uint32_t lba, uint32_t count, uint8_t *buf) {
    if (!first_unit()) {
        return msc_result::no_medium;
    }
    return result_of(disk_access_read(first_unit()->disk, buf, lba, count));
}

msc_result msc_write(uint32_t lba, uint32_t count, const uint8_t *buf) {
    int status = msc_status();
    // Status is a set of bits, and a missing medium wins over protection: 6 (2 + 4) gives
    // no_medium, 4 alone write_protected. This test also covers having no unit, since msc_status
    // then answers DISK_STATUS_NOMEDIA, so first_unit() is not null below.
    if (status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT)) {
        return msc_result::no_medium;
    }
    if (status & DISK_STATUS_WR_PROTECT) {
        return msc_result::write_protected;
    }
    return result_of(disk_access_write(first_unit()->disk, buf, lba, count));
}

msc_result msc_sync(void) {
    if (!first_unit()) {
        return msc_result::no_medium;
    }
    return result_of(disk_access_ioctl(first_unit()->disk, DISK_IOCTL_CTRL_SYNC, nullptr));
}
