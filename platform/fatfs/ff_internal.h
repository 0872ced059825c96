// Internals shared by the FAT library's files: on-disk layouts, the sector
// window, FAT chains, names and the directory engine.
//
// The window: fs->win caches one sector (FAT, directory, boot or FSInfo
// sector) and is written back when another sector is needed, so metadata
// reaches the disk in the order it was changed. File data never goes
// through it (each FIL has its own sector buffer).
//
// Directories: an FF_DIR walks entry by entry; its current entry is
// fs->win + entry_offset(dp) once move_window(fs, dp->sect) has succeeded.
// A root directory is sclust 0 on every FAT type (FAT32's root cluster is
// found from dirbase), so ".." entries that point at the root, which hold
// 0, need no translation.
#pragma once

#include "diskio.h"
#include "ff.h"

#include <string.h>

namespace ff {

// ---- little-endian fields -------------------------------------------------

inline WORD ld16(const BYTE *p) { return (WORD)(p[0] | p[1] << 8); }
inline DWORD ld32(const BYTE *p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }
inline void st16(BYTE *p, WORD v) { p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); }
inline void st32(BYTE *p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

// ---- boot sector ------------------------------------------------------------

constexpr UINT BPB_BytsPerSec = 11, BPB_SecPerClus = 13, BPB_RsvdSecCnt = 14, BPB_NumFATs = 16,
               BPB_RootEntCnt = 17, BPB_TotSec16 = 19, BPB_Media = 21, BPB_FATSz16 = 22, BPB_SecPerTrk = 24,
               BPB_NumHeads = 26, BPB_HiddSec = 28, BPB_TotSec32 = 32;
// FAT12/16 extension
constexpr UINT BS_DrvNum = 36, BS_BootSig = 38, BS_VolID = 39, BS_VolLab = 43, BS_FilSysType = 54;
// FAT32 extension
constexpr UINT BPB_FATSz32 = 36, BPB_ExtFlags = 40, BPB_FSVer = 42, BPB_RootClus = 44, BPB_FSInfo = 48,
               BPB_BkBootSec = 50, BS32_DrvNum = 64, BS32_BootSig = 66, BS32_VolID = 67, BS32_VolLab = 71,
               BS32_FilSysType = 82;
constexpr UINT BS_Signature = 510; // 0x55 0xAA
constexpr UINT MBR_Table = 446;    // four 16-byte partition entries
constexpr UINT PTE_System = 4, PTE_StLba = 8, PTE_SizLba = 12;

// FSInfo sector
constexpr UINT FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492, FSI_TrailSig = 508;
constexpr DWORD FSI_LEAD = 0x41615252, FSI_STRUC = 0x61417272, FSI_TRAIL = 0xAA550000;
// fs->fsi_state: what the FSInfo sector on the disk holds now.
constexpr BYTE FSI_NONE = 0;    // no FSInfo sector (FAT12/16, or an invalid one we leave alone)
constexpr BYTE FSI_VALID = 1;   // a free count that matches the FAT on the disk
constexpr BYTE FSI_UNKNOWN = 2; // "unknown" (or a count we could not trust)

// ---- directory entries ------------------------------------------------------

constexpr UINT SZDIRE = 32;
constexpr UINT DIRS_PER_SECTOR = FF_SECTOR_SIZE / SZDIRE;
constexpr UINT DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14,
               DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_FstClusLO = 26, DIR_FileSize = 28;
constexpr UINT LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26;
constexpr BYTE AM_LFN = 0x0F;  // the attribute of a long-name slot
constexpr BYTE AM_MASK = 0x3F;
constexpr BYTE DDEM = 0xE5;    // first byte of a deleted entry
constexpr BYTE RDDEM = 0x05;   // stands for a name starting with 0xE5
constexpr BYTE LLEF = 0x40;    // the slot holding the end of a long name
constexpr BYTE NT_LOWER_BODY = 0x08, NT_LOWER_EXT = 0x10; // DIR_NTres case bits
constexpr UINT LFN_CHARS_PER_SLOT = 13;
constexpr UINT MAX_LFN_SLOTS = (FF_MAX_LFN + LFN_CHARS_PER_SLOT - 1) / LFN_CHARS_PER_SLOT;
constexpr DWORD MAX_DIR_ENTRIES = 0x10000; // 2 MiB of entries, the FAT limit
constexpr DWORD NO_INDEX = 0xFFFFFFFF;

// Name status, in dp->fn[11] after create_name.
constexpr BYTE NS_LOSS = 0x01;   // the 8.3 alias lost characters: it needs a numeric tail
constexpr BYTE NS_LFN = 0x02;    // the name needs a long-name entry
constexpr BYTE NS_LAST = 0x04;   // the last name of the path
constexpr BYTE NS_DOT = 0x08;    // "." or ".."
constexpr BYTE NS_NONAME = 0x80; // the path named its start directory itself

// ---- clusters ----------------------------------------------------------------

// FAT values as fat_get reports them on every FAT type.
constexpr DWORD CLUST_FREE = 0;
constexpr DWORD CLUST_BAD = 0x0FFFFFF7;
constexpr DWORD CLUST_EOC = 0x0FFFFFFF;
constexpr DWORD FREE_UNKNOWN = 0xFFFFFFFF;
constexpr LBA_t NO_SECTOR = 0xFFFFFFFF;

constexpr DWORD MAX_FAT12_CLUSTERS = 4084;
constexpr DWORD MAX_FAT16_CLUSTERS = 65524;
constexpr DWORD MIN_FAT32_CLUSTERS = 65525;
constexpr DWORD MAX_FAT32_CLUSTERS = 0x0FFFFFF5;

extern const BYTE zero_sector[FF_SECTOR_SIZE];

inline bool cluster_valid(const FATFS *fs, DWORD clst) { return clst >= 2 && clst < fs->n_fatent; }
inline LBA_t clust2sect(const FATFS *fs, DWORD clst) { return fs->database + (clst - 2) * fs->csize; }
inline bool is_fat32(const FATFS *fs) { return fs->fs_type == FS_FAT32; }

inline void guard_start(FF_LOOP_GUARD *g, DWORD first) { *g = {first, 0, 2}; }
// Records the next cluster of a walk: false when the walk has come round
// to a cluster it passed before.
inline bool guard_step(FF_LOOP_GUARD *g, DWORD clst) {
    if (clst == g->mark) return false;
    if (++g->steps == g->span) *g = {clst, 0, g->span * 2};
    return true;
}

DWORD ld_clust(const FATFS *fs, const BYTE *dir);
void st_clust(const FATFS *fs, BYTE *dir, DWORD clst);

// ---- volume (ff_volume.cpp) -------------------------------------------------------

FRESULT read_sectors(FATFS *fs, BYTE *buf, LBA_t sect, UINT count);
FRESULT write_sectors(FATFS *fs, const BYTE *buf, LBA_t sect, UINT count);
// Checks the device and mounts the volume unless it is mounted; write asks
// for a volume that may be written (FR_WRITE_PROTECTED otherwise).
FRESULT mount_volume(FATFS *fs, bool write);
FRESULT validate(const FATFS *fs, WORD id);
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, LBA_t sect);
// Makes win a zeroed image of sect (not read from the disk), marked dirty.
FRESULT fill_window(FATFS *fs, LBA_t sect);
// Writes back the window and the FSInfo sector, and syncs the device.
FRESULT sync_fs(FATFS *fs);
// Marks the FAT32 free count on disk unknown until the next sync_fs. FAT
// changes do it themselves; an entry that lets go of clusters before they
// are freed does it first, since a cut in between leaves clusters that the
// count calls used but no file owns.
FRESULT fsinfo_invalidate(FATFS *fs);

FRESULT fat_get(FATFS *fs, DWORD clst, DWORD *val);
FRESULT fat_put(FATFS *fs, DWORD clst, DWORD val);
// The cluster after clst, or CLUST_EOC; FR_INT_ERR when the link is bad.
FRESULT chain_next(FATFS *fs, DWORD clst, DWORD *next);
// Allocates a free cluster marked as end of chain, searching from near
// hint; *clst = 0 when the volume is full.
FRESULT cluster_alloc(FATFS *fs, DWORD hint, DWORD *clst);
// The cluster after clst, allocated and linked when clst ends the chain;
// *next = 0 when the volume is full.
FRESULT chain_stretch(FATFS *fs, DWORD clst, DWORD *next);
// Frees the chain from clst; a non-zero prev becomes the new end first.
FRESULT chain_remove(FATFS *fs, DWORD clst, DWORD prev);
// Writes zeros over a whole cluster.
FRESULT clear_cluster(FATFS *fs, DWORD clst);
FRESULT count_free(FATFS *fs);

// Write locks: files open for writing, by the place of their entry.
int lock_find(const FATFS *fs, LBA_t sect, UINT ofs);
// Takes a free slot: its number + 1, or 0 when all are taken.
BYTE lock_take(FATFS *fs, LBA_t sect, UINT ofs);
void lock_release(FATFS *fs, BYTE lock);

// ---- names (ff_name.cpp) ----------------------------------------------------------

WCHAR wtoupper(WCHAR c);
WCHAR oem_to_unicode(BYTE c);
BYTE unicode_to_oem(WCHAR c); // 0 when code page 437 has no such character
// One code point from UTF-8, advancing *p; 0xFFFFFFFF for a malformed one.
DWORD utf8_next(const TCHAR **p);
// Appends code point cp as UTF-8 at buf[*pos], keeping room for a NUL;
// false (and nothing written) when it does not fit.
bool utf8_put(TCHAR *buf, UINT size, UINT *pos, DWORD cp);
// The NUL-terminated long name in lfn as UTF-8; false when it does not fit.
bool lfn_to_utf8(const WCHAR *lfn, TCHAR *buf, UINT size, UINT *len);

// Parses the next name of *path into fs->lfnbuf and dp->fn (8.3 alias and
// status), advancing *path past it and its separators.
FRESULT create_name(FF_DIR *dp, const TCHAR **path);
BYTE sfn_checksum(const BYTE *sfn);
// Does the name in lfn match this entry's 8.3 name (as shown, any case)?
bool sfn_matches(const BYTE *dir, const WCHAR *lfn);
// The 8.3 name of an entry as shown (with the case bits when use_case).
void sfn_to_utf8(const BYTE *dir, TCHAR *buf, UINT size, bool use_case);
// One long-name slot: compares with, gathers into, or fills from lfn.
bool lfn_slot_matches(const WCHAR *lfn, const BYTE *slot);
bool lfn_slot_gather(WCHAR *lfn, const BYTE *slot);
void lfn_slot_fill(const WCHAR *lfn, BYTE *slot, BYTE ord, BYTE sum);
// The alias of try number seq (from 1) for a name whose plain alias is
// base: "BASE~1" and so on.
void sfn_numbered(BYTE *dst, const BYTE *base, const WCHAR *lfn, UINT seq);
UINT lfn_length(const WCHAR *lfn);

// ---- directories (ff_dir.cpp) -----------------------------------------------------

inline UINT entry_offset(const FF_DIR *dp) { return (dp->index % DIRS_PER_SECTOR) * SZDIRE; }
inline BYTE *entry_ptr(const FF_DIR *dp) { return dp->fs->win + entry_offset(dp); }

FRESULT dir_sdi(FF_DIR *dp, DWORD index);
// Steps to the next entry: FR_NO_FILE at the end, or, with stretch, grows
// the directory (FR_DENIED when it cannot).
FRESULT dir_next(FF_DIR *dp, bool stretch);
// Steps from the current entry to the next live one (a label when label);
// its long name is left in fs->lfnbuf when blk_index is not NO_INDEX.
FRESULT dir_read(FF_DIR *dp, bool label);
// Finds the entry named by fs->lfnbuf and dp->fn; alias_only compares the
// 11 bytes of dp->fn with each entry's 8.3 name and nothing else.
FRESULT dir_find(FF_DIR *dp, bool alias_only);
// Finds room for nent entries (growing the directory) and stops at the first.
FRESULT dir_alloc(FF_DIR *dp, UINT nent);
// Writes the name of fs->lfnbuf/dp->fn as a new entry, left zeroed apart
// from its name in the window, where the caller fills in the rest.
FRESULT dir_register(FF_DIR *dp);
FRESULT dir_remove(FF_DIR *dp);
FRESULT follow_path(FF_DIR *dp, const TCHAR *path);
// The entry found by dir_find, with its long name read back from the disk.
FRESULT get_entry_info(FF_DIR *dp, FILINFO *fno);
void fill_fileinfo(const FF_DIR *dp, FILINFO *fno);
// The start cluster of the directory above the directory at clst.
FRESULT parent_cluster(FATFS *fs, DWORD clst, DWORD *parent);

} // namespace ff
