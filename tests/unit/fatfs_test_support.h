// Shared by the FAT library's tests: a block device over an image file that
// can lose power after any sector write, the glue the library calls, and
// the real tools (fsck.fat, mtools) that judge what the library writes.
// Include it from exactly one file per test program: it defines the glue.
#pragma once

#include "diskio.h"
#include "ff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fattest {

// The board's fixed time stamp for everything it writes (2016-09-01 16:43:34).
constexpr DWORD FIXED_FATTIME = 0x49218571;
constexpr DWORD FIXED_VOLID = 0x1234ABCD;

struct SectorWrite {
    LBA_t sector;
    std::vector<BYTE> data;
};

// A disk over an image file. After writes_left more sector writes the power
// is off: the write that would exceed it and everything after fail, and the
// file keeps exactly the sectors written before.
struct TestDisk {
    int fd = -1;
    LBA_t sectors = 0;
    bool write_protected = false;
    long writes_left = -1; // -1: no cut
    long sector_writes = 0;
    std::vector<SectorWrite> *log = nullptr; // when set, every sector written is recorded

    bool powered() const { return writes_left != 0; }
};

// A directory of this test program's own, removed when it exits.
inline std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/tw-fatfs-XXXXXX";
        char *d = mkdtemp(tmpl);
        if (!d) return "/tmp";
        dir = d;
        atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

inline std::string temp_path(const std::string &name) { return temp_dir() + "/" + name; }

// A new image of the given size, all zeros (a sparse file), opened on disk.
inline void create_image(TestDisk &disk, const std::string &path, LBA_t sectors) {
    if (disk.fd >= 0) close(disk.fd);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, (off_t)sectors * FF_SECTOR_SIZE), 0);
    disk.fd = fd;
    disk.sectors = sectors;
}

inline void open_image(TestDisk &disk, const std::string &path) {
    if (disk.fd >= 0) close(disk.fd);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    disk.fd = fd;
    disk.sectors = (LBA_t)(st.st_size / FF_SECTOR_SIZE);
}

inline void close_image(TestDisk &disk) {
    if (disk.fd >= 0) close(disk.fd);
    disk.fd = -1;
}

// A zeroed volume record on the disk.
inline void attach(FATFS &fs, TestDisk &disk, BYTE part = 0) {
    memset(&fs, 0, sizeof fs);
    fs.drv = &disk;
    fs.part = part;
}

struct CommandResult {
    int status;
    std::string out;
};

// Runs a shell command with mtools' settings for image files; stdout and
// stderr together.
inline CommandResult run(const std::string &cmd) {
    std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 LC_ALL=C.UTF-8 " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The tools are installed by the set-up script; say so when they are not.
inline bool have_tools() {
    return run("command -v fsck.fat || test -x /usr/sbin/fsck.fat || test -x /sbin/fsck.fat").status == 0 &&
           run("command -v mcopy && command -v mdir && command -v mmd").status == 0;
}
#define REQUIRE_FAT_TOOLS() \
    ASSERT_TRUE(fattest::have_tools()) << "fsck.fat (dosfstools) and mtools are needed: run tools/setup-deps"

inline std::string fsck_command() {
    for (const char *p : {"/usr/sbin/fsck.fat", "/sbin/fsck.fat"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "fsck.fat";
}

// What fsck.fat -n says about an image, less its banner and its summary
// line: empty for a clean volume.
inline std::vector<std::string> fsck_findings(const std::string &image, int *status = nullptr) {
    CommandResult r = run(fsck_command() + " -n " + quote(image));
    if (status) *status = r.status;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        start = end + 1;
        if (line.rfind("fsck.fat ", 0) == 0) continue;
        if (line.rfind(image + ": ", 0) == 0 && line.find(" files, ") != std::string::npos) continue;
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::string join(const std::vector<std::string> &lines) {
    std::string s;
    for (const auto &l : lines) s += l + "\n";
    return s;
}

#define EXPECT_FSCK_CLEAN(image)                                             \
    do {                                                                     \
        int fsck_status_;                                                    \
        auto findings_ = fattest::fsck_findings(image, &fsck_status_);       \
        EXPECT_TRUE(findings_.empty() && fsck_status_ == 0)                  \
            << "fsck.fat -n " << (image) << ":\n" << fattest::join(findings_); \
    } while (0)

// ---- trees ------------------------------------------------------------------

// A volume's content: every directory (with a trailing "/") and every file
// with its bytes, by path from the root ("/a/b.txt").
using Tree = std::map<std::string, std::string>;

inline std::string tree_diff(const Tree &want, const Tree &got) {
    std::string s;
    for (const auto &[path, data] : want) {
        auto it = got.find(path);
        if (it == got.end()) {
            s += "missing " + path + "\n";
        } else if (it->second != data) {
            s += "differs " + path + " (" + std::to_string(data.size()) + " vs " + std::to_string(it->second.size()) +
                 " bytes)\n";
        }
    }
    for (const auto &[path, data] : got) {
        if (!want.count(path)) s += "extra " + path + "\n";
    }
    return s;
}

inline void read_file_ff(FATFS &fs, const std::string &path, std::string *out, FRESULT *res) {
    FIL f;
    *res = f_open(&fs, &f, path.c_str(), FA_READ);
    if (*res != FR_OK) return;
    out->clear();
    char buf[3000]; // not a multiple of a sector, to mix partial and whole-sector reads
    for (;;) {
        UINT br;
        *res = f_read(&f, buf, sizeof buf, &br);
        if (*res != FR_OK) break;
        out->append(buf, br);
        if (br < sizeof buf) break;
    }
    FRESULT closed = f_close(&f);
    if (*res == FR_OK) *res = closed;
}

// Lists the volume through the library.
inline FRESULT read_tree_ff(FATFS &fs, const std::string &dir, Tree &tree) {
    FF_DIR d;
    FRESULT res = f_opendir(&fs, &d, dir.empty() ? "/" : dir.c_str());
    if (res != FR_OK) return res;
    std::vector<std::pair<std::string, bool>> entries;
    static FILINFO info; // large; tests run one at a time
    for (;;) {
        res = f_readdir(&d, &info);
        if (res != FR_OK || info.fname[0] == 0) break;
        entries.push_back({info.fname, (info.fattrib & AM_DIR) != 0});
    }
    f_closedir(&d);
    if (res != FR_OK) return res;
    for (const auto &[name, is_dir] : entries) {
        std::string path = dir + "/" + name;
        if (is_dir) {
            tree[path + "/"] = "";
            if ((res = read_tree_ff(fs, path, tree)) != FR_OK) return res;
        } else {
            std::string data;
            read_file_ff(fs, path, &data, &res);
            if (res != FR_OK) return res;
            tree[path] = data;
        }
    }
    return FR_OK;
}

inline std::string read_host_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::filesystem::path &p, const std::string &data) {
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), (std::streamsize)data.size());
}

// The tree of a host directory.
inline Tree read_tree_host(const std::filesystem::path &root) {
    Tree tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
        std::string rel = "/" + std::filesystem::relative(it->path(), root).string();
        if (it->is_directory()) {
            tree[rel + "/"] = "";
        } else {
            tree[rel] = read_host_file(it->path());
        }
    }
    return tree;
}

// The tree as mtools reads it: everything copied out with mcopy.
inline Tree read_tree_mtools(const std::string &image, const std::string &image_suffix = "") {
    std::filesystem::path out = temp_path("mcopy-out");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    CommandResult r = run("mcopy -s -n -i " + quote(image + image_suffix) + " '::*' " + quote(out.string()));
    Tree tree = read_tree_host(out);
    // An empty volume makes mcopy complain that nothing matched.
    if (r.status != 0 && !tree.empty()) ADD_FAILURE() << "mcopy failed: " << r.out;
    return tree;
}

// ---- glue ---------------------------------------------------------------------

} // namespace fattest

DWORD get_fattime(void) { return fattest::FIXED_FATTIME; }
DWORD make_volid(void) { return fattest::FIXED_VOLID; }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    auto *disk = static_cast<fattest::TestDisk *>(drv);
    if (!disk || !disk->powered()) return RES_ERROR;
    if ((uint64_t)sector + count > disk->sectors) return RES_ERROR;
    ssize_t n = pread(disk->fd, buff, (size_t)count * FF_SECTOR_SIZE, (off_t)sector * FF_SECTOR_SIZE);
    return n == (ssize_t)count * FF_SECTOR_SIZE ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    auto *disk = static_cast<fattest::TestDisk *>(drv);
    if (!disk || !disk->powered()) return RES_ERROR;
    if (disk->write_protected) return RES_WRPRT;
    if ((uint64_t)sector + count > disk->sectors) return RES_ERROR;
    for (UINT i = 0; i < count; i++) {
        if (disk->writes_left == 0) return RES_ERROR;
        const BYTE *data = buff + (size_t)i * FF_SECTOR_SIZE;
        if (pwrite(disk->fd, data, FF_SECTOR_SIZE, (off_t)(sector + i) * FF_SECTOR_SIZE) != FF_SECTOR_SIZE)
            return RES_ERROR;
        if (disk->log) disk->log->push_back({sector + i, std::vector<BYTE>(data, data + FF_SECTOR_SIZE)});
        disk->sector_writes++;
        if (disk->writes_left > 0) disk->writes_left--;
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    auto *disk = static_cast<fattest::TestDisk *>(drv);
    if (!disk) return RES_PARERR;
    switch (cmd) {
    case CTRL_SYNC:
        return disk->powered() ? RES_OK : RES_ERROR;
    case GET_SECTOR_COUNT:
        *static_cast<LBA_t *>(buff) = disk->sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<WORD *>(buff) = FF_SECTOR_SIZE;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<DWORD *>(buff) = 1;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *static_cast<DSTATUS *>(buff) = (disk->fd < 0 ? STA_NOINIT : 0) | (disk->write_protected ? STA_PROTECT : 0);
        return RES_OK;
    default:
        return RES_PARERR;
    }
}
