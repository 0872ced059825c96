// The mass-storage class's host link: a disk registered with the disk-access
// layer, exported through FUSE as disk.img and part1.img, read and written
// with real tools (mtools, fsck.fat) and plain file calls.
#include <sim/usb_host.h>
#include <zephyr/board_usb.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "fat_tools.h"

namespace {

using fattest::quote;
using fattest::run;

// Backs a 2 MiB disk with a vector in host memory and checks that the image files on the host side
// agree with it byte for byte. A global environment fills the vector, keeps a copy, registers the
// disk and enables the USB device before the first test; the fixture then puts the copy back and
// clears the injected faults ahead of each test that runs. Tests work through system calls or
// command-line tools and compare with the vector, or change the disk's status or bad sector and
// look at the resulting errno. The device stays enabled between tests, so the callbacks and tests
// take the lock around the vector.
constexpr uint32_t SECTOR = 512;
constexpr uint32_t DISK_SECTORS = 4096; // 2 MiB: the table and one partition

// A disk in host memory whose answers the tests can change.
struct RamDisk {
    std::mutex lock;
    std::vector<uint8_t> bytes;
    std::atomic<int> status{DISK_STATUS_OK};
    std::atomic<int> syncs{0};
    std::atomic<uint32_t> bad_sector{UINT32_MAX}; // reads of it fail
};
RamDisk ram;
std::vector<uint8_t> pristine; // the disk as made, which every test starts from

// Subtracting avoids the wrap that start + count could have: 4095 plus 0xFFFFFFFF would come to
// 4094 and pass, while here the count is compared with 1. The check on start must come first, or
// the subtraction itself would wrap.
bool in_range(uint32_t start, uint32_t count) {
    return start <= DISK_SECTORS && count <= DISK_SECTORS - start;
}

int ram_status(disk_info *) {
    return ram.status;
}

int ram_read(disk_info *, uint8_t *buf, uint32_t start, uint32_t count) {
    // One unsigned comparison tests both ends of the range. With bad sector 7, a read of 4 from
    // sector 6 gives 1 < 4 and fails; a read from sector 8 wraps to a huge value and passes. The
    // idle value UINT32_MAX can't match, because in_range has already limited start and count to
    // 4096.
    if (!in_range(start, count) || (ram.bad_sector - start < count)) {
        return -5;
    }
    std::lock_guard<std::mutex> held(ram.lock);
    memcpy(buf, &ram.bytes[size_t(start) * SECTOR], size_t(count) * SECTOR);
    return 0;
}

// Looks at neither status nor bad_sector, so a write refused for protection has to be stopped
// before it gets here.
int ram_write(disk_info *, const uint8_t *buf, uint32_t start, uint32_t count) {
    if (!in_range(start, count)) {
        return -5;
    }
    std::lock_guard<std::mutex> held(ram.lock);
    memcpy(&ram.bytes[size_t(start) * SECTOR], buf, size_t(count) * SECTOR);
    return 0;
}

int ram_ioctl(disk_info *, uint8_t cmd, void *buf) {
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buf) = DISK_SECTORS;
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buf) = SECTOR;
        return 0;
    case DISK_IOCTL_CTRL_SYNC:
        // Writes are already in the vector, so a sync has nothing to flush; the count lets tests
        // see that the request reached the disk.
        ram.syncs++;
        return 0;
    default:
        return -134;
    }
}

const disk_operations ram_operations = {nullptr, ram_status, ram_read, ram_write, ram_ioctl};
disk_info ram_disk = {"RAMDISK", &ram_operations, nullptr};
// The disk name must stay equal to the one in ram_disk, as it ties this LUN to the registered
// disk.
USBD_DEFINE_MSC_LUN(ram, "RAMDISK", "Zephyr", "FlashDisk", "0.00");

USBD_DEVICE_DEFINE(test_usbd, &usbd_sim_controller, 0x1209, 0x000C);
USBD_CONFIGURATION_DEFINE(test_config, 0, 100);

std::string mount_dir;
// Set once after the device is enabled; when false, the fixture skips its tests instead of failing
// them.
bool exported;

std::string disk_img() {
    return mount_dir + "/disk.img";
}
std::string part_img() {
    return mount_dir + "/part1.img";
}

// A file that can't be opened gives an empty vector, and a read error ends the loop just as the
// end of the file does, so a short result is the only sign of failure.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return out;
    }
    uint8_t buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        out.insert(out.end(), buf, buf + n);
    }
    close(fd);
    return out;
}

// A disk with a partition table whose one entry holds a FAT volume that
// mkfs.fat made.
void make_disk(const std::string &dir) {
    std::string volume = dir + "-volume.img";
    // mkfs.fat counts in 1024-byte blocks: (4096 - 1) / 2 is 2047 blocks, or 4094 sectors, which
    // fits the partition's 4095 and leaves its last sector zero.
    fattest::CommandResult made =
        run("/usr/sbin/mkfs.fat -C -n TESTDISK " + quote(volume) + " " + std::to_string((DISK_SECTORS - 1) / 2));
    ASSERT_EQ(made.status, 0) << made.out;
    std::vector<uint8_t> contents = read_file(volume);
    unlink(volume.c_str());
    ram.bytes.assign(size_t(DISK_SECTORS) * SECTOR, 0);
    uint8_t *entry = &ram.bytes[0x1BE];
    entry[4] = 0x06;
    uint32_t first = 1, count = DISK_SECTORS - 1;
    // The entry's 32-bit fields are not aligned to 4 bytes within the sector, hence memcpy rather
    // than a store through a pointer.
    memcpy(entry + 8, &first, 4);
    memcpy(entry + 12, &count, 4);
    ram.bytes[510] = 0x55;
    ram.bytes[511] = 0xAA;
    memcpy(&ram.bytes[SECTOR], contents.data(), std::min(contents.size(), ram.bytes.size() - SECTOR));
    pristine = ram.bytes;
}

class Exported : public ::testing::Environment {
public:
    // The order matters: the disk must have its contents and be registered, and the mount path
    // must be set, before usbd_enable exports it.
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char dir[] = "/tmp/tw-msc-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mount_dir = std::string(dir) + "/mnt";
        make_disk(dir);
        ASSERT_EQ(disk_access_register(&ram_disk), 0);
        sim_usb_set_drive_mount(mount_dir.c_str());
        ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &test_config), 0);
        ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
        ASSERT_EQ(usbd_init(&test_usbd), 0);
        ASSERT_EQ(usbd_enable(&test_usbd), 0); // attaching exports the disk
        struct stat st;
        exported = stat(disk_img().c_str(), &st) == 0;
    }
    void TearDown() override {
        // Disabling comes first because a directory still in use as a mount point can't be
        // removed.
        usbd_disable(&test_usbd);
        // Drops the 4 characters of "/mnt" to get back the directory mkdtemp made, which can go
        // only after the one inside it.
        std::string dir = mount_dir.substr(0, mount_dir.size() - 4);
        rmdir(mount_dir.c_str());
        rmdir(dir.c_str());
    }
};
// The initializer registers the environment before main runs; googletest owns the object from then
// on.
const auto *environment = ::testing::AddGlobalTestEnvironment(new Exported);

class MscExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!exported) {
            GTEST_SKIP() << "FUSE is not available here";
        }
        // The sync count is not reset here, so tests compare it with a value they took earlier.
        ram.status = DISK_STATUS_OK;
        ram.bad_sector = UINT32_MAX;
        std::lock_guard<std::mutex> held(ram.lock);
        ram.bytes = pristine;
    }
};

std::vector<uint8_t> ram_bytes(size_t from, size_t count) {
    std::lock_guard<std::mutex> held(ram.lock);
    return std::vector<uint8_t>(ram.bytes.begin() + from, ram.bytes.begin() + from + count);
}

TEST_F(MscExport, TheWholeDiskAndItsPartitionReadAsTheDiskHoldsThem) {
    std::vector<uint8_t> disk = read_file(disk_img());
    std::vector<uint8_t> part = read_file(part_img());
    EXPECT_TRUE(disk == ram_bytes(0, size_t(DISK_SECTORS) * SECTOR));
    EXPECT_TRUE(part == ram_bytes(SECTOR, size_t(DISK_SECTORS - 1) * SECTOR));
    struct stat st;
    ASSERT_EQ(stat(disk_img().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | 0644);
    EXPECT_EQ(st.st_size, off_t(DISK_SECTORS) * SECTOR);
}

TEST_F(MscExport, MtoolsWriteThroughOneViewAndReadThroughTheOtherAndFsckIsClean) {
    int syncs = ram.syncs;
    std::string file = mount_dir + "-hello.txt";
    FILE *f = fopen(file.c_str(), "w");
    fputs("hello from the host\n", f);
    fclose(f);
    fattest::CommandResult copied = run("mcopy -o -i " + quote(part_img()) + " " + quote(file) + " ::HELLO.TXT");
    unlink(file.c_str());
    ASSERT_EQ(copied.status, 0) << copied.out;
    EXPECT_GT(ram.syncs, syncs); // closing a written image syncs the disk
    // The @@512 suffix makes mtools start at byte 512 of the whole disk, where the partition
    // begins.
    fattest::CommandResult typed = run("mtype -i " + quote(disk_img() + "@@512") + " ::HELLO.TXT");
    EXPECT_EQ(typed.out, "hello from the host\n");
    fattest::CommandResult checked = run("/usr/sbin/fsck.fat -n " + quote(part_img()));
    EXPECT_EQ(checked.status, 0) << checked.out;
}

TEST_F(MscExport, PartialSectorWritesChangeOnlyTheirBytes) {
    std::vector<uint8_t> before = ram_bytes(0, 4 * SECTOR);
    int fd = open(disk_img().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const char text[] = "across two sectors";
    // The 19 bytes, terminator included, start at 1019: 5 end sector 1 and 14 begin sector 2, so
    // both sectors must keep their other bytes.
    ASSERT_EQ(pwrite(fd, text, sizeof text, 2 * SECTOR - 5), ssize_t(sizeof text));
    // Taken after the write and before close, so that the difference of one belongs to fsync
    // alone.
    int syncs = ram.syncs;
    EXPECT_EQ(fsync(fd), 0);
    EXPECT_EQ(ram.syncs, syncs + 1);
    close(fd);
    std::vector<uint8_t> expected = before;
    memcpy(&expected[2 * SECTOR - 5], text, sizeof text);
    EXPECT_TRUE(ram_bytes(0, 4 * SECTOR) == expected);
    char back[sizeof text];
    fd = open(part_img().c_str(), O_RDONLY);
    // Offset 507 in the partition is byte 1019 of the disk, so this reads the same text through
    // the other view.
    EXPECT_EQ(pread(fd, back, sizeof back, SECTOR - 5), ssize_t(sizeof back));
    close(fd);
    EXPECT_EQ(memcmp(back, text, sizeof text), 0);
}

TEST_F(MscExport, AWriteProtectedDiskShowsReadOnlyAndRefusesWrites) {
    ram.status = DISK_STATUS_WR_PROTECT;
    struct stat st;
    ASSERT_EQ(stat(disk_img().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | 0444);
    errno = 0;
    EXPECT_LT(open(disk_img().c_str(), O_RDWR), 0);
    EXPECT_EQ(errno, EROFS);
    int fd = open(part_img().c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    fattest::CommandResult listed = run("mdir -i " + quote(part_img()) + " ::");
    EXPECT_EQ(listed.status, 0) << listed.out;
    // Protection that begins while the host has the file open refuses its
    // next write.
    ram.status = DISK_STATUS_OK;
    fd = open(disk_img().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ram.status = DISK_STATUS_WR_PROTECT;
    char sector[SECTOR] = {};
    errno = 0;
    EXPECT_LT(pwrite(fd, sector, sizeof sector, 8 * SECTOR), 0);
    EXPECT_EQ(errno, EROFS);
    close(fd);
}

TEST_F(MscExport, DiskFailuresAndImpossibleRequestsGiveErrors) {
    ram.bad_sector = 7;
    int fd = open(disk_img().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[4 * SECTOR];
    errno = 0;
    // Covers sectors 6 to 9; the whole call must fail, not return the good sector before the bad
    // one.
    EXPECT_LT(pread(fd, buf, sizeof buf, 6 * SECTOR), 0);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    // At the exact end of the disk a write has no space, while a read just below reports end of
    // file.
    EXPECT_LT(pwrite(fd, buf, 10, off_t(DISK_SECTORS) * SECTOR), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(pread(fd, buf, sizeof buf, off_t(DISK_SECTORS) * SECTOR), 0); // the end
    errno = 0;
    EXPECT_NE(ftruncate(fd, 1024), 0);
    EXPECT_EQ(errno, EPERM);
    close(fd);
    ram.status = DISK_STATUS_NOMEDIA;
    errno = 0;
    // Without a medium even a read-only open fails, unlike under write protection.
    EXPECT_LT(open(disk_img().c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, ENOMEDIUM);
}

} // namespace
