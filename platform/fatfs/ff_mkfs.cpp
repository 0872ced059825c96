// Formatting. The FAT type and cluster size follow the volume size the way
// standard formatters choose them: FAT12 up to 8400 sectors (about 4 MB),
// FAT16 below 512 MiB, FAT32 from there, with the cluster sizes of the
// published FAT16 and FAT32 tables.
#include "ff_internal.h"

using namespace ff;

namespace {

// One FAT: a second copy cannot be written at the same instant as the
// first, and a cut between the two leaves copies that disagree.
constexpr DWORD NUM_FATS = 1;
constexpr DWORD FAT12_UP_TO = 8400;    // sectors
constexpr DWORD FAT32_FROM = 1048576;  // sectors (512 MiB), when both types are allowed
constexpr DWORD MAX_AUTO_CLUSTER = 64; // sectors; larger clusters are not for every host

struct SizeRow {
    DWORD up_to; // volume sectors
    DWORD spc;   // sectors per cluster, 0 = too small for the type
};
constexpr SizeRow fat16_cluster_sizes[] = {
    {32680, 2}, {262144, 4}, {524288, 8}, {1048576, 16}, {2097152, 32}, {4194304, 64},
};
constexpr SizeRow fat32_cluster_sizes[] = {
    {66600, 0}, {532480, 1}, {16777216, 8}, {33554432, 16}, {67108864, 32}, {0xFFFFFFFF, 64},
};

DWORD table_spc(const SizeRow *rows, UINT n, DWORD vol) {
    for (UINT i = 0; i < n; i++) {
        if (vol <= rows[i].up_to) return rows[i].spc;
    }
    return 0;
}

struct Layout {
    BYTE type;
    DWORD spc;
    DWORD reserved;
    DWORD fatsz;
    DWORD n_rootdir;
    DWORD clusters;
};

enum class Fit { ok, too_few, too_many };

DWORD root_entries(DWORD vol) { return vol < 2048 ? 64 : vol <= FAT12_UP_TO ? 256 : 512; }

Fit try_layout(DWORD vol, BYTE type, DWORD spc, Layout *l) {
    l->type = type;
    l->spc = spc;
    l->reserved = type == FS_FAT32 ? 32 : 1;
    l->n_rootdir = type == FS_FAT32 ? 0 : root_entries(vol);
    DWORD root_sectors = l->n_rootdir / DIRS_PER_SECTOR;
    if (vol <= l->reserved + root_sectors) return Fit::too_few;
    // The FAT is sized for every sector past the reserved area and the root
    // being data, which is a little more than the clusters left over.
    uint64_t entries = (vol - l->reserved - root_sectors) / spc + 2;
    uint64_t fat_bytes = type == FS_FAT12 ? (entries * 3 + 1) / 2 : entries * (type == FS_FAT16 ? 2 : 4);
    l->fatsz = (DWORD)((fat_bytes + FF_SECTOR_SIZE - 1) / FF_SECTOR_SIZE);
    uint64_t meta = l->reserved + (uint64_t)l->fatsz * NUM_FATS + root_sectors;
    if (meta >= vol) return Fit::too_few;
    l->clusters = (DWORD)((vol - meta) / spc);
    DWORD least = type == FS_FAT12 ? 1 : type == FS_FAT16 ? MAX_FAT12_CLUSTERS + 1 : MIN_FAT32_CLUSTERS;
    DWORD most = type == FS_FAT12 ? MAX_FAT12_CLUSTERS : type == FS_FAT16 ? MAX_FAT16_CLUSTERS : MAX_FAT32_CLUSTERS;
    if (l->clusters < least) return Fit::too_few;
    if (l->clusters > most) return Fit::too_many;
    return Fit::ok;
}

// Tries spc and, when chosen automatically, larger clusters while there
// are too many; too few clusters for FAT16 falls back to FAT12.
bool fit(DWORD vol, BYTE type, DWORD spc, bool automatic, Layout *l) {
    for (;;) {
        Fit f = try_layout(vol, type, spc, l);
        if (f == Fit::ok) return true;
        if (f == Fit::too_few) return type == FS_FAT16 && try_layout(vol, FS_FAT12, spc, l) == Fit::ok;
        if (!automatic || spc >= MAX_AUTO_CLUSTER) return false;
        spc *= 2;
    }
}

bool choose_layout(DWORD vol, BYTE opt, DWORD au_spc, Layout *l) {
    bool automatic = au_spc == 0;
    auto fat32 = [&] {
        DWORD spc = automatic ? table_spc(fat32_cluster_sizes, sizeof fat32_cluster_sizes / sizeof *fat32_cluster_sizes, vol) : au_spc;
        return spc != 0 && fit(vol, FS_FAT32, spc, automatic, l);
    };
    auto fat12_16 = [&] {
        if (!automatic) return fit(vol, FS_FAT16, au_spc, false, l);
        if (vol <= FAT12_UP_TO) return fit(vol, FS_FAT12, 1, true, l);
        DWORD spc = table_spc(fat16_cluster_sizes, sizeof fat16_cluster_sizes / sizeof *fat16_cluster_sizes, vol);
        return spc != 0 && fit(vol, FS_FAT16, spc, true, l);
    };
    bool fat32_first = (opt & FM_FAT32) && (!(opt & FM_FAT) || vol >= FAT32_FROM);
    if (fat32_first) return fat32() || ((opt & FM_FAT) && fat12_16());
    return ((opt & FM_FAT) && fat12_16()) || ((opt & FM_FAT32) && fat32());
}

FRESULT write_zeros(FATFS *fs, BYTE *buf, UINT buf_sectors, LBA_t sect, DWORD count) {
    memset(buf, 0, buf_sectors * FF_SECTOR_SIZE);
    while (count > 0) {
        UINT n = count < buf_sectors ? count : buf_sectors;
        if (write_sectors(fs, buf, sect, n) != FR_OK) return FR_DISK_ERR;
        sect += n;
        count -= n;
    }
    return FR_OK;
}

void build_boot_sector(BYTE *b, const Layout &l, LBA_t base, DWORD vol, DWORD volid) {
    bool fat32 = l.type == FS_FAT32;
    memset(b, 0, FF_SECTOR_SIZE);
    UINT code = fat32 ? 0x5A : 0x3E;
    b[0] = 0xEB;
    b[1] = (BYTE)(code - 2);
    b[2] = 0x90;
    memcpy(b + 3, "MSWIN4.1", 8);
    st16(b + BPB_BytsPerSec, FF_SECTOR_SIZE);
    b[BPB_SecPerClus] = (BYTE)l.spc;
    st16(b + BPB_RsvdSecCnt, (WORD)l.reserved);
    b[BPB_NumFATs] = NUM_FATS;
    st16(b + BPB_RootEntCnt, (WORD)l.n_rootdir);
    if (vol < 0x10000 && !fat32) {
        st16(b + BPB_TotSec16, (WORD)vol);
    } else {
        st32(b + BPB_TotSec32, vol);
    }
    b[BPB_Media] = 0xF8;
    st16(b + BPB_SecPerTrk, 63);
    st16(b + BPB_NumHeads, 255);
    st32(b + BPB_HiddSec, base);
    if (fat32) {
        st32(b + BPB_FATSz32, l.fatsz);
        st32(b + BPB_RootClus, 2);
        st16(b + BPB_FSInfo, 1);
        st16(b + BPB_BkBootSec, 6);
        b[BS32_DrvNum] = 0x80;
        b[BS32_BootSig] = 0x29;
        st32(b + BS32_VolID, volid);
        memcpy(b + BS32_VolLab, "NO NAME    ", 11);
        memcpy(b + BS32_FilSysType, "FAT32   ", 8);
    } else {
        st16(b + BPB_FATSz16, (WORD)l.fatsz);
        b[BS_DrvNum] = 0x80;
        b[BS_BootSig] = 0x29;
        st32(b + BS_VolID, volid);
        memcpy(b + BS_VolLab, "NO NAME    ", 11);
        memcpy(b + BS_FilSysType, l.type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
    }
    // Booting it hands over to the next boot device (int 18h) and stops.
    static constexpr BYTE not_bootable[] = {0xCD, 0x18, 0xEB, 0xFE};
    memcpy(b + code, not_bootable, sizeof not_bootable);
    st16(b + BS_Signature, 0xAA55);
}

void build_fsinfo(BYTE *b, DWORD free_count) {
    memset(b, 0, FF_SECTOR_SIZE);
    st32(b + FSI_LeadSig, FSI_LEAD);
    st32(b + FSI_StrucSig, FSI_STRUC);
    st32(b + FSI_Free_Count, free_count);
    st32(b + FSI_Nxt_Free, 3);
    st32(b + FSI_TrailSig, FSI_TRAIL);
}

} // namespace

FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    if (!fs) return FR_INVALID_OBJECT;
    if (!work || len < FF_SECTOR_SIZE) return FR_NOT_ENOUGH_CORE;
    if ((opt & (FM_FAT | FM_FAT32)) == 0 || fs->part > 4) return FR_INVALID_PARAMETER;
    if (au != 0 && (au < FF_SECTOR_SIZE || au > 0x10000 || (au & (au - 1)) != 0)) return FR_INVALID_PARAMETER;
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    DSTATUS stat = STA_NOINIT;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) return FR_NOT_READY;
    if (stat & STA_PROTECT) return FR_WRITE_PROTECTED;
    BYTE *buf = (BYTE *)work;
    UINT buf_sectors = len / FF_SECTOR_SIZE;
    if (buf_sectors > 128) buf_sectors = 128;

    LBA_t disk_sectors = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &disk_sectors) != RES_OK) return FR_DISK_ERR;
    LBA_t base = 0, vol = disk_sectors;
    if (fs->part != 0) {
        if (read_sectors(fs, buf, 0, 1) != FR_OK) return FR_DISK_ERR;
        const BYTE *pte = buf + MBR_Table + 16 * (fs->part - 1);
        base = ld32(pte + PTE_StLba);
        vol = ld32(pte + PTE_SizLba);
        if (ld16(buf + BS_Signature) != 0xAA55 || pte[PTE_System] == 0 || base == 0 || vol == 0 ||
            (uint64_t)base + vol > disk_sectors)
            return FR_MKFS_ABORTED;
    }
    Layout l;
    if (!choose_layout(vol, opt, au / FF_SECTOR_SIZE, &l)) return FR_MKFS_ABORTED;

    LBA_t fatbase = base + l.reserved;
    LBA_t database = fatbase + l.fatsz * NUM_FATS + l.n_rootdir / DIRS_PER_SECTOR;
    FRESULT res;
    // Zeros over the rest of the reserved area, the FAT and the root
    // directory (FAT32: its first cluster); the boot sector comes last, so
    // a format cut short is no volume at all.
    if ((res = write_zeros(fs, buf, buf_sectors, base + 1, l.reserved - 1)) != FR_OK) return res;
    if ((res = write_zeros(fs, buf, buf_sectors, fatbase, l.fatsz * NUM_FATS)) != FR_OK) return res;
    DWORD root_sectors = l.type == FS_FAT32 ? l.spc : l.n_rootdir / DIRS_PER_SECTOR;
    LBA_t root = l.type == FS_FAT32 ? database : fatbase + l.fatsz * NUM_FATS;
    if ((res = write_zeros(fs, buf, buf_sectors, root, root_sectors)) != FR_OK) return res;

    // The media byte and end-of-chain in the first two FAT entries (and the
    // root directory's cluster on FAT32).
    memset(buf, 0, FF_SECTOR_SIZE);
    if (l.type == FS_FAT32) {
        st32(buf + 0, 0x0FFFFFF8);
        st32(buf + 4, 0x0FFFFFFF);
        st32(buf + 8, 0x0FFFFFFF);
    } else {
        st32(buf, l.type == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
    }
    for (DWORD i = 0; i < NUM_FATS; i++) {
        if (write_sectors(fs, buf, fatbase + i * l.fatsz, 1) != FR_OK) return FR_DISK_ERR;
    }

    if (l.type == FS_FAT32) {
        // The FSInfo sector at 1 and its copy at 7, the boot sector's at 6.
        build_fsinfo(buf, l.clusters - 1);
        if (write_sectors(fs, buf, base + 1, 1) != FR_OK || write_sectors(fs, buf, base + 7, 1) != FR_OK)
            return FR_DISK_ERR;
    }
    build_boot_sector(buf, l, base, vol, make_volid());
    if (l.type == FS_FAT32 && write_sectors(fs, buf, base + 6, 1) != FR_OK) return FR_DISK_ERR;
    if (write_sectors(fs, buf, base, 1) != FR_OK) return FR_DISK_ERR;
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
