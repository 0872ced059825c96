// Shared by the FAT library's tests: a block device over an image file that
// can lose power after any sector write, the glue the library calls, and
// the real tools (fsck.fat, mtools) that judge what the library writes.
// Include it from exactly one file per test program: it defines the glue.
#pragma once

#include "diskio.h"
#include "ff.h"

#include "fat_tools.h"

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

// ---- trees on the library's side ----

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

// ---- glue ---------------------------------------------------------------------

} // namespace fattest

DWORD get_fattime(void) { return fattest::FIXED_FATTIME; }
DWORD make_volid(void) { return fattest::FIXED_VOLID; }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    auto *disk = static_cast<fattest::TestDisk *>(drv);
    if (!disk || !disk->powered()) return RES_ERROR;
    if ((uint64_t)sector + count > disk->sectors) return RES_ERROR;
    ssize_t n = pread(disk->fd, buff, (size_t)count * FF_SECTOR_SIZE, (off_t)sector * FF_SECTOR_SIZE);
    return n == (ssize_t)((size_t)count * FF_SECTOR_SIZE) ? RES_OK : RES_ERROR;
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
