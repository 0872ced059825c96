// libFuzzer target: the input is a disk image. It is mounted and walked
// (listing, stat, reads, seeks with and without the fast-seek table, the
// current directory), then written (a file, a directory, a rename, a
// removal, a label) and walked again. Whatever the image holds, the library
// must answer with results, never crash, hang or touch memory outside its
// records. Budgets bound the walk, so a huge but valid volume stays quick.
//
// The partition asked for comes from the input's length (0 to 4), so the
// fuzzer reaches the partition-table paths too.
#include "diskio.h"
#include "ff.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct FuzzDisk {
    BYTE *data;
    LBA_t sectors;
};

FuzzDisk disk;
int entries_left;
int lookups_left; // each lookup scans its directory from the start
size_t bytes_left;
char first_file[1024], first_dir[1024]; // of the image's own, for the writes

void read_some(FATFS *fs, const char *path) {
    FIL f;
    if (f_open(fs, &f, path, FA_READ) != FR_OK) return;
    static BYTE buf[5000];
    UINT br;
    f_read(&f, buf, 700, &br);
    if (f_lseek(&f, f_size(&f) / 3) == FR_OK) f_read(&f, buf, sizeof buf, &br);
    DWORD table[64] = {64};
    f.cltbl = table;
    if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
        f_lseek(&f, f_size(&f) / 2);
        f_read(&f, buf, 600, &br);
    }
    f.cltbl = nullptr;
    while (bytes_left > 0 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br > 0) {
        bytes_left = br > bytes_left ? 0 : bytes_left - br;
    }
    f_close(&f);
}

void walk(FATFS *fs, char *path, size_t len, int depth) {
    FF_DIR d;
    if (depth > 6 || f_opendir(fs, &d, path) != FR_OK) return;
    static FILINFO info, st;
    while (entries_left-- > 0) {
        if (f_readdir(&d, &info) != FR_OK || info.fname[0] == 0) break;
        size_t n = strlen(info.fname);
        if (len + n + 2 > 1024) continue;
        path[len] = '/';
        memcpy(path + len + 1, info.fname, n + 1);
        if (lookups_left-- > 0) f_stat(fs, path, &st);
        if (info.fattrib & AM_DIR) {
            if (!first_dir[0]) strcpy(first_dir, path);
            walk(fs, path, len + 1 + n, depth + 1);
        } else {
            if (!first_file[0]) strcpy(first_file, path);
            read_some(fs, path);
        }
        path[len] = 0;
    }
    f_closedir(&d);
}

void walk_all(FATFS *fs) {
    static char path[1024];
    path[0] = 0;
    entries_left = 300;
    lookups_left = 60;
    bytes_left = 1 << 18;
    walk(fs, path, 0, 0);
    static char label[FF_LABEL_BUF];
    DWORD vsn, free_clusters;
    f_getlabel(fs, label, &vsn);
    f_getfree(fs, &free_clusters);
}

void write_some(FATFS *fs) {
    static BYTE data[3000];
    for (size_t i = 0; i < sizeof data; i++) data[i] = (BYTE)(i * 7);
    FIL f;
    UINT bw;
    if (f_open(fs, &f, "/fuzz file.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&f, data, sizeof data, &bw);
        f_lseek(&f, 10000);
        f_write(&f, data, 100, &bw);
        f_close(&f);
    }
    f_mkdir(fs, "/Fuzz Dir");
    f_rename(fs, "/fuzz file.txt", "/Fuzz Dir/renamed é.txt");
    f_chdir(fs, "/Fuzz Dir");
    static char cwd[256];
    f_getcwd(fs, cwd, sizeof cwd);
    if (f_open(fs, &f, "renamed é.txt", FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
        f_write(&f, data, 1000, &bw);
        f_close(&f);
    }
    f_chdir(fs, "/");
    // Something of the image's own, if it has anything.
    FF_DIR d;
    static FILINFO info;
    if (f_opendir(fs, &d, "/") == FR_OK) {
        if (f_readdir(&d, &info) == FR_OK && info.fname[0] != 0) {
            static char path[FF_LFN_BUF + 2];
            path[0] = '/';
            strcpy(path + 1, info.fname);
            f_unlink(fs, path);
        }
        f_closedir(&d);
    }
    f_unlink(fs, "/Fuzz Dir/renamed é.txt");
    f_setlabel(fs, "FUZZ");

    // Writes into the image's own files and directories, whatever state
    // their chains are in.
    if (first_file[0]) {
        if (f_open(fs, &f, first_file, FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
            f_write(&f, data, 700, &bw);
            f_lseek(&f, 0);
            f_write(&f, data, 10, &bw);
            f_close(&f);
        }
        if (f_open(fs, &f, first_file, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            f_write(&f, data, 1000, &bw);
            f_close(&f);
        }
    }
    if (first_dir[0]) {
        static char path[1200];
        for (int i = 0; i < 20; i++) {
            snprintf(path, sizeof path, "%s/a new entry with a long name %d", first_dir, i);
            if (f_open(fs, &f, path, FA_WRITE | FA_CREATE_NEW) != FR_OK) break;
            f_close(&f);
        }
        snprintf(path, sizeof path, "%s/sub", first_dir);
        f_mkdir(fs, path);
        f_chdir(fs, path);
        f_getcwd(fs, cwd, sizeof cwd);
        f_chdir(fs, "/");
        f_rename(fs, first_dir, "/Fuzz Dir/moved");
        f_unlink(fs, path);
    }
}

} // namespace

DWORD get_fattime(void) { return 0x49218571; }
DWORD make_volid(void) { return 0x12345678; }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    FuzzDisk *d = (FuzzDisk *)drv;
    if ((uint64_t)sector + count > d->sectors) return RES_ERROR;
    memcpy(buff, d->data + (size_t)sector * FF_SECTOR_SIZE, (size_t)count * FF_SECTOR_SIZE);
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    FuzzDisk *d = (FuzzDisk *)drv;
    if ((uint64_t)sector + count > d->sectors) return RES_ERROR;
    memcpy(d->data + (size_t)sector * FF_SECTOR_SIZE, buff, (size_t)count * FF_SECTOR_SIZE);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    FuzzDisk *d = (FuzzDisk *)drv;
    switch (cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(LBA_t *)buff = d->sectors;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *(DSTATUS *)buff = 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < FF_SECTOR_SIZE || size > (8u << 20)) return 0;
    disk.sectors = (LBA_t)(size / FF_SECTOR_SIZE);
    disk.data = (BYTE *)malloc((size_t)disk.sectors * FF_SECTOR_SIZE);
    memcpy(disk.data, data, (size_t)disk.sectors * FF_SECTOR_SIZE);
    static FATFS fs;
    memset(&fs, 0, sizeof fs);
    first_file[0] = first_dir[0] = 0;
    fs.drv = &disk;
    fs.part = (BYTE)(size % 5);
    if (f_mount(&fs) == FR_OK) {
        walk_all(&fs);
        write_some(&fs);
        walk_all(&fs);
    }
    free(disk.data);
    return 0;
}
