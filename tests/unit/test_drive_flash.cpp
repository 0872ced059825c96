// The internal flash block device under the drive: the synthetic boot record,
// the page cache and how many erases it costs, scratch mode without RAM for
// the cache, and failed flash operations. One chip in host memory for the
// whole program (the flash layer finds its flash once per boot); each test
// starts from an erased chip and a released cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sim/flash.h>
#include <sim/board.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/sys/errno.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t PAGES = 32;
constexpr uint32_t BLOCKS_PER_PAGE = PAGE / 512;
// All pages but the journal and the two staging pages.
constexpr uint32_t N = (PAGES - 3) * BLOCKS_PER_PAGE;
constexpr flash_sim_geometry GEOMETRY = {PAGE, PAGES, 0, 0, 0xFF, 1};

fs_user_mount_t volume;

std::vector<uint8_t> block_of(uint32_t seed, size_t blocks = 1) {
    std::vector<uint8_t> data(512 * blocks);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = (uint8_t)(seed * 31 + i * 7 + (i >> 9));
    }
    return data;
}

class DriveFlash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_log_to_file("/dev/null");
        ASSERT_EQ(sim_sram_map(0), 0);
        port_heap_init();
        port_init(); // the tick timer the flush countdown runs on
        ASSERT_EQ(flash_sim_open(&flash_sim_qspi, nullptr, &GEOMETRY), 0);
        supervisor_flash_init_vfs(&volume);
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), N);
    }
    void SetUp() override {
        supervisor_flash_release_cache();
        flash_sim_restore_power(&flash_sim_qspi);
        for (flash_sim_op op : {flash_sim_op::read, flash_sim_op::program, flash_sim_op::erase}) {
            flash_sim_fail_op(&flash_sim_qspi, op, -1, 0);
        }
        ASSERT_EQ(flash_erase(&flash_sim_qspi, 0, PAGE * PAGES), 0);
        flash_sim_set_strict(&flash_sim_qspi, true);
        start = flash_sim_get_counters(&flash_sim_qspi);
    }
    // Disk blocks, as the FAT volume and the USB host see them (0 = the
    // boot record).
    int write(uint32_t block, const std::vector<uint8_t> &data) {
        return qv_vfs_blockdev_write(&volume.blockdev, block, data.size() / 512, data.data());
    }
    std::vector<uint8_t> read(uint32_t block, size_t blocks = 1) {
        std::vector<uint8_t> data(512 * blocks);
        EXPECT_EQ(qv_vfs_blockdev_read(&volume.blockdev, block, blocks, data.data()), 0);
        return data;
    }
    // Flash blocks as the chip holds them.
    std::vector<uint8_t> chip(uint32_t flash_block, size_t blocks = 1) {
        std::vector<uint8_t> data(512 * blocks);
        EXPECT_EQ(flash_read(&flash_sim_qspi, flash_block * 512, data.data(), data.size()), 0);
        return data;
    }
    long erases() const { return flash_sim_get_counters(&flash_sim_qspi).erases - start.erases; }
    // Fills whole pages with data, so that later writes there need the
    // cache, and rewrites a block of the last one, so that the scratch page
    // holds data as it does in use.
    void fill_pages(uint32_t first_page, uint32_t count) {
        for (uint32_t page = first_page; page < first_page + count; ++page) {
            ASSERT_EQ(write(1 + page * BLOCKS_PER_PAGE, block_of(page, BLOCKS_PER_PAGE)), 0);
        }
        uint32_t last = 1 + (first_page + count - 1) * BLOCKS_PER_PAGE;
        ASSERT_EQ(write(last, std::vector<uint8_t>(block_of(first_page + count - 1, 1))), 0);
        ASSERT_EQ(supervisor_flash_flush(), 0u);
        supervisor_flash_release_cache();
        start = flash_sim_get_counters(&flash_sim_qspi);
    }

    flash_sim_counters start{};
};

TEST_F(DriveFlash, BootRecordDescribesOnePartitionOverTheFlash) {
    std::vector<uint8_t> mbr = read(0);
    std::vector<uint8_t> want(512, 0);
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0,
                               (uint8_t)N, (uint8_t)(N >> 8), 0, 0};
    memcpy(&want[0x1BE], entry, sizeof entry);
    want[0x1FE] = 0x55;
    want[0x1FF] = 0xAA;
    EXPECT_EQ(mbr, want);
    // The record is followed by flash block 0 when more is read.
    ASSERT_EQ(write(1, block_of(9)), 0);
    std::vector<uint8_t> two = read(0, 2);
    EXPECT_EQ(std::vector<uint8_t>(two.begin(), two.begin() + 512), want);
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + 512, two.end()), block_of(9));
    EXPECT_EQ(qv_vfs_blockdev_ioctl(&volume.blockdev, BDEV_OP_BLOCK_COUNT, 0), QV_OBJ_NEW_SMALL_INT(N + 1));
    EXPECT_EQ(qv_vfs_blockdev_ioctl(&volume.blockdev, BDEV_OP_BLOCK_SIZE, 0), QV_OBJ_NEW_SMALL_INT(512));
    // Writing the record alone changes nothing; a longer write from it fails.
    EXPECT_EQ(write(0, block_of(1)), 0);
    EXPECT_EQ(read(0), want);
    EXPECT_NE(write(0, block_of(1, 2)), 0);
    // The type byte follows the FAT type the volume is mounted as.
    EXPECT_EQ(supervisor_flash_partition_type(FS_FAT12), 0x01);
    EXPECT_EQ(supervisor_flash_partition_type(FS_FAT16), 0x06);
    EXPECT_EQ(supervisor_flash_partition_type(FS_FAT32), 0x0C);
}

TEST_F(DriveFlash, BlocksBeyondTheDriveFail) {
    EXPECT_NE(write(N + 1, block_of(1)), 0);
    std::vector<uint8_t> data(512);
    EXPECT_NE(qv_vfs_blockdev_read(&volume.blockdev, N + 1, 1, data.data()), 0);
    EXPECT_NE(qv_vfs_blockdev_read(&volume.blockdev, N, 2, data.data()), 0);
    // The last block is the drive's; the journal and staging pages are not.
    EXPECT_EQ(write(N, block_of(2)), 0);
    EXPECT_EQ(read(N), block_of(2));
}

TEST_F(DriveFlash, WritesIntoErasedFlashBypassTheCache) {
    for (uint32_t block = 1; block <= 3 * BLOCKS_PER_PAGE; ++block) {
        ASSERT_EQ(write(block, block_of(block)), 0);
        EXPECT_EQ(chip(block - 1), block_of(block));
    }
    EXPECT_FALSE(supervisor_flash_is_dirty());
    EXPECT_EQ(supervisor_flash_flush(), 0u);
    EXPECT_EQ(erases(), 0);
}

TEST_F(DriveFlash, WritesToOnePageCollectAndCostOneRewrite) {
    fill_pages(2, 2);
    uint32_t page2 = 1 + 2 * BLOCKS_PER_PAGE;
    ASSERT_EQ(write(page2 + 1, block_of(100)), 0);
    ASSERT_EQ(write(page2 + 5, block_of(101)), 0);
    EXPECT_TRUE(supervisor_flash_is_dirty());
    // Reads see the cache; the chip still has the old data.
    EXPECT_EQ(read(page2 + 5), block_of(101));
    EXPECT_NE(chip(page2), block_of(100));
    EXPECT_EQ(erases(), 0);
    ASSERT_EQ(supervisor_flash_flush(), 0u);
    EXPECT_FALSE(supervisor_flash_is_dirty());
    // The page and its staging copy in the scratch page.
    EXPECT_EQ(erases(), 2);
    EXPECT_EQ(chip(page2), block_of(100));
    EXPECT_EQ(chip(page2 + 4), block_of(101));
    std::vector<uint8_t> rest = block_of(2, BLOCKS_PER_PAGE);
    EXPECT_EQ(chip(page2 - 1), std::vector<uint8_t>(rest.begin(), rest.begin() + 512));
    // Nothing dirty: nothing is erased.
    ASSERT_EQ(supervisor_flash_flush(), 0u);
    EXPECT_EQ(erases(), 2);
    // A write to another page stages the current one, and both are
    // committed together: still two erases per page.
    ASSERT_EQ(write(page2 + 2, block_of(102)), 0);
    ASSERT_EQ(write(page2 + BLOCKS_PER_PAGE, block_of(103)), 0);
    EXPECT_EQ(read(page2 + 2), block_of(102));
    EXPECT_NE(chip(page2 + 1), block_of(102));
    EXPECT_TRUE(supervisor_flash_is_dirty());
    supervisor_flash_release_cache();
    // Each page and its staging page (erased only when it holds data).
    EXPECT_GE(erases(), 4);
    EXPECT_LE(erases(), 6);
    EXPECT_EQ(chip(page2 + 1), block_of(102));
    EXPECT_EQ(chip(page2 + BLOCKS_PER_PAGE - 1), block_of(103));
}

// With no outer-heap memory for the cache the scratch page holds the page's
// new rows; a row written twice before a flush is never programmed twice
// (the chip is strict), and what is read is what was written last.
TEST_F(DriveFlash, ScratchModeWithoutRamForTheCache) {
    fill_pages(4, 1);
    std::vector<void *> taken;
    for (size_t size = 1 << 16; size >= 16; size /= 2) {
        while (void *p = port_malloc(size, false)) taken.push_back(p);
    }
    uint32_t page4 = 1 + 4 * BLOCKS_PER_PAGE;
    ASSERT_EQ(write(page4 + 3, block_of(200)), 0);
    ASSERT_EQ(write(page4 + 6, block_of(201)), 0);
    EXPECT_EQ(read(page4 + 3), block_of(200));
    ASSERT_EQ(write(page4 + 3, block_of(202)), 0);
    EXPECT_EQ(read(page4 + 3), block_of(202));
    ASSERT_EQ(supervisor_flash_flush(), 0u);
    for (void *p : taken) port_free(p);
    EXPECT_EQ(chip(page4 + 2), block_of(202));
    EXPECT_EQ(chip(page4 + 5), block_of(201));
    std::vector<uint8_t> old = block_of(4, BLOCKS_PER_PAGE);
    EXPECT_EQ(chip(page4 - 1), std::vector<uint8_t>(old.begin(), old.begin() + 512));
}

// A failed erase stops the flush: the rows stay dirty and readable, and the
// next flush writes them.
TEST_F(DriveFlash, FailedEraseKeepsTheCacheDirty) {
    fill_pages(6, 1);
    uint32_t page6 = 1 + 6 * BLOCKS_PER_PAGE;
    ASSERT_EQ(write(page6, block_of(300)), 0);
    flash_sim_fail_op(&flash_sim_qspi, flash_sim_op::erase, 1, -EIO);
    EXPECT_EQ(supervisor_flash_flush(), 1u);
    EXPECT_TRUE(supervisor_flash_is_dirty());
    EXPECT_EQ(read(page6), block_of(300));
    EXPECT_EQ(supervisor_flash_flush(), 0u);
    EXPECT_FALSE(supervisor_flash_is_dirty());
    EXPECT_EQ(chip(page6 - 1), block_of(300));
    // A failed read fails the call.
    flash_sim_fail_op(&flash_sim_qspi, flash_sim_op::read, 0, -EIO);
    std::vector<uint8_t> data(512);
    EXPECT_NE(qv_vfs_blockdev_read(&volume.blockdev, page6 + BLOCKS_PER_PAGE, 1, data.data()), 0);
}

// The flush timer: about a second after the cache became dirty the main
// thread writes it back, while it waits (background work runs then).
TEST_F(DriveFlash, FlushTimerWritesTheCacheBack) {
    fill_pages(10, 1);
    uint32_t page10 = 1 + 10 * BLOCKS_PER_PAGE;
    ASSERT_EQ(write(page10 + 2, block_of(600)), 0);
    ASSERT_TRUE(supervisor_flash_is_dirty());
    uint64_t started = supervisor_ticks_ms64();
    while (supervisor_flash_is_dirty() && supervisor_ticks_ms64() - started < 5000) {
        qv_hal_delay_ms(20);
    }
    EXPECT_FALSE(supervisor_flash_is_dirty());
    EXPECT_EQ(chip(page10 + 1), block_of(600));
    // Within the countdown of 1000 ms, with room for a loaded host.
    EXPECT_LT(supervisor_ticks_ms64() - started, 3000u);
}

// The figures the drive is judged by: erases per 512-byte block written,
// sequentially over used flash and scattered one block per page, each
// write followed by a flush as a program's write and close would be.
TEST_F(DriveFlash, ErasesPerBlockWritten) {
    fill_pages(8, 8);
    uint32_t first = 1 + 8 * BLOCKS_PER_PAGE;
    for (uint32_t block = 0; block < 8 * BLOCKS_PER_PAGE; ++block) {
        ASSERT_EQ(write(first + block, block_of(block + 400)), 0);
    }
    ASSERT_EQ(supervisor_flash_flush(), 0u);
    double sequential = (double)erases() / (8 * BLOCKS_PER_PAGE);
    start = flash_sim_get_counters(&flash_sim_qspi);
    for (uint32_t page = 0; page < 8; ++page) {
        ASSERT_EQ(write(first + page * BLOCKS_PER_PAGE + 3, block_of(page + 500)), 0);
        ASSERT_EQ(supervisor_flash_flush(), 0u);
    }
    double scattered = (double)erases() / 8;
    RecordProperty("erases_per_block_sequential", std::to_string(sequential));
    RecordProperty("erases_per_block_scattered", std::to_string(scattered));
    printf("erases per block written: sequential %.3f, scattered %.3f\n", sequential, scattered);
    EXPECT_LE(sequential, 2.0 / BLOCKS_PER_PAGE);
    EXPECT_EQ(scattered, 2.0);
}

} // namespace
