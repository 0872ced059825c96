// The FAT library against tools no one here wrote. A random sequence of
// file and directory operations runs against the library and against a
// model of the same operations; afterwards fsck.fat must find nothing and
// mtools must read exactly the model's tree. The other way round, volumes
// made by mkfs.fat and filled by mtools must read back with our library as
// the host tree they were filled from.
#include "fatfs_test_support.h"

#include <random>

using namespace fattest;

namespace {

// ---- the model ----------------------------------------------------------------------

// Upper case of the letters the generated names use, so that the model
// sees the same collisions as a volume that ignores case.
std::string fold(const std::string &name) {
    static const std::map<std::string, std::string> upper = {
        {"é", "É"}, {"ï", "Ï"}, {"ü", "Ü"}, {"ά", "Ά"}, {"λ", "Λ"}, {"ε", "Ε"}, {"δ", "Δ"}, {"α", "Α"},
        {"ж", "Ж"}, {"у", "У"}, {"к", "К"},
    };
    static std::map<std::string, std::string> known; // the model asks for the same paths again and again
    auto hit = known.find(name);
    if (hit != known.end()) return hit->second;
    std::string out;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = name[i];
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string ch = name.substr(i, n);
        i += n;
        if (n == 1) {
            out += (char)toupper(c);
        } else {
            auto it = upper.find(ch);
            out += it == upper.end() ? ch : it->second;
        }
    }
    return known[name] = out;
}

std::string parent_of(const std::string &path) {
    std::string p = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    return p.substr(0, p.rfind('/') + 1);
}

std::string leaf_of(const std::string &path) {
    std::string p = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    return p.substr(p.rfind('/') + 1);
}

struct Model {
    Tree tree; // stored names; directories end in "/"

    // The stored path of an entry named path in any case, or "".
    std::string find(const std::string &path) const {
        std::string want = fold(path);
        for (const auto &[p, data] : tree) {
            std::string q = p.back() == '/' ? p.substr(0, p.size() - 1) : p;
            if (fold(q) == want) return p;
        }
        return "";
    }
    bool is_dir(const std::string &p) const { return !p.empty() && p.back() == '/'; }
    bool has_children(const std::string &dir) const {
        auto it = tree.upper_bound(dir);
        return it != tree.end() && it->first.compare(0, dir.size(), dir) == 0;
    }
    std::vector<std::string> dirs() const {
        std::vector<std::string> d = {"/"};
        for (const auto &[p, data] : tree)
            if (is_dir(p)) d.push_back(p);
        return d;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> e;
        for (const auto &[p, data] : tree) e.push_back(p);
        return e;
    }
};

// ---- names and data -------------------------------------------------------------------

const char *const name_stems[] = {
    "data", "Notes", "README", "x", "a b c", "a long name with spaces and a few more words in it", ".hidden",
    "file.tar.gz", "UPPER.TXT", "MiXeD.CaSe", "café", "Ελλάδα", "жук", "日本語", "naïve résumé", "ü+=[];,",
    "CODE.PY", "lib",
};

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(gen); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

std::string random_name(Rng &rng, bool may_be_long = true) {
    std::string name = name_stems[rng.below(sizeof name_stems / sizeof *name_stems)];
    if (rng.chance(60)) name += " " + std::to_string(rng.below(30));
    if (may_be_long && rng.chance(10)) {
        while (name.size() < 150) name += " and more";
    }
    // Flip the case of ASCII letters now and then, for collisions that
    // differ only in case.
    for (char &c : name) {
        if (isalpha((unsigned char)c) && rng.chance(15)) c = (char)(isupper((unsigned char)c) ? tolower(c) : toupper(c));
    }
    return name;
}

// Bytes from a cheap generator seeded by rng: the files are large.
std::string random_data(Rng &rng, size_t n) {
    std::string s(n, 0);
    uint32_t x = rng.gen() | 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}

// ---- the random sequence --------------------------------------------------------------

struct Runner {
    FATFS &fs;
    Model model;
    Rng rng;
    int full_events = 0;

    Runner(FATFS &f, unsigned seed) : fs(f), rng(seed) {}

    // A directory for a new entry. The fixed root of FAT12/16 holds few
    // entries, so it gets only a few short names and is never filled.
    std::string place_for_new(std::string *name) {
        auto dirs = model.dirs();
        size_t in_root = 0;
        for (const auto &[p, d] : model.tree) in_root += parent_of(p) == "/";
        bool fixed_root = fs.fs_type != FS_FAT32;
        std::string dir = dirs[rng.below(dirs.size())];
        if (dir == "/" && fixed_root && in_root >= 8 && dirs.size() > 1) dir = dirs[1 + rng.below(dirs.size() - 1)];
        *name = random_name(rng, !(dir == "/" && fixed_root));
        return dir;
    }

    bool volume_full() {
        DWORD n = 1;
        EXPECT_EQ(f_getfree(&fs, &n), FR_OK);
        return n == 0;
    }

    // Opens path for writing, writes data at ofs and closes; returns the
    // bytes written (short when the volume is full) and the size it ends at.
    UINT write_at(const std::string &path, BYTE mode, FSIZE_t ofs, const std::string &data, FRESULT *res,
                  FSIZE_t *size) {
        FIL f;
        *size = 0;
        *res = f_open(&fs, &f, path.c_str(), mode);
        if (*res != FR_OK) return 0;
        UINT bw = 0;
        bool append = (mode & FA_OPEN_APPEND) == FA_OPEN_APPEND; // opened at the end
        if (append || (*res = f_lseek(&f, ofs)) == FR_OK) *res = f_write(&f, data.data(), (UINT)data.size(), &bw);
        *size = f_size(&f);
        FRESULT closed = f_close(&f);
        if (*res == FR_OK) *res = closed;
        return bw;
    }

    // What a write leaves: zeros up to ofs, the bytes written, and no more
    // than the file's size (a full volume may stop inside the gap).
    void apply_write(const std::string &stored, FSIZE_t ofs, const std::string &data, UINT written, FSIZE_t size) {
        std::string &content = model.tree[stored];
        if (content.size() < ofs) content.resize(ofs, '\0');
        if (content.size() < ofs + written) content.resize(ofs + written);
        content.replace(ofs, written, data.substr(0, written));
        content.resize(size);
    }

    void create_file() {
        std::string name, dir = place_for_new(&name);
        std::string path = dir + name;
        bool fresh_only = rng.chance(30);
        size_t size = rng.chance(10) ? 20000 + rng.below(30000) : rng.below(3000);
        std::string data = random_data(rng, size);
        std::string existing = model.find(path);
        FRESULT res;
        FSIZE_t end;
        UINT written = write_at(path, FA_WRITE | (fresh_only ? FA_CREATE_NEW : FA_CREATE_ALWAYS), 0, data, &res, &end);
        if (!existing.empty() && (fresh_only || model.is_dir(existing))) {
            EXPECT_EQ(res, fresh_only ? FR_EXIST : FR_DENIED) << path;
            return;
        }
        if (res == FR_DENIED && existing.empty() && volume_full()) {
            full_events++; // no room to grow the directory
            return;
        }
        ASSERT_EQ(res, FR_OK) << "create " << path;
        if (written < size) {
            EXPECT_TRUE(volume_full()) << "short write with room left: " << path;
            full_events++;
        }
        std::string stored = existing.empty() ? path : existing; // an existing entry keeps its name
        model.tree[stored] = "";
        apply_write(stored, 0, data, written, end);
    }

    void write_into_file(bool append) {
        std::vector<std::string> files;
        for (const auto &[p, d] : model.tree)
            if (!model.is_dir(p)) files.push_back(p);
        if (files.empty()) return;
        std::string path = files[rng.below(files.size())];
        std::string &content = model.tree[path];
        FSIZE_t ofs = append ? content.size() : rng.below((unsigned)content.size() + 3000);
        std::string data = random_data(rng, rng.below(4000));
        FRESULT res;
        FSIZE_t end;
        // Ask in another case now and then: the same file.
        std::string asked = rng.chance(30) ? fold(path) : path;
        UINT written = write_at(asked, append ? FA_WRITE | FA_OPEN_APPEND : FA_WRITE, append ? 0 : ofs, data, &res, &end);
        ASSERT_EQ(res, FR_OK) << "write " << path;
        if (written < data.size()) {
            EXPECT_TRUE(volume_full());
            full_events++;
        }
        apply_write(path, ofs, data, written, end);
    }

    void make_dir() {
        std::string name, dir = place_for_new(&name);
        std::string path = dir + name;
        FRESULT res = f_mkdir(&fs, path.c_str());
        if (!model.find(path).empty()) {
            EXPECT_EQ(res, FR_EXIST) << path;
        } else if (res == FR_DENIED && volume_full()) {
            full_events++;
        } else {
            ASSERT_EQ(res, FR_OK) << "mkdir " << path;
            model.tree[path + "/"] = "";
        }
    }

    void remove_entry() {
        auto all = model.entries();
        if (all.empty()) return;
        std::string path = all[rng.below(all.size())];
        bool dir = model.is_dir(path);
        std::string name = dir ? path.substr(0, path.size() - 1) : path;
        FRESULT res = f_unlink(&fs, name.c_str());
        if (dir && model.has_children(path)) {
            EXPECT_EQ(res, FR_DENIED) << path;
            return;
        }
        ASSERT_EQ(res, FR_OK) << "remove " << path;
        model.tree.erase(path);
    }

    void rename_entry() {
        auto all = model.entries();
        if (all.empty()) return;
        std::string from = all[rng.below(all.size())];
        bool dir = model.is_dir(from);
        std::string from_name = dir ? from.substr(0, from.size() - 1) : from;
        std::string name, to_dir = place_for_new(&name);
        // Sometimes the same name in another case, in the same place.
        std::string to = rng.chance(15) ? parent_of(from) + fold(leaf_of(from)) : to_dir + name;
        FRESULT res = f_rename(&fs, from_name.c_str(), to.c_str());
        std::string existing = model.find(to);
        if (!existing.empty() && existing != from) {
            EXPECT_EQ(res, FR_EXIST) << from << " -> " << to;
            return;
        }
        std::string inside = fold(to + "/"), moving = fold(from);
        if (dir && inside.size() > moving.size() && inside.compare(0, moving.size(), moving) == 0) {
            EXPECT_EQ(res, FR_INVALID_NAME) << from << " into itself at " << to;
            return;
        }
        if (res == FR_DENIED && volume_full()) {
            full_events++;
            return;
        }
        ASSERT_EQ(res, FR_OK) << "rename " << from << " -> " << to;
        std::string target = dir ? to + "/" : to;
        Tree moved;
        for (auto it = model.tree.begin(); it != model.tree.end();) {
            if (it->first == from || (dir && it->first.compare(0, from.size(), from) == 0)) {
                moved[target + it->first.substr(from.size())] = it->second;
                it = model.tree.erase(it);
            } else {
                ++it;
            }
        }
        model.tree.insert(moved.begin(), moved.end());
    }

    // Fills what is left, to take the volume through being full.
    void fill_volume() {
        std::string path = "/filler " + std::to_string(rng.below(1000));
        if (!model.find(path).empty()) return;
        std::string data = random_data(rng, 1 << 20);
        FRESULT res;
        FSIZE_t end;
        UINT written = write_at(path, FA_WRITE | FA_CREATE_NEW, 0, data, &res, &end);
        if (res == FR_DENIED && volume_full()) return;
        ASSERT_EQ(res, FR_OK);
        model.tree[path] = "";
        apply_write(path, 0, data, written, end);
        EXPECT_TRUE(written == data.size() || volume_full());
        if (written < data.size()) full_events++;
    }

    void check_reads() {
        for (const auto &[p, data] : model.tree) {
            if (model.is_dir(p) || rng.chance(70)) continue;
            FIL f;
            ASSERT_EQ(f_open(&fs, &f, p.c_str(), FA_READ), FR_OK) << p;
            UINT pos = rng.below((unsigned)data.size() + 10), len = rng.below(5000), br;
            std::string got(len, 0);
            ASSERT_EQ(f_lseek(&f, pos), FR_OK);
            ASSERT_EQ(f_read(&f, got.data(), len, &br), FR_OK);
            got.resize(br);
            std::string want = pos < data.size() ? data.substr(pos, len) : "";
            EXPECT_TRUE(got == want) << p << ": " << len << " bytes at " << pos << " differ from the model";
            f_close(&f);
        }
    }

    void step() {
        unsigned r = rng.below(100);
        if (r < 30) create_file();
        else if (r < 45) write_into_file(false);
        else if (r < 52) write_into_file(true);
        else if (r < 64) make_dir();
        else if (r < 78) remove_entry();
        else if (r < 92) rename_entry();
        else if (r < 95) fill_volume();
        else check_reads();
    }
};

// A library volume, or a mkfs.fat one (two FATs, its own layout).
struct VolumeCase {
    const char *name;
    LBA_t sectors;
    const char *mkfs_fat; // null: our f_mkfs
    BYTE opt;
    DWORD au;
    int steps;
};

const VolumeCase volume_cases[] = {
    {"FAT12, ours, 512-byte clusters", 1200, nullptr, FM_ANY, 512, 500},
    {"FAT16, ours, the board's drive", 16376, nullptr, FM_ANY, 0, 500},
    {"FAT32, ours", 66601, nullptr, FM_FAT32, 0, 400},
    {"FAT12, mkfs.fat", 1600, "-F 12 -s 1", 0, 0, 400},
    {"FAT16, mkfs.fat", 16384, "-F 16 -s 2", 0, 0, 400},
    {"FAT32, mkfs.fat", 81920, "-F 32 -s 1", 0, 0, 300},
};

class RandomOperations : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(RandomOperations, ToolsReadWhatTheModelHolds) {
    REQUIRE_FAT_TOOLS();
    const VolumeCase &vc = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::string(vc.name) + ", seed " + std::to_string(seed));
        TestDisk disk;
        std::string image = temp_path("random.img");
        create_image(disk, image, vc.sectors);
        FATFS fs;
        attach(fs, disk);
        if (vc.mkfs_fat) {
            ASSERT_EQ(run(std::string("mkfs.fat ") + vc.mkfs_fat + " " + quote(image)).status, 0);
        } else {
            BYTE work[1024];
            ASSERT_EQ(f_mkfs(&fs, vc.opt, vc.au, work, sizeof work), FR_OK);
        }
        ASSERT_EQ(f_mount(&fs), FR_OK);
        Runner runner(fs, seed);
        for (int i = 0; i < vc.steps && !::testing::Test::HasFatalFailure(); i++) runner.step();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        Tree ours;
        ASSERT_EQ(read_tree_ff(fs, "", ours), FR_OK);
        EXPECT_EQ(ours, runner.model.tree) << tree_diff(runner.model.tree, ours);
        EXPECT_FSCK_CLEAN(image);
        Tree theirs = read_tree_mtools(image);
        EXPECT_EQ(theirs, runner.model.tree) << tree_diff(runner.model.tree, theirs);
        // The sequences reach a full volume on the small ones.
        if (vc.sectors < 2000) { EXPECT_GT(runner.full_events, 0); }
        close_image(disk);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, RandomOperations, ::testing::ValuesIn(volume_cases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- the other way round -----------------------------------------------------------------

// A host tree of long names, subdirectories and sizes from empty to many
// clusters, copied in with mtools; small files are deleted from among the
// rest before the large ones go in, so that those are fragmented.
Tree fill_with_mtools(const std::string &target, unsigned seed) {
    Rng rng(seed);
    std::filesystem::path host = temp_path("host-tree");
    std::filesystem::remove_all(host);
    std::filesystem::create_directories(host);
    Tree tree;
    std::vector<std::string> dirs = {"/"};
    for (int i = 0; i < 6; i++) {
        std::string dir = dirs[rng.below(dirs.size())] + "dir " + std::to_string(i) + (i % 2 ? " é" : "") + "/";
        EXPECT_EQ(run("mmd -i " + quote(target) + " " + quote("::" + dir.substr(0, dir.size() - 1))).status, 0) << dir;
        dirs.push_back(dir);
        tree[dir] = "";
    }
    // Small files first, every other one removed again, then large ones.
    std::vector<std::string> small;
    auto put = [&](const std::string &path, const std::string &data) {
        std::filesystem::path src = host / "src";
        write_host_file(src, data);
        EXPECT_EQ(run("mcopy -i " + quote(target) + " " + quote(src.string()) + " " + quote("::" + path)).status, 0)
            << path;
    };
    const char *shapes[] = {"UPPER%d.TXT", "lower%d.txt", "Mixed Case %d.Data", "имя файла %d", "%d",
                            "a name long enough to need several long-name slots, number %d.txt"};
    for (int i = 0; i < 40; i++) {
        char name[128];
        snprintf(name, sizeof name, shapes[i % 6], i);
        std::string path = dirs[rng.below(dirs.size())] + name;
        std::string data = random_data(rng, rng.below(1500));
        put(path, data);
        small.push_back(path);
        tree[path] = data;
    }
    for (size_t i = 0; i < small.size(); i += 2) {
        EXPECT_EQ(run("mdel -i " + quote(target) + " " + quote("::" + small[i])).status, 0);
        tree.erase(small[i]);
    }
    for (int i = 0; i < 8; i++) {
        std::string path = dirs[rng.below(dirs.size())] + "large file " + std::to_string(i) + ".bin";
        std::string data = random_data(rng, 20000 + rng.below(60000));
        put(path, data);
        tree[path] = data;
    }
    return tree;
}

struct ForeignCase {
    const char *name;
    LBA_t sectors;
    const char *mkfs_fat;
    LBA_t offset; // the volume's start, behind a partition table when not 0
};

const ForeignCase foreign_cases[] = {
    {"FAT12", 4000, "-F 12 -s 1", 0},
    {"FAT16", 20000, "-F 16 -s 4", 0},
    {"FAT32", 81920, "-F 32 -s 1", 0},
    {"FAT16 in a partition", 20480, "-F 16 -s 2", 2048},
};

class ForeignVolumes : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignVolumes, ReadBackAsWritten) {
    REQUIRE_FAT_TOOLS();
    const ForeignCase &fc = GetParam();
    std::string image = temp_path("foreign.img");
    TestDisk disk;
    create_image(disk, image, fc.sectors);
    std::string target = image;
    if (fc.offset) {
        // A partition table with one FAT16 partition where the volume is.
        BYTE mbr[512] = {};
        LBA_t size = fc.sectors - fc.offset;
        BYTE entry[16] = {0, 0, 0, 0, 0x06, 0, 0, 0, (BYTE)fc.offset, (BYTE)(fc.offset >> 8), 0, 0,
                          (BYTE)size, (BYTE)(size >> 8), (BYTE)(size >> 16), 0};
        memcpy(mbr + 0x1BE, entry, 16);
        mbr[510] = 0x55, mbr[511] = 0xAA;
        ASSERT_EQ(pwrite(disk.fd, mbr, 512, 0), 512);
        ASSERT_EQ(run(std::string("mkfs.fat ") + fc.mkfs_fat + " --offset=" + std::to_string(fc.offset) + " " +
                      quote(image) + " " + std::to_string(size / 2))
                      .status,
                  0);
        target = image + "@@" + std::to_string(fc.offset * 512);
    } else {
        ASSERT_EQ(run(std::string("mkfs.fat ") + fc.mkfs_fat + " " + quote(image)).status, 0);
    }
    Tree want = fill_with_mtools(target, 7);
    for (BYTE part : {(BYTE)0, (BYTE)(fc.offset ? 1 : 0)}) {
        FATFS fs;
        attach(fs, disk, part);
        ASSERT_EQ(f_mount(&fs), FR_OK) << "part " << (int)part;
        Tree got;
        ASSERT_EQ(read_tree_ff(fs, "", got), FR_OK);
        EXPECT_EQ(got, want) << tree_diff(want, got);
        // Short names without long ones come back in the case mtools gave them.
        FILINFO info;
        for (const auto &[path, data] : want) {
            if (path.back() == '/') continue;
            ASSERT_EQ(f_stat(&fs, fold(path).c_str(), &info), FR_OK) << path;
            EXPECT_EQ(leaf_of(path), info.fname);
            EXPECT_EQ(info.fsize, data.size());
        }
    }
    close_image(disk);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ForeignVolumes, ::testing::ValuesIn(foreign_cases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

} // namespace
