// The simulated NOR flash and the flash-map calls: NOR rules, page layouts,
// the board's map, persistence in the backing file, power cuts and
// injected failures.
#include <sim/flash.h>

#include <zephyr/storage/flash_map.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Board error numbers (the same as the host's for these).
constexpr int B_EIO = 5, B_EINVAL = 22, B_ENOMEM = 12, B_ENOENT = 2;

// One simulated chip is shared by these tests, so a test that opens it closes it again; the first
// readiness check relies on finding it closed.
const device *const qspi = &flash_sim_qspi;

// In a directory of this program's own, removed when it exits.
std::string temp_file(const char *name) {
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/tw-flash-XXXXXX";
        dir = mkdtemp(tmpl);
        // Registered after dir was constructed, so at exit it runs before dir is destroyed and can
        // still read the path.
        atexit([] { std::filesystem::remove_all(dir); });
    }
    // The same name gives the same path for the whole run, which is why tests unlink the file
    // before they expect a new chip.
    return dir + "/" + name;
}

// Reads through a descriptor of its own, so a test can compare the backing file with what the
// flash calls report while the chip is still open.
std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> bytes;
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return bytes;
    bytes.resize((size_t)st.st_size);
    // pread returns -1 on error, hence the signed comparison. EXPECT is used because gtest's
    // ASSERT macros work only in functions that return void.
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
    close(fd);
    return bytes;
}

// Checks the result of the read as well as returning the data, so callers compare only bytes. The
// offset counts from the start of the chip, not of an area.
std::vector<uint8_t> read_back(off_t offset, size_t len, int want = 0) {
    std::vector<uint8_t> out(len);
    EXPECT_EQ(flash_read(qspi, offset, out.data(), len), want);
    return out;
}

// A small chip (16 pages of 256 bytes) unless a test needs the board's.
struct Chip : ::testing::Test {
    std::string path = temp_file("chip.bin");
    // Page size and count, size and count of a second run of pages (none here), erase value and
    // write block size. 16 pages of 256 bytes make 4096 bytes, so valid offsets are 0 to 4095.
    flash_sim_geometry geometry = {256, 16, 0, 0, 0xFF, 1};
    void SetUp() override {
        // The fixture's tests share one path; without this a test would start with the bytes its
        // predecessor programmed.
        unlink(path.c_str());
        ASSERT_EQ(flash_sim_open(qspi, path.c_str(), &geometry), 0);
    }
    // gtest calls this even when an ASSERT ends the test body early, so the shared chip is closed
    // for the next test.
    void TearDown() override { flash_sim_close(qspi); }
    // Leaves the file in place, unlike SetUp, so what is read afterwards must have come from it. A
    // failed ASSERT here returns from this helper, not from the calling test.
    void reopen() {
        flash_sim_close(qspi);
        ASSERT_EQ(flash_sim_open(qspi, path.c_str(), &geometry), 0);
    }
};

TEST(FlashDevices, BoardChipAndReadiness) {
    EXPECT_FALSE(device_is_ready(qspi)) << "not ready before the simulator opens it";
    std::string path = temp_file("board.bin");
    unlink(path.c_str());
    // With no geometry given the chip takes the board's: 2048 pages in 8 MiB, which is 4096 bytes
    // a page.
    ASSERT_EQ(flash_sim_open(qspi, path.c_str(), nullptr), 0);
    EXPECT_TRUE(device_is_ready(qspi));
    EXPECT_EQ(flash_get_page_count(qspi), 2048u);
    EXPECT_EQ(flash_get_parameters(qspi)->erase_value, 0xFF);
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 8u << 20);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), (long)bytes.size()) << "a new chip is erased";
    flash_sim_set_ready(qspi, false);
    EXPECT_FALSE(device_is_ready(qspi));
    // Switched back on before the close, so that the last check sees the effect of closing and not
    // of the line above.
    flash_sim_set_ready(qspi, true);
    flash_sim_close(qspi);
    EXPECT_FALSE(device_is_ready(qspi));

    // The on-chip controller has no flash API; the data flash works at once.
    EXPECT_TRUE(device_is_ready(&flash_sim_controller));
    EXPECT_EQ(flash_sim_controller.api, nullptr);
    EXPECT_TRUE(device_is_ready(&flash_sim_data_flash));
    EXPECT_EQ(flash_get_page_count(&flash_sim_data_flash), 128u);
}

TEST_F(Chip, ProgrammingOnlyClearsBits) {
    struct Case {
        uint8_t before, data, after;
    };
    // The result is the AND of the old and new bytes: 0x5A then 0x0F leaves 0x0A, and 0xFF changes
    // nothing.
    const Case cases[] = {{0xFF, 0x5A, 0x5A}, {0x5A, 0xFF, 0x5A}, {0x5A, 0x0F, 0x0A}, {0x00, 0xFF, 0x00}};
    off_t at = 0;
    for (const Case &c : cases) {
        // Each case has a byte still erased to 0xFF, so this first program stores the starting
        // value exactly.
        ASSERT_EQ(flash_write(qspi, at, &c.before, 1), 0);
        ASSERT_EQ(flash_write(qspi, at, &c.data, 1), 0);
        EXPECT_EQ(read_back(at, 1)[0], c.after) << std::hex << (int)c.before << " then " << (int)c.data;
        at++;
    }
    // Strict mode refuses a program whose result would differ from the data.
    flash_sim_set_strict(qspi, true);
    // 0xF0 AND 0x0F is 0x00, not the 0x0F asked for, so strict mode must refuse the second
    // program.
    uint8_t one = 0xF0, over = 0x0F;
    ASSERT_EQ(flash_write(qspi, 100, &one, 1), 0);
    EXPECT_EQ(flash_write(qspi, 100, &over, 1), -B_EIO);
    EXPECT_EQ(read_back(100, 1)[0], 0xF0) << "a refused program changes nothing";
    // 0xF0 AND 0x30 is 0x30, the same as the data, so strict mode has nothing to object to.
    uint8_t subset = 0x30;
    EXPECT_EQ(flash_write(qspi, 100, &subset, 1), 0) << "clearing more bits needs no erase";
}

TEST(FlashDevices, EraseValueZeroSetsBits) {
    flash_sim_geometry g = {256, 4, 0, 0, 0x00, 1};
    ASSERT_EQ(flash_sim_open(qspi, nullptr, &g), 0);
    EXPECT_EQ(read_back(0, 1)[0], 0x00);
    uint8_t a = 0x0F, b = 0x30;
    flash_write(qspi, 0, &a, 1);
    flash_write(qspi, 0, &b, 1);
    // With an erase value of zero, programs combine by OR: 0x0F and 0x30 give 0x3F, where an AND
    // would leave 0x00.
    EXPECT_EQ(read_back(0, 1)[0], 0x3F);
    flash_sim_close(qspi);
}

TEST_F(Chip, EraseWorksOnWholePages) {
    // Covers pages 1 to 3, offsets 256 to 1023, so that a page on its own can be erased with
    // programmed ones behind it.
    std::vector<uint8_t> zeros(256 * 3, 0);
    ASSERT_EQ(flash_write(qspi, 256, zeros.data(), zeros.size()), 0);
    struct Case {
        off_t offset;
        size_t size;
        int result;
    };
    // Only the first is accepted. The others have a partial length, a start inside a page, no
    // length, and an end at 3840 + 512 = 4352, past the chip's 4096 bytes.
    const Case cases[] = {
        {256, 256, 0},         {512, 100, -B_EINVAL}, {300, 256, -B_EINVAL},
        {0, 0, -B_EINVAL},     {15 * 256, 512, -B_EINVAL},
    };
    for (const Case &c : cases) EXPECT_EQ(flash_erase(qspi, c.offset, c.size), c.result) << c.offset << "+" << c.size;
    EXPECT_EQ(read_back(256, 256), std::vector<uint8_t>(256, 0xFF));
    // Pages 2 and 3 also lie under the refused erases at 512 and 300, so the zeros show that those
    // changed nothing.
    EXPECT_EQ(read_back(512, 512), std::vector<uint8_t>(512, 0x00)) << "its neighbours keep their data";
}

TEST_F(Chip, AccessOutsideTheChipIsRefused) {
    uint8_t b = 0;
    EXPECT_EQ(flash_read(qspi, 4095, &b, 1), 0);
    EXPECT_EQ(flash_read(qspi, 4096, &b, 1), -B_EINVAL);
    EXPECT_EQ(flash_read(qspi, -1, &b, 1), -B_EINVAL);
    // Bytes 4090 to 4096 are one too many: a start inside the chip is not enough, the whole range
    // must fit.
    EXPECT_EQ(flash_write(qspi, 4090, &b, 7), -B_EINVAL);
    EXPECT_EQ(flash_erase(qspi, 4096, 256), -B_EINVAL);
}

TEST(FlashDevices, WriteBlockAlignment) {
    // The last field makes the write block 8 bytes, so offset and length must both be multiples of
    // 8. The two refused writes break one condition each.
    flash_sim_geometry g = {256, 4, 0, 0, 0xFF, 8};
    ASSERT_EQ(flash_sim_open(qspi, nullptr, &g), 0);
    uint8_t data[16] = {};
    EXPECT_EQ(flash_write(qspi, 8, data, 16), 0);
    EXPECT_EQ(flash_write(qspi, 4, data, 8), -B_EINVAL);
    EXPECT_EQ(flash_write(qspi, 8, data, 12), -B_EINVAL);
    EXPECT_EQ(flash_get_parameters(qspi)->write_block_size, 8u);
    flash_sim_close(qspi);
}

TEST(FlashDevices, PageLayouts) {
    // 6 pages of 4 KiB, then 2 of 64 KiB: the shape a driver reports for a
    // chip that is not uniform.
    flash_sim_geometry g = {4096, 6, 65536, 2, 0xFF, 1};
    ASSERT_EQ(flash_sim_open(qspi, nullptr, &g), 0);
    EXPECT_EQ(flash_get_page_count(qspi), 8u);
    struct Case {
        off_t offset;
        off_t start;
        size_t size;
        uint32_t index;
    };
    // The small pages end at 6 * 4096 = 24576, where page 6 starts. Page 7 starts 65536 later at
    // 90112, so the last case, 90113, is one byte into it.
    const Case cases[] = {
        {0, 0, 4096, 0},
        {4095, 0, 4096, 0},
        {5 * 4096 + 7, 5 * 4096, 4096, 5},
        {6 * 4096, 6 * 4096, 65536, 6},
        {6 * 4096 + 65536 + 1, 6 * 4096 + 65536, 65536, 7},
    };
    for (const Case &c : cases) {
        flash_pages_info by_offs, by_idx;
        ASSERT_EQ(flash_get_page_info_by_offs(qspi, c.offset, &by_offs), 0) << c.offset;
        EXPECT_EQ(by_offs.start_offset, c.start);
        EXPECT_EQ(by_offs.size, c.size);
        EXPECT_EQ(by_offs.index, c.index);
        // Looking the page up by its index must describe the same page as looking it up by an
        // offset inside it.
        ASSERT_EQ(flash_get_page_info_by_idx(qspi, c.index, &by_idx), 0);
        EXPECT_EQ(by_idx.start_offset, c.start);
        EXPECT_EQ(by_idx.size, c.size);
    }
    flash_pages_info info;
    // This offset is the size of the chip, one past its last byte, just as index 8 is one past its
    // last page.
    EXPECT_EQ(flash_get_page_info_by_offs(qspi, 6 * 4096 + 2 * 65536, &info), -B_EINVAL);
    EXPECT_EQ(flash_get_page_info_by_idx(qspi, 8, &info), -B_EINVAL);
    EXPECT_EQ(flash_erase(qspi, 5 * 4096, 4096 + 65536), 0) << "an erase may span pages of both sizes";
    // The start is a page boundary, but page 6 holds 64 KiB, so 4096 bytes would be only part of
    // it.
    EXPECT_EQ(flash_erase(qspi, 6 * 4096, 4096), -B_EINVAL);
    flash_sim_close(qspi);
}

TEST(FlashMap, BoardAreas) {
    struct Seen {
        int count = 0;
        const flash_area *storage = nullptr;
    } seen;
    flash_area_foreach(
        [](const flash_area *fa, void *user) {
            // The callback captures nothing, so its results travel through the user pointer.
            auto *s = static_cast<Seen *>(user);
            s->count++;
            // The label is tested for null first, because a std::string must not be built from a
            // null pointer.
            if (flash_area_label(fa) && std::string(flash_area_label(fa)) == "storage") s->storage = fa;
        },
        &seen);
    EXPECT_EQ(seen.count, 1);
    ASSERT_NE(seen.storage, nullptr);
    EXPECT_EQ(seen.storage->fa_size, 8192u);
    EXPECT_EQ(flash_area_get_device(seen.storage), &flash_sim_data_flash);

    // 128 blocks of 64 bytes: ten sectors of room is not enough.
    flash_sector sectors[128];
    // On the way in the count is the room in the array, on success the number of sectors filled
    // in. It is set again before each call for that reason.
    uint32_t count = 10;
    EXPECT_EQ(flash_area_get_sectors(seen.storage->fa_id, &count, sectors), -B_ENOMEM);
    count = 128;
    ASSERT_EQ(flash_area_get_sectors(seen.storage->fa_id, &count, sectors), 0);
    EXPECT_EQ(count, 128u);
    // The last block starts at 127 * 64 = 8128 and ends at 8192, the size of the area.
    EXPECT_EQ(sectors[127].fs_off, 127 * 64);
    EXPECT_EQ(sectors[127].fs_size, 64u);
    count = 10;
    EXPECT_EQ(flash_area_get_sectors(99, &count, sectors), -B_ENOENT);
}

TEST_F(Chip, AreaCallsAreRelativeToTheArea) {
    // An area over pages 4 to 7, as the drive's area is made at start-up.
    const flash_area area = {0, 0, 0, 4 * 256, 4 * 256, qspi, nullptr};
    // The area starts at 4 * 256 = 1024, so its offset 10 is byte 1034 of the chip.
    uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(flash_area_write(&area, 10, data, 3), 0);
    EXPECT_EQ(read_back(4 * 256 + 10, 3), std::vector<uint8_t>(data, data + 3));
    uint8_t out[3];
    ASSERT_EQ(flash_area_read(&area, 10, out, 3), 0);
    EXPECT_EQ(out[2], 3);
    // The area is 1024 bytes long and 1022 + 3 is 1025. This range, the one starting at -1 and the
    // five-page erase would all fit in the chip, so it is the area's own bounds that refuse them.
    EXPECT_EQ(flash_area_read(&area, 4 * 256 - 2, out, 3), -B_EINVAL);
    EXPECT_EQ(flash_area_write(&area, -1, data, 1), -B_EINVAL);
    EXPECT_EQ(flash_area_erase(&area, 0, 5 * 256), -B_EINVAL);
    ASSERT_EQ(flash_area_erase(&area, 0, 256), 0);
    EXPECT_EQ(read_back(4 * 256 + 10, 3), std::vector<uint8_t>(3, 0xFF));
}

TEST_F(Chip, TheFileKeepsTheChip) {
    uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(flash_write(qspi, 1000, data, 4), 0);
    reopen();
    EXPECT_EQ(read_back(1000, 4), std::vector<uint8_t>(data, data + 4));
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes[1001], 0xAD) << "flash byte n is file byte n";

    // A short file is made up to size with erased bytes; its bytes stay.
    ASSERT_EQ(truncate(path.c_str(), 1002), 0);
    // The cut at 1002 kept bytes 1000 and 1001; opening the chip again must supply 1002 and 1003
    // as 0xFF.
    reopen();
    EXPECT_EQ(read_back(1000, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xFF, 0xFF}));
}

TEST_F(Chip, PowerCutKeepsExactlyWhatWasWritten) {
    // The budget of two is used up by the write and the erase that follow, and the power is gone
    // from then on.
    flash_sim_cut_power_after(qspi, 2);
    uint8_t a = 0x11, b = 0x22, c = 0x33;
    EXPECT_EQ(flash_write(qspi, 0, &a, 1), 0);
    EXPECT_EQ(flash_erase(qspi, 256, 256), 0);
    EXPECT_EQ(flash_write(qspi, 2, &b, 1), -B_EIO) << "the third operation finds no power";
    EXPECT_EQ(flash_erase(qspi, 0, 256), -B_EIO);
    uint8_t out;
    EXPECT_EQ(flash_read(qspi, 0, &out, 1), -B_EIO) << "nothing works without power";
    // Looks at the file directly, because flash_read fails until the power is back.
    std::vector<uint8_t> bytes = file_bytes(path);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[2], 0xFF);
    flash_sim_restore_power(qspi);
    EXPECT_EQ(flash_write(qspi, 3, &c, 1), 0);
    // Byte 2 is still erased: the refused write was dropped, not kept for when power returned.
    EXPECT_EQ(read_back(0, 4), (std::vector<uint8_t>{0x11, 0xFF, 0xFF, 0x33}));
}

TEST_F(Chip, InjectedFailuresChangeNothing) {
    struct Case {
        flash_sim_op op;
        // How many operations of this kind succeed before the one that fails.
        long skip;
        int err;
    };
    const Case cases[] = {{flash_sim_op::program, 0, -B_EIO},
                          {flash_sim_op::program, 2, -B_EIO},
                          {flash_sim_op::erase, 1, -B_EIO},
                          {flash_sim_op::read, 1, -B_EINVAL}};
    for (const Case &c : cases) {
        flash_sim_fail_op(qspi, c.op, c.skip, c.err);
        // Goes one step past the failure to show that it strikes once: with a skip of 2, steps 0,
        // 1 and 3 succeed and step 2 fails.
        for (long i = 0; i <= c.skip + 1; i++) {
            // Clears bit i, which is still set when the failing step comes, so a program that took
            // effect in spite of its error would show in the file.
            uint8_t zero = 0, out, value = (uint8_t)~(1u << i);
            // Puts a programmed byte in the page first; erasing a page that is already blank would
            // change nothing and prove nothing.
            if (c.op == flash_sim_op::erase) { ASSERT_EQ(flash_write(qspi, 10, &zero, 1), 0); }
            std::vector<uint8_t> was = file_bytes(path);
            int r = c.op == flash_sim_op::read      ? flash_read(qspi, 10, &out, 1)
                    : c.op == flash_sim_op::program ? flash_write(qspi, 10, &value, 1)
                                                    : flash_erase(qspi, 0, 256);
            EXPECT_EQ(r, i == c.skip ? c.err : 0) << "operation " << i;
            if (i == c.skip) { EXPECT_EQ(file_bytes(path), was) << "a failed operation changes nothing"; }
        }
    }
    // Failed operations are not counted.
    flash_sim_counters n = flash_sim_get_counters(qspi);
    // One program from the first case, three from the second (steps 0, 1 and 3) and the three zero
    // bytes written ahead of the erases.
    EXPECT_EQ(n.programs, 1 + 3 + 3);
    // The erase case has steps 0 to 2, and step 1 is the one that fails.
    EXPECT_EQ(n.erases, 2);
}

} // namespace
