// The FAT library on its own: formatting, names, files, directories,
// errors, and hostile images. fsck.fat judges every volume we format.
#include "fatfs_test_support.h"

#include <algorithm>
#include <regex>

using namespace fattest;

namespace {

// Bundles a disk, the filesystem object on it and the image file behind both. Keeping the volume
// in a real file lets a test patch its bytes and lets external tools read it. Tests that need
// another layout skip format() and fill in the three members themselves.
struct Volume {
    TestDisk disk;
    FATFS fs;
    std::string image;

    // Makes a new image and formats it through the library. Tests open files straight afterwards
    // with no f_mount, so a successful f_mkfs has to leave fs usable. An au of 0 leaves the
    // cluster size to the library, and want lets a caller expect a refusal. A failed ASSERT
    // returns from this helper, not from the calling test.
    void format(const std::string &name, LBA_t sectors, BYTE opt = FM_ANY, DWORD au = 0, FRESULT want = FR_OK) {
        image = temp_path(name);
        create_image(disk, image, sectors);
        attach(fs, disk);
        // Static, so one buffer serves all volumes and stays off the stack.
        static BYTE work[4 * FF_SECTOR_SIZE];
        ASSERT_EQ(f_mkfs(&fs, opt, au, work, sizeof work), want) << sectors << " sectors";
    }
    // Runs on early returns from a failed ASSERT too, and at the end of each loop pass, so a test
    // that reuses one image name closes the old image before it creates the next.
    ~Volume() { close_image(disk); }
};

// Replaces the file by default; pass FA_WRITE | FA_OPEN_APPEND to add to it. Empty data is allowed
// and leaves an empty file. The ASSERTs end this helper alone, so the calling test carries on
// after a failure here.
void write_file(FATFS &fs, const char *path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, path, mode), FR_OK) << path;
    UINT bw;
    ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK) << path;
    // A full volume answers FR_OK with a short count, so the result code alone would not show lost
    // data.
    ASSERT_EQ(bw, data.size()) << path;
    ASSERT_EQ(f_close(&f), FR_OK) << path;
}

// For reads that must succeed. Tests that expect an error call read_file_ff themselves and look at
// its result.
std::string read_file(FATFS &fs, const char *path) {
    std::string data;
    FRESULT res;
    read_file_ff(fs, path, &data, &res);
    EXPECT_EQ(res, FR_OK) << path;
    return data;
}

// Repeatable test data that differs from sector to sector. Since 512 * 131 is a multiple of 256,
// the first term repeats in every sector; adding i >> 9, the sector number, tells them apart. With
// seed 1, byte 0 is 7 and byte 512 is 8, so a read from the wrong sector shows up.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

// Collects names in directory order until an empty name marks the end. An error from f_readdir
// also ends the loop and is not reported, so a caller sees it as missing names.
std::vector<std::string> list_dir(FATFS &fs, const char *dir) {
    std::vector<std::string> names;
    FF_DIR d;
    EXPECT_EQ(f_opendir(&fs, &d, dir), FR_OK) << dir;
    // Shared by all calls; each name is copied into the vector before the next read overwrites it.
    static FILINFO info;
    while (f_readdir(&d, &info) == FR_OK && info.fname[0]) names.push_back(info.fname);
    f_closedir(&d);
    return names;
}

// Writes to the image file behind the library's back, at a byte offset. Tests that patch a volume
// already in use call f_mount afterwards, so that the library reads the changed bytes and not what
// it holds in memory.
void patch(const std::string &image, uint64_t offset, const void *bytes, size_t n) {
    int fd = open(image.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes, n, (off_t)offset), (ssize_t)n);
    close(fd);
}

// FAT structures are little-endian whatever the host is: 0xAA55 goes out as 0x55, 0xAA, the
// signature at the end of a boot sector.
void patch16(const std::string &image, uint64_t offset, WORD v) {
    BYTE b[2] = {(BYTE)v, (BYTE)(v >> 8)};
    patch(image, offset, b, 2);
}

// Low byte first as well: 0x0FFFFFF0 becomes F0 FF FF 0F.
void patch32(const std::string &image, uint64_t offset, DWORD v) {
    BYTE b[4] = {(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), (BYTE)(v >> 24)};
    patch(image, offset, b, 4);
}

// ---- formatting ---------------------------------------------------------------

struct FormatCase {
    // Counted in 512-byte sectors, so 16376 is 8 MiB less 4 KiB.
    LBA_t sectors;
    // FM_ANY leaves the FAT type to the library; the other values demand one, which can make an
    // unsuitable size fail.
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

// Formats each size, mounts the result and checks the type, the cluster size and the free count
// before fsck.fat judges the image. The rows sit on both sides of each boundary, so a limit that
// is off by one fails here.
TEST(FatFormat, SizesPassFsck) {
    REQUIRE_FAT_TOOLS();
    for (const FormatCase &c : format_cases) {
        SCOPED_TRACE("sectors " + std::to_string(c.sectors) + " opt " + std::to_string(c.opt));
        Volume v;
        // A type of 0 in the table means that f_mkfs must give up; nothing is left to mount in
        // that case.
        v.format("fmt.img", c.sectors, c.opt, 0, c.type ? FR_OK : FR_MKFS_ABORTED);
        if (!c.type) continue;
        // Mounting again takes the type and cluster size from the boot sector on the disk, not
        // from what f_mkfs left in memory.
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.type);
        EXPECT_EQ(v.fs.csize, c.csize);
        DWORD free_clusters;
        ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
        // Every cluster is free but the FAT32 root's, and the FAT12 ones we
        // never allocate.
        DWORD clusters = v.fs.n_fatent - 2;
        // The comparison counts as 1 on FAT32, whose root directory occupies a cluster, and as 0
        // on FAT12 and FAT16, whose root lies outside the cluster area.
        EXPECT_LE(free_clusters, clusters - (c.type == FS_FAT32));
        // Leaves room for the unallocated clusters: with 4000 clusters on FAT12, up to 4000 / 500
        // + 1 = 9 may be missing from the free count.
        EXPECT_GE(free_clusters, clusters - (c.type == FS_FAT32) - clusters / 500 - 1);
        EXPECT_FSCK_CLEAN(v.image);
    }
}


// The board's drive: a one-partition disk whose partition table says
// "FAT16, from block 1", formatted as the firmware does at first start.
TEST(FatFormat, BoardDriveInItsPartition) {
    REQUIRE_FAT_TOOLS();
    constexpr LBA_t N = 16376; // (8 MiB - one 4 KiB page) / 512
    Volume v;
    v.image = temp_path("board.img");
    // One sector more than the volume, because sector 0 holds the partition table.
    create_image(v.disk, v.image, N + 1);
    BYTE mbr[512] = {};
    // Type 0x06 is FAT16. Bytes 8 to 11 hold the first sector, 1, and bytes 12 to 15 the length,
    // low byte first: 16376 is 0x3FF8, so F8 3F 00 00. The cylinder/head/sector fields are filled
    // with ones, leaving the sector numbers to locate the partition.
    BYTE entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, (BYTE)N, (BYTE)(N >> 8), 0, 0};
    // 0x1BE is the first of the table's four 16-byte slots.
    memcpy(mbr + 0x1BE, entry, 16);
    mbr[510] = 0x55, mbr[511] = 0xAA;
    patch(v.image, 0, mbr, 512);
    // Binds the filesystem to partition 1, so the table has to be on the disk before f_mkfs runs.
    // The format must then stay inside the partition and leave sector 0 alone.
    attach(v.fs, v.disk, 1);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_setlabel(&v.fs, "TARNWICKY"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/.fseventsd"), FR_OK);
    for (const char *name : {"/.fseventsd/no_log", "/.metadata_never_index", "/.Trashes", "/.Trash-1000", "/settings.toml"})
        write_file(v.fs, name, "");
    ASSERT_EQ(f_mkdir(&v.fs, "/sd"), FR_OK);
    write_file(v.fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
    write_file(v.fs, "/code.py", "print(\"Hello World!\")\n");
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    EXPECT_EQ(v.fs.fs_type, FS_FAT16);
    // The volume must begin where the table says, one sector into the disk.
    EXPECT_EQ(v.fs.volbase, 1u);

    // mtools reads the partition through the table; fsck.fat checks it alone.
    EXPECT_EQ(run("mlabel -s -i " + quote(v.image) + "@@512 ::").out, " Volume label is TARNWICKY  \n");
    // Directories are listed with a trailing slash and empty content, which keeps them apart from
    // empty files.
    Tree want = {{"/.fseventsd/", ""}, {"/.fseventsd/no_log", ""}, {"/.metadata_never_index", ""}, {"/.Trashes", ""},
                 {"/.Trash-1000", ""}, {"/settings.toml", ""}, {"/sd/", ""},
                 {"/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
                 {"/code.py", "print(\"Hello World!\")\n"}, {"/lib/", ""}};
    Tree got = read_tree_mtools(v.image, "@@512");
    EXPECT_EQ(got, want) << tree_diff(want, got);
    std::string part = temp_path("board-part.img");
    // Copies everything after sector 0 into its own file, so that the volume starts at offset 0
    // for the check.
    ASSERT_EQ(run("dd status=none bs=512 skip=1 if=" + quote(v.image) + " of=" + quote(part)).status, 0);
    EXPECT_FSCK_CLEAN(part);
    // Every entry carries the board's fixed time stamp.
    FILINFO info;
    ASSERT_EQ(f_stat(&v.fs, "/code.py", &info), FR_OK);
    // The date is the upper half of the 32-bit time stamp and the time the lower half.
    EXPECT_EQ(((DWORD)info.fdate << 16) | info.ftime, FIXED_FATTIME);
}

// Each call breaks one condition and must get its own error code, so a caller can tell a bad
// argument from an unsuitable disk.
TEST(FatFormat, RefusedRequests) {
    Volume v;
    v.image = temp_path("refused.img");
    create_image(v.disk, v.image, 4096);
    attach(v.fs, v.disk);
    BYTE work[512];
    // 100 bytes cannot hold even one sector.
    EXPECT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, 100), FR_NOT_ENOUGH_CORE);
    // Options of 0 permit no FAT type at all.
    EXPECT_EQ(f_mkfs(&v.fs, 0, 0, work, sizeof work), FR_INVALID_PARAMETER);
    // 3000 bytes is neither a power of two nor a whole number of 512-byte sectors, so it cannot be
    // a cluster size.
    EXPECT_EQ(f_mkfs(&v.fs, FM_ANY, 3000, work, sizeof work), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mkfs(&v.fs, FM_FAT32, 0, work, sizeof work), FR_MKFS_ABORTED) << "too small for FAT32";
    attach(v.fs, v.disk, 2);
    EXPECT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_MKFS_ABORTED) << "no partition table";
    v.disk.write_protected = true;
    // Attached again without a partition number, so that the refusal comes from the write
    // protection and not from the absent table of the step before.
    attach(v.fs, v.disk);
    EXPECT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_WRITE_PROTECTED);
}

// ---- mounting ---------------------------------------------------------------------

TEST(FatMount, FindsTheVolume) {
    Volume v;
    v.format("mount.img", 2048);
    write_file(v.fs, "/A.TXT", "a");
    // The same volume behind a partition table at sector 63.
    std::string disk_image = temp_path("mbr.img");
    // 63 empty sectors followed by the whole volume put its boot sector at sector 63 of the new
    // disk.
    ASSERT_EQ(run("dd status=none if=/dev/zero of=" + quote(disk_image) + " bs=512 count=63 && cat " + quote(v.image) +
                  " >> " + quote(disk_image)).status, 0);
    // Type 0x01 is FAT12, the first sector is 63, and the length bytes 00 08 00 00 are 0x0800 =
    // 2048 sectors, the size formatted above.
    BYTE entry[16] = {0, 0, 0, 0, 0x01, 0, 0, 0, 63, 0, 0, 0, 0x00, 0x08, 0, 0};
    patch(disk_image, 0x1BE + 16, entry, 16); // in the second slot
    patch16(disk_image, 510, 0xAA55);
    TestDisk disk;
    open_image(disk, disk_image);
    FATFS fs;
    struct Case {
        BYTE part;
        FRESULT result;
    };
    // Part 0 searches the disk by itself and must get past the empty first slot to find the volume
    // in the second. Part 2 names that slot, part 1 the empty one, and part 5 lies beyond the
    // table's four slots.
    for (Case c : {Case{0, FR_OK}, Case{2, FR_OK}, Case{1, FR_NO_FILESYSTEM}, Case{5, FR_NO_FILESYSTEM}}) {
        attach(fs, disk, c.part);
        EXPECT_EQ(f_mount(&fs), c.result) << "part " << (int)c.part;
        if (c.result == FR_OK) { EXPECT_EQ(read_file(fs, "/a.txt"), "a"); }
    }
    close_image(disk);

    TestDisk blank;
    create_image(blank, temp_path("blank.img"), 2048);
    attach(fs, blank);
    EXPECT_EQ(f_mount(&fs), FR_NO_FILESYSTEM);
    close_image(blank);
    // Its image is now closed, so the disk itself fails. That must be told apart from the readable
    // disk without a volume just before.
    attach(fs, blank);
    EXPECT_EQ(f_mount(&fs), FR_NOT_READY) << "the device does not start";
}

// Boot sectors that lie about the volume are not mounted.
TEST(FatMount, ImplausibleBootSectors) {
    // One field of an otherwise good boot sector and the value that spoils it.
    struct Case {
        const char *what;
        LBA_t sectors;
        BYTE opt;
        // Byte offset within the boot sector, which is sector 0 of these unpartitioned images.
        UINT offset;
        UINT width;
        DWORD value;
    };
    // The values contradict each other or the volume. For instance, 100 root entries of 32 bytes
    // take 3200 bytes, which is 6.25 sectors, and a FAT of 2 sectors holds 512 FAT16 entries, far
    // fewer than the clusters of a 20000-sector volume. The FAT32 rows use 66601 sectors, the
    // smallest size that can be formatted so.
    const Case cases[] = {
        {"sector size 1024", 2048, FM_ANY, 11, 2, 1024},
        {"no sectors per cluster", 2048, FM_ANY, 13, 1, 0},
        {"3 sectors per cluster", 2048, FM_ANY, 13, 1, 3},
        {"no reserved sectors", 2048, FM_ANY, 14, 2, 0},
        {"no FATs", 2048, FM_ANY, 16, 1, 0},
        {"three FATs", 2048, FM_ANY, 16, 1, 3},
        {"root entries not a whole sector", 2048, FM_ANY, 17, 2, 100},
        {"no sectors", 2048, FM_ANY, 19, 2, 0},
        {"FAT too small for the clusters", 20000, FM_ANY, 22, 2, 2},
        {"structures larger than the volume", 2048, FM_ANY, 22, 2, 4000},
        {"no signature", 2048, FM_ANY, 510, 2, 0},
        {"FAT32 root cluster 0", 66601, FM_FAT32, 44, 4, 0},
        {"FAT32 root cluster past the end", 66601, FM_FAT32, 44, 4, 0x0FFFFFF0},
        {"FAT32 version 1", 66601, FM_FAT32, 42, 2, 1},
        {"FAT32 active FAT 1 of 1", 66601, FM_FAT32, 40, 2, 0x81},
        {"FAT32 with root entries", 66601, FM_FAT32, 17, 2, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Volume v;
        v.format("bad.img", c.sectors, c.opt);
        // Just the field's own bytes may change. Four bytes written at offset 13 would also hit
        // the reserved sector count and the number of FATs, and the row would no longer test one
        // field.
        if (c.width == 1) {
            BYTE b = (BYTE)c.value;
            patch(v.image, c.offset, &b, 1);
        } else if (c.width == 2) {
            patch16(v.image, c.offset, (WORD)c.value);
        } else {
            patch32(v.image, c.offset, c.value);
        }
        EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
    }
}

// ---- names ------------------------------------------------------------------------

struct NameCase {
    const char *name;
    const char *alias; // as mtools shows it; "" when the name is its own 8.3 name
};

// Order matters: both "Mixed Case" names shorten to MIXEDC, and the one written first gets ~1.
// Spaces and extra dots are dropped, while characters not allowed in 8.3 names become underscores.
// The Greek and Japanese names can both use ______~1 because their extensions differ.
const NameCase name_cases[] = {
    {"README.TXT", ""},
    {"code.py", "CODE.PY"},
    {"Mixed Case.Txt", "MIXEDC~1.TXT"},
    {"Mixed Case 2.Txt", "MIXEDC~2.TXT"},
    {".fseventsd", "FSEVEN~1"},
    {".Trash-1000", "TRASH-~1"},
    {"a.b.c", "AB~1.C"},
    {"x+y=[z];w,v", "X_Y__Z~1"},
    {"long extension.text", "LONGEX~1.TEX"},
    {"café.txt", "CAF_~1.TXT"},
    {"Ελληνικά.doc", "______~1.DOC"},
    {"日本語のファイル名", "______~1"},
    {"NUL10CHARS", "NUL10C~1"},
};

// mdir's listing of a directory: long name (or the 8.3 name when there is
// none) to 8.3 name.
std::map<std::string, std::string> mdir_names(const std::string &image, const std::string &dir) {
    std::map<std::string, std::string> names;
    std::string out = run("mdir -i " + quote(image) + " " + quote("::" + dir)).out;
    // The groups are the 8-character base, the 3-character extension and, after the size, date and
    // time, an optional long name set off by two spaces.
    std::regex line(R"(^(.{8}) (.{3}) +(?:\d+|<DIR>) +\d{4}-\d\d-\d\d +\d+:\d\d(?:  (.+?))? *$)");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string l = out.substr(start, end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        std::smatch m;
        // Headings, totals and blank lines do not have the shape of an entry and are passed over.
        if (!std::regex_match(l, m, line)) continue;
        // For a field of nothing but spaces find_last_not_of gives npos, and npos + 1 wraps to 0,
        // so the whole field is erased. That is how a missing extension becomes an empty string.
        auto trim = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
        std::string alias = trim(m[1]), ext = trim(m[2]);
        if (!ext.empty()) alias += "." + ext;
        names[m[3].matched ? std::string(m[3]) : alias] = alias;
    }
    return names;
}

// Creates all the names in one directory, then compares three views of it: the library's listing,
// f_stat's long name and alias, and what mtools reads from the image.
TEST(FatNames, LongNamesAndAliases) {
    REQUIRE_FAT_TOOLS();
    Volume v;
    v.format("names.img", 4096);
    // 255 characters is the longest name accepted; InvalidNames checks that 256 is refused.
    std::string longest(255, 'n');
    std::set<std::string> want;
    for (const NameCase &c : name_cases) {
        write_file(v.fs, ("/" + std::string(c.name)).c_str(), c.name);
        want.insert(c.name);
    }
    write_file(v.fs, ("/" + longest).c_str(), "longest");
    want.insert(longest);
    std::vector<std::string> listed = list_dir(v.fs, "/");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), want);
    // mtools judges the aliases, which must also be unique.
    std::map<std::string, std::string> shown = mdir_names(v.image, "/");
    for (const NameCase &c : name_cases) {
        SCOPED_TRACE(c.name);
        FILINFO info;
        ASSERT_EQ(f_stat(&v.fs, (std::string("/") + c.name).c_str(), &info), FR_OK);
        EXPECT_STREQ(info.fname, c.name);
        // Empty when the name is already a valid 8.3 name, since no separate alias exists then.
        EXPECT_STREQ(info.altname, c.alias);
        EXPECT_EQ(shown[c.name], *c.alias ? c.alias : c.name);
    }
    Tree got = read_tree_mtools(v.image);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(got["/" + longest], "longest");
    EXPECT_EQ(got["/Ελληνικά.doc"], "Ελληνικά.doc");
    EXPECT_FSCK_CLEAN(v.image);
}

// Characters beyond the basic plane are stored as UTF-16 pairs, as hosts
// store them (mtools shows each half as "_", so only we read them back).
TEST(FatNames, CharactersBeyondTheBasicPlane) {
    Volume v;
    v.format("emoji.img", 4096);
    write_file(v.fs, "/emoji 🙂 name", "smile");
    EXPECT_EQ(list_dir(v.fs, "/"), std::vector<std::string>{"emoji 🙂 name"});
    // Letters around the pair are still matched without regard to case.
    EXPECT_EQ(read_file(v.fs, "/EMOJI 🙂 NAME"), "smile");
    FILINFO info;
    ASSERT_EQ(f_stat(&v.fs, "/emoji 🙂 name", &info), FR_OK);
    // The space is dropped and the first underscore for the emoji is the sixth character, where
    // the base is cut to make room for ~1.
    EXPECT_STREQ(info.altname, "EMOJI_~1");
    EXPECT_FSCK_CLEAN(v.image);
}

TEST(FatNames, LookupIgnoresCaseAndMatchesAliases) {
    Volume v;
    v.format("case.img", 4096);
    write_file(v.fs, "/Hello World.txt", "1");
    write_file(v.fs, "/éclair.TXT", "2");
    struct Case {
        const char *path;
        const char *content; // null: not found
    };
    // Besides case and aliases, the rows cover backslashes, doubled slashes, paths without a
    // leading slash, trailing dots and spaces, and a slash after a file name. Leaving off the
    // extension is a different name and must not match.
    const Case cases[] = {
        {"/HELLO WORLD.TXT", "1"}, {"/hello world.txt", "1"}, {"HELLOW~1.TXT", "1"}, {"/hellow~1.txt", "1"},
        {"/ÉCLAIR.txt", "2"},      {"\\Hello World.txt", "1"}, {"//Hello World.txt", "1"}, {"/Hello World.txt.", "1"},
        {"/Hello World.txt  ", "1"}, {"/Hello World", nullptr},  {"/Hello World.txt/", "1"},
    };
    for (const Case &c : cases) {
        std::string data;
        FRESULT res;
        read_file_ff(v.fs, c.path, &data, &res);
        if (c.content) {
            EXPECT_EQ(res, FR_OK) << c.path;
            EXPECT_EQ(data, c.content) << c.path;
        } else {
            EXPECT_EQ(res, FR_NO_FILE) << c.path;
        }
    }
    FIL f;
    // Creating must use the same matching as lookup, otherwise two entries differing just in case
    // could exist side by side.
    EXPECT_EQ(f_open(&v.fs, &f, "/HELLO world.TXT", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(list_dir(v.fs, "/").size(), 2u);
}

TEST(FatNames, InvalidNames) {
    Volume v;
    v.format("invalid.img", 4096);
    // The empty, dotted and blank names have nothing left once trailing dots and spaces are
    // removed. The last three are malformed UTF-8: a byte that cannot occur, a two-byte form of
    // "/", and an encoded surrogate half.
    const char *cases[] = {"a*b", "a?b", "a:b", "a<b", "a>b", "a|b", "a\"b", "tab\tname", "", "...", " .. ",
                           "bad\xff utf8", "overlong \xc0\xaf", "surrogate \xed\xa0\x80"};
    for (const char *name : cases) {
        FIL f;
        std::string path = std::string("/") + name;
        EXPECT_EQ(f_open(&v.fs, &f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << name;
    }
    FIL f;
    std::string too_long = "/" + std::string(256, 'x');
    EXPECT_EQ(f_open(&v.fs, &f, too_long.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    std::string four_byte = "/" + std::string(127, 'x') + "🙂"; // 129 units: fits
    EXPECT_EQ(f_open(&v.fs, &f, four_byte.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    f_close(&f);
    // The accepted name is the sole entry, which also proves that the refused calls above left
    // nothing behind.
    EXPECT_TRUE(list_dir(v.fs, "/") == std::vector<std::string>{four_byte.substr(1)});
}

// ---- files ------------------------------------------------------------------------

TEST(FatFiles, OpenModes) {
    Volume v;
    v.format("modes.img", 4096);
    write_file(v.fs, "/f.txt", "hello");
    ASSERT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
    struct Case {
        const char *path;
        BYTE mode;
        FRESULT result;
    };
    // FR_NO_FILE means the last part of the path is missing or is not a file; FR_NO_PATH means an
    // earlier part is missing or is not a directory, as in "/f.txt/x". Creating over a directory
    // is FR_DENIED, and the root, having no name of its own, is FR_INVALID_NAME.
    const Case cases[] = {
        {"/missing", FA_READ, FR_NO_FILE},
        {"/nodir/f.txt", FA_READ, FR_NO_PATH},
        {"/f.txt/x", FA_READ, FR_NO_PATH},
        {"/f.txt", FA_WRITE | FA_CREATE_NEW, FR_EXIST},
        {"/dir", FA_READ, FR_NO_FILE},
        {"/dir", FA_WRITE | FA_CREATE_ALWAYS, FR_DENIED},
        {"/", FA_READ, FR_INVALID_NAME},
        {"", FA_READ, FR_INVALID_NAME},
        {"/dir/..", FA_READ, FR_INVALID_NAME},
        {"/new.txt", FA_READ | FA_OPEN_ALWAYS, FR_OK},
    };
    for (const Case &c : cases) {
        FIL f;
        EXPECT_EQ(f_open(&v.fs, &f, c.path, c.mode), c.result) << c.path << " mode " << (int)c.mode;
        if (c.result == FR_OK) f_close(&f);
    }
    FIL f;
    UINT n;
    char buf[16];
    ASSERT_EQ(f_open(&v.fs, &f, "/f.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    f_close(&f);
    ASSERT_EQ(f_open(&v.fs, &f, "/f.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_DENIED);
    // The refused read did not put the file into a failed state. Opening with FA_WRITE alone keeps
    // the content and starts at offset 0, so one byte turns "hello" into "Jello".
    EXPECT_EQ(f_write(&f, "J", 1, &n), FR_OK);
    f_close(&f);
    EXPECT_EQ(read_file(v.fs, "/f.txt"), "Jello");
    write_file(v.fs, "/f.txt", " world", FA_WRITE | FA_OPEN_APPEND);
    EXPECT_EQ(read_file(v.fs, "/f.txt"), "Jello world");
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT) << "closing twice";
}

// Reads, writes and seeks across sector and cluster boundaries, against a
// string holding what the file should hold.
TEST(FatFiles, ReadWriteSeekMatchAModel) {
    Volume v;
    // Clusters of 1024 bytes hold two sectors, so sector and cluster boundaries fall in different
    // places and both get crossed.
    v.format("rw.img", 8192, FM_ANY, 1024);
    std::string model;
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/data.bin", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // A fixed seed makes each run repeat the same steps, so a failing step number can be
    // reproduced.
    unsigned seed = 1;
    // A linear congruential generator. The low bits of such a generator repeat quickly, so the
    // lowest eight are shifted out.
    auto rnd = [&] { return seed = seed * 1103515245 + 12345, (seed >> 8) & 0xFFFF; };
    for (int step = 0; step < 400; step++) {
        UINT pos = rnd() % 12000, len = rnd() % 2100;
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        EXPECT_EQ(f_tell(&f), pos);
        if (rnd() % 2) {
            std::string data = pattern(len, step);
            UINT bw;
            ASSERT_EQ(f_write(&f, data.data(), len, &bw), FR_OK);
            ASSERT_EQ(bw, len);
            // A write past the end extends the file across the gap, but a write of no bytes must
            // leave the size alone, hence the test of len.
            if (len > 0 && model.size() < pos) model.resize(pos, '\0'); // the gap reads as zeros
            if (model.size() < pos + len) model.resize(pos + len);
            model.replace(pos, len, data);
        } else {
            std::string got(len, 0);
            UINT br;
            ASSERT_EQ(f_read(&f, got.data(), len, &br), FR_OK);
            // Cut to what was read, because a read that meets the end of the file returns fewer
            // bytes, just as substr does on the model.
            got.resize(br);
            ASSERT_EQ(got, pos < model.size() ? model.substr(pos, len) : "") << "step " << step;
        }
        ASSERT_EQ(f_size(&f), model.size());
        // Syncing in the middle of the run must not disturb the position or the data.
        if (step % 50 == 0) { ASSERT_EQ(f_sync(&f), FR_OK); }
    }
    // A seek past the end alone does not grow the file.
    ASSERT_EQ(f_lseek(&f, model.size() + 5000), FR_OK);
    EXPECT_TRUE(f_eof(&f));
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(read_file(v.fs, "/data.bin"), model);
    EXPECT_FSCK_CLEAN(v.image);
}

TEST(FatFiles, TruncateByRewriteFreesClusters) {
    Volume v;
    v.format("trunc.img", 4096);
    DWORD empty, full, again;
    ASSERT_EQ(f_getfree(&v.fs, &empty), FR_OK);
    write_file(v.fs, "/big", pattern(100000, 1));
    ASSERT_EQ(f_getfree(&v.fs, &full), FR_OK);
    // Clusters are one sector here, so 100000 bytes take 195 full clusters and a part of one more,
    // 196 in all.
    EXPECT_EQ(empty - full, (100000 + 511) / 512);
    write_file(v.fs, "/big", "small");
    ASSERT_EQ(f_getfree(&v.fs, &again), FR_OK);
    // Rewriting must hand back the old chain before it allocates: five bytes need one cluster.
    EXPECT_EQ(again, empty - 1);
    EXPECT_EQ(read_file(v.fs, "/big"), "small");
    EXPECT_FSCK_CLEAN(v.image);
}

// The table the firmware builds for files opened to read.
TEST(FatFiles, FastSeekTable) {
    Volume v;
    v.format("fastseek.img", 4096);
    // Two files written in turns are fragmented into many runs.
    std::string a, b;
    FIL fa, fb;
    ASSERT_EQ(f_open(&v.fs, &fa, "/a", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &fb, "/b", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Taking turns makes the clusters of the two files alternate, so neither file lies in one
    // piece.
    for (int i = 0; i < 20; i++) {
        std::string pa = pattern(700, i), pb = pattern(300, i + 100);
        UINT bw;
        ASSERT_EQ(f_write(&fa, pa.data(), 700, &bw), FR_OK);
        ASSERT_EQ(f_write(&fb, pb.data(), 300, &bw), FR_OK);
        a += pa, b += pb;
    }
    f_close(&fa);
    f_close(&fb);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/a", FA_READ), FR_OK);
    // The first entry tells the library how long the table is. Two entries are too few, so the
    // call fails but stores the length it needs in the same place, which sizes the real table
    // below.
    DWORD probe[2] = {2};
    f.cltbl = probe;
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD needed = probe[0];
    EXPECT_GT(needed, 10u) << "a fragmented file needs many runs";
    std::vector<DWORD> table(needed);
    table[0] = needed;
    // The file keeps this pointer for its later seeks, so the table has to live until the file is
    // closed.
    f.cltbl = table.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    // Jumps back and forth, to both sides of the first sector boundary and to the last of the
    // 14000 bytes. From 13000 the read ends exactly at the end; from 13999 it returns a single
    // byte.
    for (UINT pos : {13000u, 0u, 511u, 512u, 7000u, 13999u, 3u}) {
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        char buf[1000];
        UINT br;
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        EXPECT_EQ(std::string(buf, br), a.substr(pos, 1000)) << pos;
    }
    f_close(&f);
}

// While a file is open for writing, a second writer, removal and renaming are refused, and readers
// are still let in. Locks come from a table of FF_WRITE_LOCKS entries, and the second half uses it
// up.
TEST(FatFiles, WriteLocks) {
    Volume v;
    v.format("locks.img", 4096);
    write_file(v.fs, "/f", "data");
    FIL w, r, again;
    ASSERT_EQ(f_open(&v.fs, &w, "/f", FA_WRITE), FR_OK);
    // The lock belongs to the file and not to the spelling of its path.
    EXPECT_EQ(f_open(&v.fs, &again, "/F", FA_WRITE), FR_LOCKED);
    // The refusal has to come before the truncation that FA_CREATE_ALWAYS would bring, or the
    // first writer would lose its data.
    EXPECT_EQ(f_open(&v.fs, &again, "/f", FA_WRITE | FA_CREATE_ALWAYS), FR_LOCKED);
    EXPECT_EQ(f_unlink(&v.fs, "/f"), FR_LOCKED);
    EXPECT_EQ(f_rename(&v.fs, "/f", "/g"), FR_LOCKED);
    ASSERT_EQ(f_open(&v.fs, &r, "/f", FA_READ), FR_OK) << "readers may share it";
    f_close(&r);
    ASSERT_EQ(f_close(&w), FR_OK);
    EXPECT_EQ(f_rename(&v.fs, "/f", "/g"), FR_OK);

    FIL writers[FF_WRITE_LOCKS + 1];
    // One file more than the table has entries; the last one must be refused and take no entry.
    for (UINT i = 0; i <= FF_WRITE_LOCKS; i++) {
        std::string name = "/w" + std::to_string(i);
        EXPECT_EQ(f_open(&v.fs, &writers[i], name.c_str(), FA_WRITE | FA_CREATE_ALWAYS),
                  i < FF_WRITE_LOCKS ? FR_OK : FR_TOO_MANY_OPEN_FILES);
    }
    for (UINT i = 0; i < FF_WRITE_LOCKS; i++) f_close(&writers[i]);
    // Closing the writers gave their entries back, so another one can be opened.
    EXPECT_EQ(f_open(&v.fs, &w, "/w8", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    f_close(&w);
}

TEST(FatFiles, FullVolume) {
    Volume v;
    v.format("full.img", 400);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/fill", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string chunk = pattern(10000, 3);
    UINT total = 0, bw;
    // A short count, not an error code, announces the full volume. Should the space run out
    // exactly at a chunk's end, the next write returns 0 and ends the loop too.
    do {
        ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &bw), FR_OK);
        total += bw;
    } while (bw == chunk.size());
    ASSERT_EQ(f_close(&f), FR_OK);
    DWORD free_clusters;
    ASSERT_EQ(f_getfree(&v.fs, &free_clusters), FR_OK);
    EXPECT_EQ(free_clusters, 0u);
    // A directory needs a cluster for its own entries, and none is left.
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_DENIED);
    write_file(v.fs, "/empty", ""); // a new entry needs no cluster
    std::string want;
    while (want.size() < total) want += chunk;
    want.resize(total);
    EXPECT_EQ(read_file(v.fs, "/fill"), want);
    ASSERT_EQ(f_unlink(&v.fs, "/fill"), FR_OK);
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    EXPECT_FSCK_CLEAN(v.image);
}

TEST(FatFiles, WriteProtectedDevice) {
    Volume v;
    v.format("ro.img", 4096);
    write_file(v.fs, "/f", "data");
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    v.disk.write_protected = true;
    FIL f;
    FILINFO info = {};
    EXPECT_EQ(f_open(&v.fs, &f, "/f", FA_WRITE), FR_WRITE_PROTECTED);
    // Opened for reading, but the file does not exist, and creating it would mean writing.
    EXPECT_EQ(f_open(&v.fs, &f, "/g", FA_READ | FA_OPEN_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&v.fs, "/e"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&v.fs, "/f"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&v.fs, "/f", "/g"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_utime(&v.fs, "/f", &info), FR_WRITE_PROTECTED);
    EXPECT_EQ(read_file(v.fs, "/f"), "data");
}

TEST(FatFiles, StaleRecordsAfterRemount) {
    Volume v;
    v.format("stale.img", 4096);
    write_file(v.fs, "/f", "data");
    FIL f;
    FF_DIR d;
    ASSERT_EQ(f_open(&v.fs, &f, "/f", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&v.fs, &d, "/"), FR_OK);
    // Mounting again ends the life of all files and directories opened before; using or closing
    // them must answer FR_INVALID_OBJECT and not touch the volume.
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    char buf[4];
    UINT br;
    FILINFO info;
    EXPECT_EQ(f_read(&f, buf, 4, &br), FR_INVALID_OBJECT);
    EXPECT_EQ(f_readdir(&d, &info), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
}

// ---- directories ------------------------------------------------------------------

TEST(FatDirs, TreeOperations) {
    REQUIRE_FAT_TOOLS();
    Volume v;
    v.format("dirs.img", 4096);
    ASSERT_EQ(f_mkdir(&v.fs, "/Première"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/Première/second level"), FR_OK);
    // Case is ignored for accented letters as well.
    EXPECT_EQ(f_mkdir(&v.fs, "/première"), FR_EXIST);
    EXPECT_EQ(f_mkdir(&v.fs, "/none/x"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir(&v.fs, "/"), FR_EXIST);
    write_file(v.fs, "/Première/second level/f.txt", "deep");

    char cwd[100];
    ASSERT_EQ(f_chdir(&v.fs, "Première/second level"), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/Première/second level");
    EXPECT_EQ(read_file(v.fs, "f.txt"), "deep");
    EXPECT_EQ(read_file(v.fs, "../second level/./f.txt"), "deep");
    // A buffer that is too small is an error, not a shortened path.
    EXPECT_EQ(f_getcwd(&v.fs, cwd, 10), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_unlink(&v.fs, "/Première/second level"), FR_DENIED) << "not empty";
    ASSERT_EQ(f_unlink(&v.fs, "f.txt"), FR_OK);
    // The directory is empty by now, so being the current one is the sole reason left to refuse.
    EXPECT_EQ(f_unlink(&v.fs, "/Première/second level"), FR_DENIED) << "the current directory";
    ASSERT_EQ(f_chdir(&v.fs, "../../.."), FR_OK) << "above the root is the root";
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // A missing last part counts as a missing path here, whereas f_open answers FR_NO_FILE for it.
    EXPECT_EQ(f_chdir(&v.fs, "/Première/none"), FR_NO_PATH);
    EXPECT_EQ(f_unlink(&v.fs, "/Première/second level"), FR_OK);
    // The "." and ".." entries stored in a subdirectory are not listed.
    EXPECT_EQ(list_dir(v.fs, "/Première").size(), 0u);
    EXPECT_FSCK_CLEAN(v.image);
}

// Directories grow one cluster at a time past their first; the fixed
// root of FAT12/16 does not grow.
TEST(FatDirs, GrowingDirectories) {
    REQUIRE_FAT_TOOLS();
    Volume v;
    v.format("grow.img", 1500, FM_ANY, 512);
    ASSERT_EQ(f_mkdir(&v.fs, "/many"), FR_OK);
    Tree want = {{"/many/", ""}};
    // These names are 32 to 34 characters long and take three long-name entries of 13 characters
    // plus the alias. At four entries a file, a 512-byte cluster of 16 entries holds four files,
    // so 120 of them make the directory grow about thirty times.
    for (int i = 0; i < 120; i++) {
        std::string path = "/many/a file with a long name number " + std::to_string(i);
        write_file(v.fs, path.c_str(), std::to_string(i));
        want[path] = std::to_string(i);
    }
    // The root holds 64 entries: names of 8.3 form take one each.
    FRESULT res = FR_OK;
    int made = 0;
    // Creates files until one is refused; made then holds the number that fitted.
    while (res == FR_OK) {
        FIL f;
        std::string path = "/R" + std::to_string(made);
        res = f_open(&v.fs, &f, path.c_str(), FA_WRITE | FA_CREATE_NEW);
        if (res == FR_OK) {
            f_close(&f);
            want[path] = "";
            made++;
        }
    }
    EXPECT_EQ(res, FR_DENIED);
    EXPECT_EQ(made, 62) << "\"many\" takes two entries: its long name and its alias";
    Tree got;
    ASSERT_EQ(read_tree_ff(v.fs, "", got), FR_OK);
    EXPECT_EQ(got, want) << tree_diff(want, got);
    got = read_tree_mtools(v.image);
    EXPECT_EQ(got, want) << tree_diff(want, got);
    EXPECT_FSCK_CLEAN(v.image);
}

TEST(FatDirs, Rename) {
    REQUIRE_FAT_TOOLS();
    Volume v;
    v.format("rename.img", 4096);
    ASSERT_EQ(f_mkdir(&v.fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/a/inner"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/b"), FR_OK);
    write_file(v.fs, "/a/inner/f", "f");
    write_file(v.fs, "/x", "x");
    struct Case {
        const char *from, *to;
        FRESULT result;
    };
    // The rows run in order and build on each other: the second renames what the first moved. A
    // directory may not move into itself or below itself, which would cut it off from the root.
    const Case cases[] = {
        {"/x", "/b/y with a long name", FR_OK},
        {"/b/y with a long name", "/B/Y WITH A LONG NAME", FR_OK}, // only the case changes
        {"/b/Y WITH A LONG NAME", "/a", FR_EXIST},
        {"/a", "/a/inner/a", FR_INVALID_NAME},
        {"/a", "/a/x", FR_INVALID_NAME},
        {"/missing", "/m", FR_NO_FILE},
        {"/a", "/nodir/a", FR_NO_PATH},
        {"/", "/r", FR_INVALID_NAME},
        {"/a/inner", "/b/moved", FR_OK},
    };
    for (const Case &c : cases) EXPECT_EQ(f_rename(&v.fs, c.from, c.to), c.result) << c.from << " -> " << c.to;
    // The moved directory's ".." follows it.
    ASSERT_EQ(f_chdir(&v.fs, "/b/moved"), FR_OK);
    // Goes through the ".." stored in the moved directory. Had it still pointed to /a, the file
    // would turn up there and not as /b/up.
    write_file(v.fs, "../up", "up");
    char cwd[64];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/b/moved");
    Tree want = {{"/a/", ""}, {"/b/", ""}, {"/b/Y WITH A LONG NAME", "x"}, {"/b/moved/", ""}, {"/b/moved/f", "f"},
                 {"/b/up", "up"}};
    Tree got = read_tree_mtools(v.image);
    EXPECT_EQ(got, want) << tree_diff(want, got);
    EXPECT_FSCK_CLEAN(v.image);
}

TEST(FatVolume, LabelsAndSerial) {
    REQUIRE_FAT_TOOLS();
    // Covers a small FAT12 volume and a FAT32 one, whose boot sector is laid out differently.
    for (BYTE opt : {FM_ANY, FM_FAT32}) {
        Volume v;
        v.format("label.img", opt == FM_FAT32 ? 66601 : 4096, opt);
        char label[FF_LABEL_BUF];
        DWORD vsn;
        ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
        EXPECT_STREQ(label, "");
        EXPECT_EQ(vsn, FIXED_VOLID);
        struct Case {
            const char *set, *get;
            FRESULT result;
        };
        // Labels are stored in upper case and hold at most 11 characters, so "twelve chars" is one
        // too long. An empty string removes the label, and the last row sets one again for mlabel
        // to read below.
        const Case cases[] = {
            {"tarnwicky", "TARNWICKY", FR_OK}, {"My Drive", "MY DRIVE", FR_OK}, {"Café", "CAFÉ", FR_OK},
            {"twelve chars", nullptr, FR_INVALID_NAME}, {"a.b", nullptr, FR_INVALID_NAME},
            {" lead", nullptr, FR_INVALID_NAME}, {"日本", nullptr, FR_INVALID_NAME}, {"", "", FR_OK},
            {"TARNWICKY", "TARNWICKY", FR_OK},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(f_setlabel(&v.fs, c.set), c.result) << c.set;
            if (!c.get) continue;
            ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
            EXPECT_STREQ(label, c.get);
        }
        EXPECT_EQ(run("mlabel -s -i " + quote(v.image) + " ::").out, " Volume label is TARNWICKY  \n");
        EXPECT_FSCK_CLEAN(v.image); // also compares the FAT32 boot sector with its backup
    }
}

TEST(FatVolume, StatAndTimes) {
    Volume v;
    v.format("stat.img", 4096);
    write_file(v.fs, "/f", pattern(1234, 0));
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    FILINFO info;
    ASSERT_EQ(f_stat(&v.fs, "/f", &info), FR_OK);
    EXPECT_EQ(info.fsize, 1234u);
    EXPECT_EQ(info.fattrib, AM_ARC);
    EXPECT_EQ(info.fdate, FIXED_FATTIME >> 16);
    EXPECT_EQ(info.ftime, FIXED_FATTIME & 0xFFFF);
    ASSERT_EQ(f_stat(&v.fs, "/d", &info), FR_OK);
    EXPECT_EQ(info.fattrib, AM_DIR);
    // The root has no directory entry of its own, so there is nothing to report about it.
    EXPECT_EQ(f_stat(&v.fs, "/", &info), FR_INVALID_NAME);
    EXPECT_EQ(f_stat(&v.fs, "/nope", &info), FR_NO_FILE);
    // Years count from 1980 in the top 7 bits, then 4 bits of month and 5 of day: 44, 2 and 29
    // give 0x585D.
    info.fdate = (WORD)((2024 - 1980) << 9 | 2 << 5 | 29);
    // Seconds are stored in steps of two, so 58 becomes 29; with 23 hours and 59 minutes that
    // makes 0xBF7D.
    info.ftime = (WORD)(23 << 11 | 59 << 5 | 58 / 2);
    ASSERT_EQ(f_utime(&v.fs, "/f", &info), FR_OK);
    std::string shown = run("mdir -i " + quote(v.image) + " ::/f").out;
    EXPECT_NE(shown.find("2024-02-29  23:59"), std::string::npos) << shown;
}

// ---- damaged volumes ----------------------------------------------------------------

// Damage that a mount cannot see answers FR_INT_ERR where it is met, and
// never loops.
TEST(FatDamage, BrokenChainsAndEntries) {
    struct Case {
        const char *what;
        const char *path;   // opened or listed
        bool directory;
        FRESULT result;
    };
    const Case cases[] = {
        {"first cluster past the end", "/FILE", false, FR_INT_ERR},
        {"chain into a free cluster", "/FILE", false, FR_INT_ERR},
        {"chain in a circle", "/FILE", false, FR_INT_ERR},
        {"chain shorter than the size", "/FILE", false, FR_INT_ERR},
        {"directory chain in a circle", "/DIR", true, FR_INT_ERR},
        {"directory without a cluster", "/DIR", true, FR_INT_ERR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Volume v;
        v.format("damage.img", 4096, FM_ANY, 512);
        write_file(v.fs, "/FILE", pattern(5000, 1)); // clusters 2 to 11
        ASSERT_EQ(f_mkdir(&v.fs, "/DIR"), FR_OK);    // cluster 12
        for (int i = 0; i < 40; i++) write_file(v.fs, ("/DIR/F" + std::to_string(i)).c_str(), ""); // 13 to 15 too
        // Both bases are sector numbers, turned into byte offsets for patch. FILE was created
        // first and has the root's first 32-byte entry, DIR the second. Within an entry, offset 26
        // is the low half of the first cluster and offset 28 the file size.
        uint64_t fat = (uint64_t)v.fs.fatbase * 512, root = (uint64_t)v.fs.dirbase * 512;
        // Changes one 12-bit FAT entry and preserves its neighbour. For cluster 5 the pair is 4
        // and 5, at byte 4 * 3 / 2 = 6. Cluster 5 is the upper half, so 3000 (0xBB8) puts its low
        // digit 8 in the top of the second byte and 0xBB in the third.
        auto fat12 = [&](DWORD clst, DWORD value) {
            // Two clusters share three bytes; rewrite the pair.
            DWORD even = clst & ~1u;
            BYTE b[3];
            int fd = open(v.image.c_str(), O_RDONLY);
            ASSERT_EQ(pread(fd, b, 3, (off_t)(fat + even * 3 / 2)), 3);
            close(fd);
            DWORD lo = b[0] | (b[1] & 0x0F) << 8, hi = b[1] >> 4 | b[2] << 4;
            (clst & 1 ? hi : lo) = value;
            BYTE out[3] = {(BYTE)lo, (BYTE)(lo >> 8 | hi << 4), (BYTE)(hi >> 4)};
            patch(v.image, fat + even * 3 / 2, out, 3);
        };
        // The helper above can edit nothing but 12-bit entries.
        ASSERT_EQ(v.fs.fs_type, FS_FAT12);
        std::string w(c.what);
        if (w == "first cluster past the end") patch16(v.image, root + 26, 4000);
        // The first four clusters are still good, so the error comes in the middle of the read.
        // The few files here occupy the start of the volume, far from cluster 3000.
        if (w == "chain into a free cluster") fat12(5, 3000);
        if (w == "chain in a circle") {
            // Makes clusters 4 to 9 a ring. At its true size of 5000 bytes the read would stop
            // after ten clusters without noticing, so the size is raised to 4000000, more than the
            // whole volume holds.
            fat12(9, 4);
            patch32(v.image, root + 28, 4000000); // long enough to come round
        }
        // 0xFFF ends the chain after clusters 2 to 6, that is 2560 bytes, while the entry still
        // promises 5000.
        if (w == "chain shorter than the size") fat12(6, 0xFFF);
        // The 40 files and the two dot entries fill more than two clusters, so the listing reaches
        // cluster 13 and is sent back to 12.
        if (w == "directory chain in a circle") fat12(13, 12);
        if (w == "directory without a cluster") patch16(v.image, root + 32 + 26, 0);
        // Makes the library read the patched structures afresh. It must succeed, because these
        // faults are not visible in the boot sector.
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        if (c.directory) {
            FF_DIR d;
            FILINFO info;
            FRESULT res = f_opendir(&v.fs, &d, c.path);
            // Ends on an error or on the empty name after the last entry. On a ring without
            // detection, neither would come.
            while (res == FR_OK) {
                res = f_readdir(&d, &info);
                if (info.fname[0] == 0) break;
            }
            EXPECT_EQ(res, c.result);
        } else {
            std::string data;
            FRESULT res;
            read_file_ff(v.fs, c.path, &data, &res);
            EXPECT_EQ(res, c.result);
        }
        // Removing it walks the broken structure too, and must end with an
        // answer.
        FRESULT removed = f_unlink(&v.fs, c.path);
        EXPECT_TRUE(removed == FR_OK || removed == FR_INT_ERR || removed == FR_DENIED) << removed;
    }
}

// A disk error stays with the open file: later reads fail even when the disk works again, so a
// caller cannot carry on past a gap unawares.
TEST(FatDamage, DiskErrorsAreLatched) {
    Volume v;
    v.format("diskerr.img", 4096);
    write_file(v.fs, "/f", pattern(20000, 1));
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/f", FA_READ), FR_OK);
    char buf[600];
    UINT br;
    // The first 600 bytes arrive normally, which leaves the position well inside the 20000 bytes,
    // so the next read has to go to the disk.
    ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
    v.disk.writes_left = 0; // the power is off: reads fail too
    EXPECT_EQ(f_read(&f, buf, sizeof buf, &br), FR_DISK_ERR);
    // Lifts the limit again, so the failure that follows comes from the file's own state.
    v.disk.writes_left = -1;
    EXPECT_EQ(f_read(&f, buf, sizeof buf, &br), FR_DISK_ERR) << "the file stays failed";
    EXPECT_EQ(f_error(&f), FR_DISK_ERR);
    // Closing still succeeds and is not answered with the stored error.
    EXPECT_EQ(f_close(&f), FR_OK);
}
} // namespace
