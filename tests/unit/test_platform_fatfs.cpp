// The FAT library on its own: formatting, names, files, directories,
// errors, and hostile images. fsck.fat judges every volume we format.
#include "fatfs_test_support.h"

using namespace fattest;

namespace {

struct Volume {
    TestDisk disk;
    FATFS fs;
    std::string image;

    void format(const std::string &name, LBA_t sectors, BYTE opt = FM_ANY, DWORD au = 0, FRESULT want = FR_OK) {
        image = temp_path(name);
        create_image(disk, image, sectors);
        attach(fs, disk);
        static BYTE work[4 * FF_SECTOR_SIZE];
        ASSERT_EQ(f_mkfs(&fs, opt, au, work, sizeof work), want) << sectors << " sectors";
    }
    ~Volume() { close_image(disk); }
};

void write_file(FATFS &fs, const char *path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, path, mode), FR_OK) << path;
    UINT bw;
    ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK) << path;
    ASSERT_EQ(bw, data.size()) << path;
    ASSERT_EQ(f_close(&f), FR_OK) << path;
}

std::string read_file(FATFS &fs, const char *path) {
    std::string data;
    FRESULT res;
    read_file_ff(fs, path, &data, &res);
    EXPECT_EQ(res, FR_OK) << path;
    return data;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

// ---- formatting ---------------------------------------------------------------

struct FormatCase {
    LBA_t sectors;
    BYTE opt;
    BYTE type;      // expected FAT type, 0 = refused
    WORD csize;     // expected sectors per cluster
};

// From the smallest drive the flash layer makes (a 64 KiB region less its
// scratch page) through the FAT12/16 and FAT16/32 boundaries to the board's
// drive (8 MiB less one 4 KiB page) and beyond.
const FormatCase format_cases[] = {
    {64, FM_ANY, FS_FAT12, 1},
    {120, FM_ANY, FS_FAT12, 1},
    {127, FM_ANY, FS_FAT12, 1},
    {4096, FM_ANY, FS_FAT12, 1},
    {8400, FM_ANY, FS_FAT12, 4},     // the last FAT12 size
    {8401, FM_ANY, FS_FAT16, 2},     // the first FAT16 size
    {16376, FM_ANY, FS_FAT16, 2},    // the board's drive
    {32680, FM_ANY, FS_FAT16, 2},
    {32681, FM_ANY, FS_FAT16, 4},
    {1048575, FM_ANY, FS_FAT16, 16}, // the last FAT16 size
    {1048576, FM_ANY, FS_FAT32, 8},  // the first FAT32 size
    {66601, FM_FAT32, FS_FAT32, 1},  // the smallest FAT32 volume
    {66600, FM_FAT32, 0, 0},
    {1048577, FM_FAT, FS_FAT16, 32}, // FAT16 on request, past the usual range
    {4194305, FM_FAT, 0, 0},         // FAT16 cannot cover 2 GiB
};

TEST(FatFormat, SizesPassFsck) {
    REQUIRE_FAT_TOOLS();
    for (const FormatCase &c : format_cases) {
        SCOPED_TRACE("sectors " + std::to_string(c.sectors) + " opt " + std::to_string(c.opt));
        Volume v;
        v.format("fmt.img", c.sectors, c.opt, 0, c.type ? FR_OK : FR_MKFS_ABORTED);
        if (!c.type) continue;
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.type);
        EXPECT_EQ(v.fs.csize, c.csize);
        DWORD free_clusters;
        ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
        // Every cluster is free but the FAT32 root's, and the FAT12 ones we
        // never allocate.
        DWORD clusters = v.fs.n_fatent - 2;
        EXPECT_LE(free_clusters, clusters - (c.type == FS_FAT32));
        EXPECT_GE(free_clusters, clusters - (c.type == FS_FAT32) - clusters / 500 - 1);
        EXPECT_FSCK_CLEAN(v.image);
    }
}

} // namespace
