// The disk-access driver that the USB mass-storage class reads and writes
// the internal drive through: claiming, bounds, write protection for the
// host, the FAT library's window kept current by host writes of any sector
// of a request, and which host writes make a sync reload the program.
//
// Each case is a boot of its own (a child process, as every reset of the
// simulated board is) over a freshly formatted flash image; the child
// reports what it saw as text lines for the parent to judge.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sim/flash.h>
#include <sim/board.h>

#include <functional>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "fat_tools.h"
#include "ports/zephyr/supervisor/usb_disk.h"
#include "py/builtin.h"
#include "py/mpstate.h"
#include "py/objexcept.h"
#include "supervisor/filesystem.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/reload.h"

const qv_obj_dict_t qv_port_builtin_module_map = {{&qv_type_dict}, {1, 1, 1, 0, 0, nullptr}};

namespace {

constexpr flash_sim_geometry GEOMETRY = {4096, 256, 0, 0, 0xFF, 1};
constexpr uint32_t SECTOR = 512;

std::string report;

void note(const std::string &line) {
    report += line + "\n";
}

disk_info *disk() {
    return &usb_tarnwicky_disk;
}

int disk_status() {
    return disk()->ops->status(disk());
}

int disk_read(uint32_t start, uint32_t count, std::vector<uint8_t> &out) {
    out.assign(size_t(count) * SECTOR, 0);
    return disk()->ops->read(disk(), out.data(), start, count);
}

int disk_write(uint32_t start, const std::vector<uint8_t> &data) {
    return disk()->ops->write(disk(), data.data(), start, uint32_t(data.size() / SECTOR));
}

int disk_sync() {
    return disk()->ops->ioctl(disk(), DISK_IOCTL_CTRL_SYNC, nullptr);
}

uint32_t disk_sectors() {
    uint32_t count = 0;
    disk()->ops->ioctl(disk(), DISK_IOCTL_GET_SECTOR_COUNT, &count);
    return count;
}

std::function<void(fs_user_mount_t *)> scenario;

int firmware(void *) {
    if (!filesystem_init(true, false)) {
        note("no drive");
        return 0;
    }
    // The board's start-up permissions: the host may write, Python may not.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    autoreload_enable();
    // The interpreter's preallocated exception that a reload makes pending.
    qv_obj_exception_initialize0(&QV_STATE_VM(qv_reload_exception), &qv_type_ReloadException);
    scenario(filesystem_tarnwicky());
    return 0;
}

// Boots over a blank image, runs the scenario and returns its report.
std::string boot(std::function<void(fs_user_mount_t *)> steps) {
    std::string image = fattest::temp_path("usb-disk.img");
    std::string out = fattest::temp_path("usb-disk-report.txt");
    unlink(image.c_str());
    unlink(out.c_str());
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        sim_log_to_file((out + ".log").c_str());
        if (sim_sram_map(0) == 0 && flash_sim_open(&flash_sim_qspi, image.c_str(), &GEOMETRY) == 0) {
            port_heap_init();
            scenario = steps;
            sim_main_thread_run(firmware, nullptr, 0);
        }
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        _exit(write(fd, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    return fattest::read_host_file(out);
}

std::string yes(bool b) {
    return b ? "yes" : "no";
}

TEST(UsbDisk, TheHostClaimsTheDriveOnceAndReadsOnlyWithinIt) {
    std::string seen = boot([](fs_user_mount_t *vfs) {
        uint32_t size = 0;
        disk()->ops->ioctl(disk(), DISK_IOCTL_GET_SECTOR_SIZE, &size);
        note("sector size " + std::to_string(size));
        note("init " + std::to_string(disk()->ops->init(disk())));
        note("status " + std::to_string(disk_status()));
        note("claimed " + yes(vfs->blockdev.flags & BDEV_USB_LOCKED));
        note("status again " + std::to_string(disk_status()));
        uint32_t last = disk_sectors() - 1;
        std::vector<uint8_t> buf;
        note("read last " + std::to_string(disk_read(last, 1, buf)));
        note("read past the end " + std::to_string(disk_read(last + 1, 1, buf)));
        note("read running past the end " + std::to_string(disk_read(last, 2, buf)));
        note("write running past the end " + std::to_string(disk_write(last, std::vector<uint8_t>(2 * SECTOR))));
        note("unknown ioctl " + std::to_string(disk()->ops->ioctl(disk(), 4, nullptr)));
        // Python takes the drive (storage.remount): the host is refused.
        filesystem_set_internal_writable_by_usb(false);
        note("status after remount " + std::to_string(disk_status()));
    });
    EXPECT_EQ(seen, "sector size 512\n"
                    "init 0\n"
                    "status 0\n"
                    "claimed yes\n"
                    "status again 0\n"
                    "read last 0\n"
                    "read past the end -5\n"
                    "read running past the end -5\n"
                    "write running past the end -5\n"
                    "unknown ioctl -134\n"
                    "status after remount 4\n");
}

TEST(UsbDisk, AClaimSomeoneElseHoldsMakesTheDiskWriteProtected) {
    std::string seen = boot([](fs_user_mount_t *vfs) {
        blockdev_lock(vfs);
        note("status " + std::to_string(disk_status()));
    });
    EXPECT_EQ(seen, "status 4\n");
}

// A request of several sectors keeps the window current whichever of them
// the window holds.
TEST(UsbDisk, EverySectorOfAWriteIsCopiedIntoTheFatLibrarysWindow) {
    std::string seen = boot([](fs_user_mount_t *vfs) {
        DWORD free_clusters;
        f_getfree(&vfs->fatfs, &free_clusters); // leaves a FAT sector in the window
        LBA_t window = vfs->fatfs.winsect;
        note("window in the FAT " + yes(window >= vfs->fatfs.fatbase && window + 1 < vfs->fatfs.database));
        std::vector<uint8_t> sectors;
        disk_read(window - 1, 3, sectors);
        for (size_t i = 0; i < sectors.size(); i += SECTOR) {
            sectors[i + 100] ^= 0x5A; // a change the host makes in each sector
        }
        note("write " + std::to_string(disk_write(window - 1, sectors)));
        note("window holds the host's sector " +
             yes(memcmp(vfs->fatfs.win, &sectors[SECTOR], SECTOR) == 0));
    });
    EXPECT_EQ(seen, "window in the FAT yes\nwrite 0\nwindow holds the host's sector yes\n");
}

TEST(UsbDisk, OnlyASyncAfterADataAreaWriteReloads) {
    std::string seen = boot([](fs_user_mount_t *vfs) {
        LBA_t data = vfs->fatfs.database;
        std::vector<uint8_t> sectors;
        note("sync alone " + std::to_string(disk_sync()) + " reloads " + yes(autoreload_pending()));
        disk_read(data - 3, 2, sectors);
        disk_write(data - 3, sectors);
        disk_sync();
        note("FAT and root directory only: reloads " + yes(autoreload_pending()));
        // A request that starts before the data area and ends inside it.
        disk_read(data - 1, 2, sectors);
        disk_write(data - 1, sectors);
        autoreload_trigger(); // suspended until the host syncs
        note("before the sync " + yes(autoreload_pending()));
        disk_sync();
        note("after the sync " + yes(autoreload_pending()));
        autoreload_reset();
        disk_sync();
        note("a second sync " + yes(autoreload_pending()));
    });
    EXPECT_EQ(seen, "sync alone 0 reloads no\n"
                    "FAT and root directory only: reloads no\n"
                    "before the sync no\n"
                    "after the sync yes\n"
                    "a second sync no\n");
}

// Errors below the driver reach the host instead of being acknowledged.
TEST(UsbDisk, FlashFailuresAreReportedToTheHost) {
    std::string seen = boot([](fs_user_mount_t *vfs) {
        std::vector<uint8_t> sector;
        uint32_t target = vfs->fatfs.database + 40;
        flash_sim_fail_op(&flash_sim_qspi, flash_sim_op::read, 0, -5);
        note("read " + std::to_string(disk_read(target, 1, sector)));
        disk_read(target, 1, sector);
        sector[0] ^= 1;
        flash_sim_cut_power_after(&flash_sim_qspi, 0);
        int wrote = disk_write(target, sector);
        int synced = disk_sync();
        note("write or sync fails " + yes(wrote == -5 || synced == -5));
    });
    EXPECT_EQ(seen, "read -5\nwrite or sync fails yes\n");
}

} // namespace
