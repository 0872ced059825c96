// Mounting, the sector window, the FAT and its cluster chains, the FSInfo
// sector and the write locks.
#include "ff_internal.h"

namespace ff {

// One sector of constant zeros, the source buffer clear_cluster hands to the device, so that
// clearing does not have to use the window.
const BYTE zero_sector[FF_SECTOR_SIZE] = {};

namespace {

// Every mount gets a new id, so that records left from an earlier mount of
// the same FATFS are refused rather than used against a different volume.
WORD last_mount_id;

// FAT12 entries are 12 bits, so one in three sector boundaries splits an
// entry between two sectors. A cut between the two writes would leave a
// link that is half old and half new, so such clusters are never allocated
// (a loss of 2 clusters in 1024).
bool allocatable(const FATFS *fs, DWORD clst) {
    // Entries of 2 or 4 bytes divide a 512-byte sector evenly, so a straddling entry exists on
    // FAT12 alone.
    if (fs->fs_type != FS_FAT12) return true;
    // Cluster c starts at byte c * 3 / 2 of the FAT. Cluster 341 starts at byte 511, the last of
    // its sector, and needs byte 512 from the next one, so it is refused.
    return (clst + clst / 2) % FF_SECTOR_SIZE != FF_SECTOR_SIZE - 1;
}

// A count above the number of clusters counts as unknown. That covers FREE_UNKNOWN and also a
// count that has drifted past the volume's size, which count_free then replaces by a fresh count.
bool free_count_known(const FATFS *fs) { return fs->free_clst <= fs->n_fatent - 2; }

// Builds the sector from nothing in the window and writes it at once. The window's earlier
// contents are flushed and replaced, so a caller must not keep pointers into fs->win across this
// call.
FRESULT write_fsinfo(FATFS *fs, DWORD free_count) {
    FRESULT res = fill_window(fs, fs->fsi_sect);
    if (res != FR_OK) return res;
    BYTE *w = fs->win;
    st32(w + FSI_LeadSig, FSI_LEAD);
    st32(w + FSI_StrucSig, FSI_STRUC);
    st32(w + FSI_Free_Count, free_count);
    // The next-free hint of the format is where a search should start.
    DWORD next = fs->last_clst + 1;
    // When the last allocated cluster is also the last of the volume, the hint wraps to 2, the
    // first cluster number there is.
    st32(w + FSI_Nxt_Free, next < fs->n_fatent ? next : 2);
    st32(w + FSI_TrailSig, FSI_TRAIL);
    return sync_window(fs);
}

bool looks_like_fat_boot_sector(const BYTE *b) {
    if (ld16(b + BS_Signature) != 0xAA55) return false;
    if (ld16(b + BPB_BytsPerSec) != FF_SECTOR_SIZE) return false;
    BYTE spc = b[BPB_SecPerClus];
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused. The zero test must stay, because 0 passes the bit test and parse_boot_sector
    // divides by this value.
    if (spc == 0 || (spc & (spc - 1)) != 0) return false;
    if (ld16(b + BPB_RsvdSecCnt) == 0) return false;
    if (b[BPB_NumFATs] != 1 && b[BPB_NumFATs] != 2) return false;
    if (ld16(b + BPB_TotSec16) == 0 && ld32(b + BPB_TotSec32) == 0) return false;
    if (ld16(b + BPB_FATSz16) == 0 && ld32(b + BPB_FATSz32) == 0) return false;
    return true;
}

// The first sector of the volume: sector 0 itself, or the start of a
// partition from the table in sector 0.
FRESULT find_boot_sector(FATFS *fs, LBA_t *base) {
    FRESULT res = move_window(fs, 0);
    if (res != FR_OK) return res;
    // This test comes before the partition table is read, because a boot sector ends in the same
    // 0xAA55 signature as a partition table.
    if (fs->part == 0 && looks_like_fat_boot_sector(fs->win)) {
        *base = 0;
        return FR_OK;
    }
    if (fs->part > 4 || ld16(fs->win + BS_Signature) != 0xAA55) return FR_NO_FILESYSTEM;
    // The start sectors are copied out first, because each candidate's boot sector is then read
    // into the same window and overwrites the table.
    LBA_t starts[4];
    UINT n = 0;
    for (UINT i = 0; i < 4; i++) {
        // A chosen part looks at its own entry alone; part 0 collects all usable entries, and the
        // first one holding a FAT boot sector wins.
        if (fs->part != 0 && i != (UINT)fs->part - 1) continue;
        const BYTE *pte = fs->win + MBR_Table + 16 * i;
        LBA_t start = ld32(pte + PTE_StLba);
        if (pte[PTE_System] != 0 && start != 0 && ld32(pte + PTE_SizLba) != 0) starts[n++] = start;
    }
    for (UINT i = 0; i < n; i++) {
        res = move_window(fs, starts[i]);
        if (res != FR_OK) return res;
        if (looks_like_fat_boot_sector(fs->win)) {
            *base = starts[i];
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

// Reads the geometry from the boot sector in the window, checking every
// value a later calculation depends on.
FRESULT parse_boot_sector(FATFS *fs, LBA_t base) {
    const BYTE *b = fs->win;
    DWORD csize = b[BPB_SecPerClus];
    DWORD n_fats = b[BPB_NumFATs];
    DWORD reserved = ld16(b + BPB_RsvdSecCnt);
    DWORD n_rootdir = ld16(b + BPB_RootEntCnt);
    DWORD total = ld16(b + BPB_TotSec16) ? ld16(b + BPB_TotSec16) : ld32(b + BPB_TotSec32);
    bool fat32 = ld16(b + BPB_FATSz16) == 0;
    DWORD fatsz = fat32 ? ld32(b + BPB_FATSz32) : ld16(b + BPB_FATSz16);

    // FAT32 keeps its root directory in a cluster chain, so a fixed root must be absent there.
    // FAT12/16 need one that fills whole sectors, or the division below would drop entries.
    if (fat32 ? (n_rootdir != 0 || ld16(b + BPB_FSVer) != 0) : (n_rootdir == 0 || n_rootdir % DIRS_PER_SECTOR != 0))
        return FR_NO_FILESYSTEM;
    DWORD root_sectors = n_rootdir / DIRS_PER_SECTOR;
    // The 64-bit sum keeps a huge FAT size from wrapping round to a small number that would pass
    // the next check.
    uint64_t meta = reserved + (uint64_t)n_fats * fatsz + root_sectors;
    // There must be room for data after the metadata, and base + total must fit in 32 bits, so
    // that later sector arithmetic inside the volume cannot overflow.
    if (meta >= total || (uint64_t)base + total > 0xFFFFFFFFu) return FR_NO_FILESYSTEM;
    DWORD clusters = (DWORD)((total - meta) / csize);
    if (clusters == 0) return FR_NO_FILESYSTEM;

    BYTE type = fat32 ? FS_FAT32 : clusters <= MAX_FAT12_CLUSTERS ? FS_FAT12 : FS_FAT16;
    if (type == FS_FAT16 && clusters > MAX_FAT16_CLUSTERS) return FR_NO_FILESYSTEM;
    if (type == FS_FAT32 && clusters > MAX_FAT32_CLUSTERS) return FR_NO_FILESYSTEM;
    uint64_t entries = (uint64_t)clusters + 2;
    // FAT12 takes one and a half bytes per entry, rounded up: 5 entries need (15 + 1) / 2 = 8
    // bytes. The two extra entries are numbers 0 and 1, which stand for no cluster.
    uint64_t fat_bytes = type == FS_FAT12 ? (entries * 3 + 1) / 2 : entries * (type == FS_FAT16 ? 2 : 4);
    // With this check, an entry of any valid cluster lies inside the FAT, so fat_get and fat_put
    // need to check the cluster number alone.
    if (fat_bytes > (uint64_t)fatsz * FF_SECTOR_SIZE) return FR_NO_FILESYSTEM;

    fs->csize = (WORD)csize;
    fs->n_fatent = clusters + 2;
    fs->fsize = fatsz;
    fs->n_rootdir = (WORD)n_rootdir;
    fs->volbase = base;
    fs->fatbase = base + reserved;
    fs->n_fats = (BYTE)n_fats;
    fs->database = base + (LBA_t)meta;
    fs->free_clst = FREE_UNKNOWN;
    // With 1 here, the first search in cluster_alloc starts at cluster 2.
    fs->last_clst = 1;
    fs->fsi_sect = 0;
    fs->fsi_state = FSI_NONE;
    if (type != FS_FAT32) {
        fs->dirbase = base + reserved + n_fats * fatsz;
        fs->fs_type = type;
        return FR_OK;
    }

    WORD ext_flags = ld16(b + BPB_ExtFlags);
    if (ext_flags & 0x80) {
        // Mirroring is off: only the active FAT is used.
        DWORD active = ext_flags & 0x0F;
        if (active >= n_fats) return FR_NO_FILESYSTEM;
        fs->fatbase += active * fatsz;
        // One copy makes sync_window skip its second write, which would land beyond the active
        // FAT. The start of the data area was computed above with all copies counted, so it stays
        // right.
        fs->n_fats = 1;
    }
    fs->dirbase = ld32(b + BPB_RootClus);
    if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
    DWORD fsinfo = ld16(b + BPB_FSInfo);
    if (fsinfo >= 1 && fsinfo < reserved) {
        // This replaces the boot sector in the window, so every boot-sector field still needed has
        // to be read before this point.
        FRESULT res = move_window(fs, base + fsinfo);
        if (res != FR_OK) return res;
        const BYTE *w = fs->win;
        if (ld32(w + FSI_LeadSig) == FSI_LEAD && ld32(w + FSI_StrucSig) == FSI_STRUC &&
            ld32(w + FSI_TrailSig) == FSI_TRAIL) {
            fs->fsi_sect = base + fsinfo;
            DWORD free_count = ld32(w + FSI_Free_Count);
            DWORD next = ld32(w + FSI_Nxt_Free);
            if (free_count <= clusters) {
                fs->free_clst = free_count;
                fs->fsi_state = FSI_VALID;
            } else {
                // The sector is usable but holds no believable count. sync_fs fills it in once
                // count_free has produced one.
                fs->fsi_state = FSI_UNKNOWN;
            }
            // The hint names the cluster to try next, while last_clst is the one before it. A hint
            // of 2 needs no handling, because the initial 1 already leads there.
            if (next >= 3 && next < fs->n_fatent) fs->last_clst = next - 1;
        }
    }
    fs->fs_type = FS_FAT32;
    return FR_OK;
}

} // namespace

// A free count on disk must never disagree with the FAT on disk, so the
// count is marked unknown before the first FAT change after a sync, and
// written again by sync_fs once the FAT is on the disk.
FRESULT fsinfo_invalidate(FATFS *fs) {
    // After the first FAT change the state is no longer FSI_VALID, so further changes cost no
    // extra write until sync_fs restores the count.
    if (fs->fsi_state != FSI_VALID) return FR_OK;
    FRESULT res = write_fsinfo(fs, FREE_UNKNOWN);
    if (res == FR_OK) fs->fsi_state = FSI_UNKNOWN;
    return res;
}

FRESULT read_sectors(FATFS *fs, BYTE *buf, LBA_t sect, UINT count) {
    return disk_read(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT write_sectors(FATFS *fs, const BYTE *buf, LBA_t sect, UINT count) {
    return disk_write(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

DWORD ld_clust(const FATFS *fs, const BYTE *dir) {
    DWORD clst = ld16(dir + DIR_FstClusLO);
    if (is_fat32(fs)) clst |= (DWORD)ld16(dir + DIR_FstClusHI) << 16;
    return clst;
}

void st_clust(const FATFS *fs, BYTE *dir, DWORD clst) {
    // On FAT12/16 the high half of the entry is neither read by ld_clust nor changed here; FAT32
    // splits the number over both fields.
    st16(dir + DIR_FstClusLO, (WORD)clst);
    if (is_fat32(fs)) st16(dir + DIR_FstClusHI, (WORD)(clst >> 16));
}

FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) return FR_OK;
    LBA_t sect = fs->winsect;
    if (write_sectors(fs, fs->win, sect, 1) != FR_OK) return FR_DISK_ERR;
    // The subtraction is unsigned, so a sector before the FAT wraps to a huge value and fails the
    // test too. One comparison therefore checks both ends of the first FAT.
    if (fs->n_fats == 2 && sect - fs->fatbase < fs->fsize) {
        if (write_sectors(fs, fs->win, sect + fs->fsize, 1) != FR_OK) return FR_DISK_ERR;
    }
    // The flag is cleared only after both copies are written. If either write fails, the window
    // stays dirty and the next sync repeats both.
    fs->wflag = 0;
    return FR_OK;
}

FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) return FR_OK;
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    if (read_sectors(fs, fs->win, sect, 1) != FR_OK) {
        // A failed read may have overwritten part of the buffer, so the window is marked empty;
        // otherwise a later request for the old sector would be answered with damaged data.
        fs->winsect = NO_SECTOR;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Takes over a sector without reading it, for callers that write all of its contents. The old
// contents are lost once the window is flushed.
FRESULT fill_window(FATFS *fs, LBA_t sect) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    memset(fs->win, 0, FF_SECTOR_SIZE);
    fs->winsect = sect;
    fs->wflag = 1;
    return FR_OK;
}

FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    // The FAT sector is on its way to the device before the count that describes it. An unknown
    // count is left unknown on disk, since counting here would mean scanning the whole FAT.
    if (fs->fsi_state == FSI_UNKNOWN && free_count_known(fs)) {
        res = write_fsinfo(fs, fs->free_clst);
        if (res != FR_OK) return res;
        fs->fsi_state = FSI_VALID;
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT mount_volume(FATFS *fs, bool write) {
    DSTATUS stat = 0;
    if (fs->fs_type != 0) {
        if (disk_ioctl(fs->drv, IOCTL_STATUS, &stat) == RES_OK && !(stat & STA_NOINIT))
            return write && (stat & STA_PROTECT) ? FR_WRITE_PROTECTED : FR_OK;
        // The device lost its state (a new medium): mount again.
    }
    fs->fs_type = 0;
    // Pending changes are dropped, not flushed: they belong to the earlier mount and could land on
    // a different medium.
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    stat = STA_NOINIT;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) return FR_NOT_READY;
    if (write && (stat & STA_PROTECT)) return FR_WRITE_PROTECTED;

    LBA_t base = 0;
    FRESULT res = find_boot_sector(fs, &base);
    if (res == FR_OK) res = parse_boot_sector(fs, base);
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    // Number 0 is skipped when the counter wraps from 65535, so a zeroed record never matches a
    // mounted volume in validate.
    if (++last_mount_id == 0) last_mount_id = 1;
    fs->id = last_mount_id;
    fs->cdir = 0;
    memset(fs->write_locks, 0, sizeof fs->write_locks);
    return FR_OK;
}

FRESULT validate(const FATFS *fs, WORD id) {
    return fs && fs->fs_type != 0 && fs->id == id ? FR_OK : FR_INVALID_OBJECT;
}

// Gives the entry in one form for all FAT types: end marks become CLUST_EOC. Other values are
// passed on unchecked, so a caller following links must test them, as chain_next does.
FRESULT fat_get(FATFS *fs, DWORD clst, DWORD *val) {
    if (!cluster_valid(fs, clst)) return FR_INT_ERR;
    FRESULT res;
    DWORD v;
    switch (fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + clst / 2;
        if ((res = move_window(fs, fs->fatbase + bc / FF_SECTOR_SIZE)) != FR_OK) return res;
        UINT w = fs->win[bc % FF_SECTOR_SIZE];
        bc++;
        // This normally hits the sector already loaded. It reads the next one for a straddling
        // entry, which other systems may have used.
        if ((res = move_window(fs, fs->fatbase + bc / FF_SECTOR_SIZE)) != FR_OK) return res;
        w |= (UINT)fs->win[bc % FF_SECTOR_SIZE] << 8;
        // Two clusters share three bytes. If the two bytes read give 0x1234, an even cluster takes
        // the low 12 bits, 0x234, and an odd one the high 12, 0x123.
        v = (clst & 1) ? w >> 4 : w & 0xFFF;
        v = v >= 0xFF8 ? CLUST_EOC : v == 0xFF7 ? CLUST_BAD : v;
        break;
    }
    case FS_FAT16:
        if ((res = move_window(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 2))) != FR_OK) return res;
        v = ld16(fs->win + clst % (FF_SECTOR_SIZE / 2) * 2);
        v = v >= 0xFFF8 ? CLUST_EOC : v == 0xFFF7 ? CLUST_BAD : v;
        break;
    default:
        if ((res = move_window(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 4))) != FR_OK) return res;
        v = ld32(fs->win + clst % (FF_SECTOR_SIZE / 4) * 4) & 0x0FFFFFFF;
        if (v >= 0x0FFFFFF8) v = CLUST_EOC;
        break;
    }
    *val = v;
    return FR_OK;
}

FRESULT fat_put(FATFS *fs, DWORD clst, DWORD val) {
    if (!cluster_valid(fs, clst)) return FR_INT_ERR;
    // This has to come before move_window, because it may use the window for the FSInfo sector. If
    // it fails, the FAT is left unchanged.
    FRESULT res = fsinfo_invalidate(fs);
    if (res != FR_OK) return res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + clst / 2;
        if ((res = move_window(fs, fs->fatbase + bc / FF_SECTOR_SIZE)) != FR_OK) return res;
        BYTE *p = fs->win + bc % FF_SECTOR_SIZE;
        *p = (clst & 1) ? (BYTE)((*p & 0x0F) | (val << 4)) : (BYTE)val;
        // Set before the second move_window, so that the first half is written out when the entry
        // continues in the next sector. For 0xABC, an odd cluster puts 0xC in the high half of
        // this byte and 0xAB in the next; an even one puts 0xBC here and 0xA in the low half of
        // the next.
        fs->wflag = 1;
        bc++;
        if ((res = move_window(fs, fs->fatbase + bc / FF_SECTOR_SIZE)) != FR_OK) return res;
        p = fs->win + bc % FF_SECTOR_SIZE;
        *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
        break;
    }
    case FS_FAT16:
        if ((res = move_window(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 2))) != FR_OK) return res;
        st16(fs->win + clst % (FF_SECTOR_SIZE / 2) * 2, (WORD)val);
        break;
    default: {
        if ((res = move_window(fs, fs->fatbase + clst / (FF_SECTOR_SIZE / 4))) != FR_OK) return res;
        BYTE *p = fs->win + clst % (FF_SECTOR_SIZE / 4) * 4;
        // The top four bits are reserved and keep their value.
        st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
        break;
    }
    }
    fs->wflag = 1;
    return FR_OK;
}

FRESULT chain_next(FATFS *fs, DWORD clst, DWORD *next) {
    DWORD v;
    FRESULT res = fat_get(fs, clst, &v);
    if (res != FR_OK) return res;
    // A link inside a chain must lead to a cluster or to the end. A free entry or an out-of-range
    // number means a damaged chain.
    if (v != CLUST_EOC && !cluster_valid(fs, v)) return FR_INT_ERR;
    *next = v;
    return FR_OK;
}

// Marks a free cluster as the end of a chain and returns it unlinked; the caller has to link it. A
// full volume is not an error: the result is FR_OK with *clst at 0.
FRESULT cluster_alloc(FATFS *fs, DWORD hint, DWORD *clst) {
    *clst = 0;
    DWORD n = fs->n_fatent;
    DWORD v;
    FRESULT res;
    DWORD found = 0;
    // Right after the hint first, which keeps a growing file contiguous.
    if (hint >= 2 && hint + 1 < n && allocatable(fs, hint + 1)) {
        if ((res = fat_get(fs, hint + 1, &v)) != FR_OK) return res;
        if (v == CLUST_FREE) found = hint + 1;
    }
    if (!found) {
        DWORD c = fs->last_clst >= 2 && fs->last_clst < n ? fs->last_clst : 1;
        // n - 2 turns visit each cluster once. With n = 10 and last_clst = 7 the order is 8, 9, 2,
        // 3, 4, 5, 6, 7.
        for (DWORD k = 2; k < n; k++) {
            if (++c >= n) c = 2;
            if (!allocatable(fs, c)) continue;
            if ((res = fat_get(fs, c, &v)) != FR_OK) return res;
            if (v == CLUST_FREE) {
                found = c;
                break;
            }
        }
    }
    if (!found) return FR_OK;
    if ((res = fat_put(fs, found, CLUST_EOC)) != FR_OK) return res;
    fs->last_clst = found;
    if (free_count_known(fs) && fs->free_clst > 0) fs->free_clst--;
    *clst = found;
    return FR_OK;
}

// Returns the cluster after clst, adding one at the end of the chain. FR_OK with *next at 0 means
// that the volume is full.
FRESULT chain_stretch(FATFS *fs, DWORD clst, DWORD *next) {
    FRESULT res = chain_next(fs, clst, next);
    if (res != FR_OK || *next != CLUST_EOC) return res;
    DWORD fresh;
    if ((res = cluster_alloc(fs, clst, &fresh)) != FR_OK) return res;
    // The new cluster is already marked as an end when this link is written, so the chain is never
    // linked to a cluster marked free.
    if (fresh != 0 && (res = fat_put(fs, clst, fresh)) != FR_OK) return res;
    *next = fresh;
    return FR_OK;
}

// Frees the chain from clst onwards. With prev set, the part up to prev is kept and ended there
// first, so it does not run into freed clusters.
FRESULT chain_remove(FATFS *fs, DWORD clst, DWORD prev) {
    if (!cluster_valid(fs, clst)) return FR_INT_ERR;
    FRESULT res;
    if (prev != 0 && (res = fat_put(fs, prev, CLUST_EOC)) != FR_OK) return res;
    // Each turn frees a cluster in use, and a link to a freed (or any other
    // non-cluster) value ends the walk, so a looping chain ends too.
    for (;;) {
        DWORD next;
        if ((res = fat_get(fs, clst, &next)) != FR_OK) return res;
        if (next == CLUST_FREE) break;
        if ((res = fat_put(fs, clst, CLUST_FREE)) != FR_OK) return res;
        // Clusters that cluster_alloc refuses are left out, as in count_free, so that both ways of
        // reaching the count agree.
        if (free_count_known(fs) && allocatable(fs, clst)) fs->free_clst++;
        if (!cluster_valid(fs, next)) break;
        clst = next;
    }
    return FR_OK;
}

FRESULT clear_cluster(FATFS *fs, DWORD clst) {
    // A dirty window could hold a sector of this very cluster, and flushing it later would
    // overwrite the zeros.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    LBA_t sect = clust2sect(fs, clst);
    for (UINT i = 0; i < fs->csize; i++) {
        if ((res = write_sectors(fs, zero_sector, sect + i, 1)) != FR_OK) return res;
    }
    // The window may hold what this cluster held before.
    if (fs->winsect - sect < fs->csize) fs->winsect = NO_SECTOR;
    return FR_OK;
}

FRESULT count_free(FATFS *fs) {
    if (free_count_known(fs)) return FR_OK;
    DWORD count = 0;
    for (DWORD c = 2; c < fs->n_fatent; c++) {
        DWORD v;
        FRESULT res = fat_get(fs, c, &v);
        if (res != FR_OK) return res;
        if (v == CLUST_FREE && allocatable(fs, c)) count++;
    }
    // Stored only after a complete scan, so a read error leaves the count unknown instead of too
    // low.
    fs->free_clst = count;
    return FR_OK;
}

int lock_find(const FATFS *fs, LBA_t sect, UINT ofs) {
    for (UINT i = 0; i < FF_WRITE_LOCKS; i++) {
        if (fs->write_locks[i].sect == sect && fs->write_locks[i].ofs == ofs) return (int)i;
    }
    return -1;
}

BYTE lock_take(FATFS *fs, LBA_t sect, UINT ofs) {
    // A free slot has sector 0 and offset 0, so searching for that pair finds one. Existing locks
    // on the same entry are not looked for here; callers use lock_find for that.
    int i = lock_find(fs, 0, 0);
    if (i < 0) return 0;
    fs->write_locks[i].sect = sect;
    fs->write_locks[i].ofs = (WORD)ofs;
    // The slot number is returned plus one, which leaves 0 to mean that no slot was free;
    // lock_release takes the same number and ignores 0.
    return (BYTE)(i + 1);
}

void lock_release(FATFS *fs, BYTE lock) {
    if (lock != 0 && lock <= FF_WRITE_LOCKS) fs->write_locks[lock - 1] = {0, 0};
}

} // namespace ff
