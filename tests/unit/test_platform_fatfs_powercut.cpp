// Power cuts at every sector write of a write-and-sync sequence. The
// sequence runs once on a disk that records every sector written; then,
// for every n, the image holding the first n of those writes is checked as
// the disk a cut after write n would leave: the volume mounts, fsck.fat
// finds nothing worse than lost space, and every file synced before the cut
// (and not being changed when it came) reads back intact. A sample of real
// cuts, with a disk that stops writing after n sectors, must leave exactly
// those images.
#include "fatfs_test_support.h"

#include <functional>
#include <regex>

using namespace fattest;

namespace {

std::string bytes(size_t n, unsigned seed) { return pseudo_random_bytes(n, seed); }

// One step of the sequence: what it does, and the paths it changes (which
// may hold anything after a cut inside the step).
struct Step {
    std::string what;
    std::vector<std::string> changes;
    std::function<FRESULT(FATFS &, Tree &)> run;
};

// Writes data into path at ofs; the model keeps it under the name the entry
// has on disk, stored.
FRESULT put(FATFS &fs, Tree &model, const std::string &path, const std::string &stored, FSIZE_t ofs,
            const std::string &data, BYTE mode) {
    FIL f;
    FRESULT res = f_open(&fs, &f, path.c_str(), mode);
    if (res != FR_OK) return res;
    UINT bw = 0;
    if ((mode & FA_OPEN_APPEND) != FA_OPEN_APPEND) res = f_lseek(&f, ofs);
    // In pieces, with a sync between, as programs write.
    for (size_t done = 0; res == FR_OK && done < data.size(); done += bw) {
        UINT n = (UINT)std::min<size_t>(data.size() - done, 1500);
        res = f_write(&f, data.data() + done, n, &bw);
        if (res == FR_OK && bw != n) res = FR_DENIED;
        if (res == FR_OK && done % 4500 == 0) res = f_sync(&f);
    }
    FSIZE_t end_ofs = f_tell(&f);
    FRESULT closed = f_close(&f);
    if (res != FR_OK || closed != FR_OK) return res != FR_OK ? res : closed;
    std::string &content = model[stored];
    if (mode & FA_CREATE_ALWAYS) content.clear();
    size_t at = (mode & FA_OPEN_APPEND) == FA_OPEN_APPEND ? end_ofs - data.size() : ofs;
    if (content.size() < at) content.resize(at, '\0');
    if (content.size() < at + data.size()) content.resize(at + data.size());
    content.replace(at, data.size(), data);
    return FR_OK;
}

std::vector<Step> sequence() {
    std::vector<Step> steps;
    auto write = [&](std::string what, std::string path, FSIZE_t ofs, std::string data, BYTE mode,
                     std::string stored = "") {
        if (stored.empty()) stored = path;
        steps.push_back({what, {stored}, [=](FATFS &fs, Tree &m) { return put(fs, m, path, stored, ofs, data, mode); }});
    };
    auto mkdir = [&](std::string path) {
        steps.push_back({"mkdir " + path, {path + "/"}, [=](FATFS &fs, Tree &m) {
                             FRESULT res = f_mkdir(&fs, path.c_str());
                             if (res == FR_OK) m[path + "/"] = "";
                             return res;
                         }});
    };
    auto unlink = [&](std::string path, bool dir) {
        std::string key = dir ? path + "/" : path;
        steps.push_back({"remove " + path, {key}, [=](FATFS &fs, Tree &m) {
                             FRESULT res = f_unlink(&fs, path.c_str());
                             if (res == FR_OK) m.erase(key);
                             return res;
                         }});
    };
    constexpr BYTE create = FA_WRITE | FA_CREATE_ALWAYS;
    // Far enough into the FAT to pass FAT12 entries that straddle sectors.
    write("a large file", "/large.bin", 0, bytes(200000, 9), create);
    write("a new file of several clusters", "/first file.bin", 0, bytes(9000, 1), create);
    mkdir("/a directory with a long name");
    // Entry sets of long names that cross sector boundaries, and enough of
    // them to grow the directory by a cluster.
    for (int i = 0; i < 14; i++) {
        std::string name = "/a directory with a long name/entry number " + std::to_string(i) + " of many.txt";
        write("a small file", name, 0, bytes(100 + i, 10 + i), create);
    }
    write("overwrite inside", "/first file.bin", 3000, bytes(2000, 2), FA_WRITE);
    write("append", "/first file.bin", 0, bytes(5000, 3), FA_WRITE | FA_OPEN_APPEND);
    write("a second large file", "/SECOND.DAT", 0, bytes(20000, 4), create);
    write("truncate by rewrite", "/first file.bin", 0, bytes(700, 5), create);
    unlink("/SECOND.DAT", false);
    // A directory that grows into the clusters just freed, which still hold
    // that file's bytes.
    mkdir("/second directory");
    for (int i = 0; i < 24; i++)
        write("an entry", "/second directory/another entry with a long name " + std::to_string(i), 0, "", create);
    write("a write past the end", "/gap.bin", 6000, bytes(1000, 6), FA_WRITE | FA_OPEN_ALWAYS);
    for (int i = 0; i < 14; i += 3)
        unlink("/a directory with a long name/entry number " + std::to_string(i) + " of many.txt", false);
    mkdir("/empty");
    write("reuse the freed space", "/third.bin", 0, bytes(15000, 7), create);
    unlink("/empty", true);
    write("rewrite in another case", "/FIRST FILE.BIN", 0, bytes(1200, 8), create, "/first file.bin");
    return steps;
}

struct Recorded {
    std::vector<SectorWrite> log;
    std::vector<long> ends;     // the write count when each step had finished
    std::vector<Tree> models;   // what the volume held after each step
};

Recorded record(const std::string &image, const std::vector<Step> &steps) {
    Recorded r;
    TestDisk disk;
    open_image(disk, image);
    disk.log = &r.log;
    FATFS fs;
    attach(fs, disk);
    Tree model;
    for (const Step &s : steps) {
        FRESULT res = s.run(fs, model);
        EXPECT_EQ(res, FR_OK) << s.what;
        r.ends.push_back((long)r.log.size());
        r.models.push_back(model);
    }
    close_image(disk);
    return r;
}

struct PowerCase {
    const char *name;
    LBA_t sectors;
    BYTE opt;
    DWORD au;
};

const PowerCase power_cases[] = {
    {"FAT12", 1200, FM_ANY, 512},
    {"FAT16, the board's drive", 16376, FM_ANY, 0},
    {"FAT32", 66601, FM_FAT32, 512},
};

class PowerCut : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerCut, EveryPrefixOfTheWritesIsASoundVolume) {
    REQUIRE_FAT_TOOLS();
    const PowerCase &pc = GetParam();
    std::string base = temp_path("cut-base.img"), image = temp_path("cut.img");
    {
        TestDisk disk;
        create_image(disk, base, pc.sectors);
        FATFS fs;
        attach(fs, disk);
        BYTE work[512];
        ASSERT_EQ(f_mkfs(&fs, pc.opt, pc.au, work, sizeof work), FR_OK);
        close_image(disk);
    }
    std::vector<Step> steps = sequence();
    ASSERT_EQ(run("cp --sparse=always " + quote(base) + " " + quote(image)).status, 0);
    Recorded rec = record(image, steps);
    ASSERT_FALSE(HasFailure());

    // Replay the writes one by one over the formatted image.
    ASSERT_EQ(run("cp --sparse=always " + quote(base) + " " + quote(image)).status, 0);
    TestDisk disk;
    open_image(disk, image);
    std::set<std::string> findings_seen;
    size_t step = 0; // the first step not finished at the cut
    for (long n = 0; n <= (long)rec.log.size(); n++) {
        if (n > 0) {
            const SectorWrite &w = rec.log[n - 1];
            ASSERT_EQ(pwrite(disk.fd, w.data.data(), FF_SECTOR_SIZE, (off_t)w.sector * FF_SECTOR_SIZE), FF_SECTOR_SIZE);
        }
        while (step < steps.size() && rec.ends[step] <= n) step++;
        SCOPED_TRACE("cut after write " + std::to_string(n) + " of " + std::to_string(rec.log.size()) + ", in step \"" +
                     (step < steps.size() ? steps[step].what : std::string("none")) + "\"");
        FATFS fs;
        attach(fs, disk);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        int status;
        for (const std::string &line : fsck_findings(image, &status)) {
            EXPECT_TRUE(benign(line)) << line;
            findings_seen.insert(std::regex_replace(line, std::regex(R"(\d+)"), "N"));
        }
        // Every file synced before the cut and not in the step being cut
        // reads back intact; the whole tree reads without error.
        Tree got;
        ASSERT_EQ(read_tree_ff(fs, "", got), FR_OK);
        if (step == 0) continue;
        const Tree &committed = rec.models[step - 1];
        std::set<std::string> changing;
        if (step < steps.size()) changing.insert(steps[step].changes.begin(), steps[step].changes.end());
        for (const auto &[path, data] : committed) {
            if (changing.count(path)) continue;
            auto it = got.find(path);
            ASSERT_TRUE(it != got.end()) << path << " is lost";
            EXPECT_TRUE(it->second == data) << path << " changed";
        }
        if (HasFailure()) break;
    }
    close_image(disk);

    // Real cuts leave the same images as the replay.
    for (long n : {(long)rec.log.size() / 7, (long)rec.log.size() / 3, (long)rec.log.size() / 2 + 1}) {
        std::string cut = temp_path("real-cut.img"), replay = temp_path("replay.img");
        ASSERT_EQ(run("cp --sparse=always " + quote(base) + " " + quote(cut)).status, 0);
        TestDisk d;
        open_image(d, cut);
        d.writes_left = n;
        FATFS fs;
        attach(fs, d);
        Tree model;
        for (const Step &s : steps) {
            if (s.run(fs, model) != FR_OK) break;
        }
        close_image(d);
        ASSERT_EQ(run("cp --sparse=always " + quote(base) + " " + quote(replay)).status, 0);
        TestDisk r;
        open_image(r, replay);
        for (long i = 0; i < n; i++) {
            const SectorWrite &w = rec.log[i];
            ASSERT_EQ(pwrite(r.fd, w.data.data(), FF_SECTOR_SIZE, (off_t)w.sector * FF_SECTOR_SIZE), FF_SECTOR_SIZE);
        }
        close_image(r);
        EXPECT_EQ(run("cmp -s " + quote(cut) + " " + quote(replay)).status, 0) << "cut after " << n << " writes";
    }
    // What the cuts left, for the log.
    printf("fsck.fat after %zu cuts found:\n%s", rec.log.size() + 1,
           join({findings_seen.begin(), findings_seen.end()}).c_str());
}

INSTANTIATE_TEST_SUITE_P(Volumes, PowerCut, ::testing::ValuesIn(power_cases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

} // namespace
