// Our FAT12/FAT16/FAT32 library with long file names, behind the classic
// f_* calls. Portable: no host headers, no allocation; every buffer lives in
// the records the caller hands in (FATFS, FIL, FF_DIR, FILINFO, the mkfs work
// area). The block device is reached through the glue in diskio.h, which the
// firmware supplies together with get_fattime and make_volid.
//
// Volumes and objects
// - A FATFS record is one volume. The caller zeroes it and sets `drv` (passed
//   unchanged to every disk_* call) and `part` (0: the whole device, or its
//   first FAT partition when sector 0 is a partition table; 1-4: that entry
//   of the partition table). Calls take the volume first, so there are no
//   drive numbers and no drive prefixes in paths. A volume mounts itself on
//   first use; f_mount mounts it now (and remounts a mounted one).
// - FIL and FF_DIR records stay valid until closed or until their volume is
//   mounted again; a stale record answers FR_INVALID_OBJECT.
// - Paths are UTF-8, separated by '/' or '\\'. A leading separator starts at
//   the root, otherwise at the volume's current directory (f_chdir). "." and
//   ".." are understood, and ".." at the root stays at the root. Trailing
//   spaces and dots of each name are dropped, as hosts do. Names of files and
//   directories are compared without regard to case and match either the
//   long name or the short (8.3) alias. A path that names a directory itself
//   rather than an entry ("", "/", "a/..") is FR_INVALID_NAME for calls that
//   need an entry (f_stat, f_unlink, f_rename, f_utime, f_open).
//
// On disk
// - 512-byte sectors only. Long names are stored as UCS-2 (UTF-16 for
//   characters beyond the basic plane); every name that is not already an
//   upper-case 8.3 name gets a long name and a unique short alias ("NAME~1").
//   Short names of other writers are read through code page 437.
// - The FAT type follows from the cluster count, as every host decides it;
//   FAT32 is recognised by its 16-bit FAT size being 0.
//
// Failure safety: sectors are written in an order that keeps every prefix
// of the writes a sound volume. New clusters are marked in the FAT before
// anything points at them, directory entries are cleared before the
// clusters they owned are freed, new directory clusters are zeroed before
// they are linked, and a FAT32 free count on disk is marked unknown before
// the FAT (or an entry owning clusters) changes and rewritten at the next
// sync. FAT12 entries that straddle two sectors are never allocated by us,
// because one of their two sectors could reach the disk without the other.
// What a cut can leave is lost clusters, a file's chain longer than its
// size, the long-name part of an entry set whose last sector was not
// written, and a free count marked unknown. The one exception is f_rename,
// which writes the new entry before it clears the old one: a cut between
// the two leaves the file under both names, the safer of the two orders for
// the file itself.
//
// Open files: one FIL may write a file at a time (FR_LOCKED for a second
// writer, for truncating, removing or renaming it), at most FF_WRITE_LOCKS
// per volume (FR_TOO_MANY_OPEN_FILES); readers are not counted.
//
// Hostile images: every value read from the disk is checked before it is
// used (cluster numbers, chain lengths, directory sizes, boot-sector
// geometry); a bad one gives FR_NO_FILESYSTEM at mount and FR_INT_ERR later,
// never a loop or an access outside the records.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef char TCHAR;     // paths and names are UTF-8
typedef uint16_t WCHAR; // one UTF-16 code unit, as stored in long names
typedef uint32_t LBA_t;
typedef uint32_t FSIZE_t;

constexpr UINT FF_SECTOR_SIZE = 512;
constexpr UINT FF_MAX_LFN = 255;            // UTF-16 units of the longest name
constexpr UINT FF_LFN_BUF = 3 * FF_MAX_LFN; // its UTF-8 bytes, at most
constexpr UINT FF_SFN_BUF = 36;             // an 8.3 name and its dot as UTF-8
constexpr UINT FF_LABEL_BUF = 34;           // 11 code-page characters as UTF-8, and the NUL
constexpr UINT FF_WRITE_LOCKS = 8;          // files open for writing at once, per volume

// Results; the numbers are fixed (the firmware maps them through a table).
typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,            // 1: the device failed, or the volume is not what it claims
    FR_INT_ERR,             // 2: a structure on disk is inconsistent
    FR_NOT_READY,           // 3: the device did not initialise
    FR_NO_FILE,             // 4
    FR_NO_PATH,             // 5
    FR_INVALID_NAME,        // 6
    FR_DENIED,              // 7: read-only entry, non-empty directory, directory full
    FR_EXIST,               // 8
    FR_INVALID_OBJECT,      // 9: closed or stale FIL/FF_DIR
    FR_WRITE_PROTECTED,     // 10
    FR_INVALID_DRIVE,       // 11 (unused: volumes are records, not numbers)
    FR_NOT_ENABLED,         // 12 (unused)
    FR_NO_FILESYSTEM,       // 13
    FR_MKFS_ABORTED,        // 14: no FAT type fits the volume and options
    FR_TIMEOUT,             // 15 (unused)
    FR_LOCKED,              // 16: the file is open for writing
    FR_NOT_ENOUGH_CORE,     // 17: a caller buffer is too small
    FR_TOO_MANY_OPEN_FILES, // 18: all FF_WRITE_LOCKS slots are taken
    FR_INVALID_PARAMETER,   // 19
} FRESULT;

// f_open modes.
constexpr BYTE FA_READ = 0x01;
constexpr BYTE FA_WRITE = 0x02;
constexpr BYTE FA_OPEN_EXISTING = 0x00;
constexpr BYTE FA_CREATE_NEW = 0x04;    // FR_EXIST if it exists
constexpr BYTE FA_CREATE_ALWAYS = 0x08; // truncate if it exists
constexpr BYTE FA_OPEN_ALWAYS = 0x10;   // create if missing
constexpr BYTE FA_OPEN_APPEND = 0x30;   // open always, position at the end

// f_mkfs options. A volume on part 0 is always formatted without a
// partition table (FM_SFD is implied); on part 1-4 it fills that entry.
constexpr BYTE FM_FAT = 0x01;   // FAT12 or FAT16, by cluster count
constexpr BYTE FM_FAT32 = 0x02;
constexpr BYTE FM_ANY = 0x07;   // FAT12/16 below 512 MiB, FAT32 from there
constexpr BYTE FM_SFD = 0x08;

// Entry attributes.
constexpr BYTE AM_RDO = 0x01;
constexpr BYTE AM_HID = 0x02;
constexpr BYTE AM_SYS = 0x04;
constexpr BYTE AM_VOL = 0x08;
constexpr BYTE AM_DIR = 0x10;
constexpr BYTE AM_ARC = 0x20;

// fs_type values.
constexpr BYTE FS_FAT12 = 1;
constexpr BYTE FS_FAT16 = 2;
constexpr BYTE FS_FAT32 = 3;

// f_lseek with this offset builds the fast-seek table (see FIL::cltbl).
constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFF;

// A volume. The caller sets drv and part; the rest belongs to the library,
// apart from the fields that other layers may read: fs_type, csize,
// n_fatent (clusters + 2), database (first sector of the data area) and the
// sector window (win holds sector winsect of the device; the USB driver
// copies host writes of that sector into it).
struct FATFS {
    void *drv;
    BYTE part;
    BYTE fs_type;       // 0 = not mounted
    BYTE n_fats;        // FAT copies kept in step (1 when FAT32 mirroring is off)
    BYTE wflag;         // win differs from the disk
    BYTE fsi_state;     // FAT32: what the FSInfo sector on disk says (internal)
    WORD id;            // mount number, copied into objects to detect stale ones
    WORD n_rootdir;     // FAT12/16: entries in the fixed root directory
    WORD csize;         // sectors per cluster
    DWORD n_fatent;     // clusters + 2
    DWORD fsize;        // sectors per FAT
    DWORD last_clst;    // allocation hint: the last cluster allocated
    DWORD free_clst;    // free clusters, or 0xFFFFFFFF when not yet counted
    DWORD cdir;         // start cluster of the current directory, 0 = root
    LBA_t volbase;      // first sector of the volume
    LBA_t fatbase;      // first sector of the (active) FAT
    LBA_t dirbase;      // FAT12/16: first root sector; FAT32: root cluster
    LBA_t database;
    LBA_t fsi_sect;     // FAT32: the FSInfo sector, 0 = none
    LBA_t winsect;      // sector in win, 0xFFFFFFFF = none
    struct {
        LBA_t sect;     // directory sector of the entry, 0 = free slot
        WORD ofs;       // byte offset of the entry in that sector
    } write_locks[FF_WRITE_LOCKS];
    WCHAR lfnbuf[FF_MAX_LFN + 1]; // the name being looked up, read or made
    alignas(4) BYTE win[FF_SECTOR_SIZE];
};

// Spots a cluster chain that runs in a circle, which only a damaged volume
// has, after a few times the circle's length (Brent's method). Internal.
struct FF_LOOP_GUARD {
    DWORD mark;  // a cluster passed earlier; meeting it again closes a circle
    DWORD steps; // links followed since mark was taken
    DWORD span;  // steps after which mark moves on (doubling)
};

// An open file. The position may lie beyond the end: reads there give
// nothing, and a write there first fills the gap with zeros.
struct FIL {
    FATFS *fs;
    WORD id;
    BYTE flag;          // FA_READ, FA_WRITE and internal state bits
    BYTE err;           // a hard error (FR_DISK_ERR, FR_INT_ERR) latched by an earlier call
    FSIZE_t fptr;       // position
    FSIZE_t objsize;    // size
    DWORD sclust;       // first cluster, 0 = none yet
    DWORD clust;        // cluster holding byte min(fptr, objsize) - 1 (unset at 0)
    LBA_t sect;         // sector in buf, 0 = none
    LBA_t dir_sect;     // where the file's directory entry is
    WORD dir_ofs;
    BYTE lock;          // write-lock slot + 1, 0 = none
    FF_LOOP_GUARD guard;
    // Fast seek: null, or a caller table of DWORDs whose first element is
    // its length in DWORDs. f_lseek(fp, CREATE_LINKMAP) fills it with the
    // file's cluster runs, or stores the length needed in tbl[0] and answers
    // FR_NOT_ENOUGH_CORE (a 2-element table is the way to ask). Once built,
    // seeks and reads use it instead of following the FAT; the file must not
    // grow while it is set.
    DWORD *cltbl;
    alignas(4) BYTE buf[FF_SECTOR_SIZE];
};

// An open directory being listed.
struct FF_DIR {
    FATFS *fs;
    WORD id;
    DWORD sclust;       // start cluster, 0 = root
    DWORD clust;        // cluster of the current entry (0 in a FAT12/16 root)
    LBA_t sect;         // sector of the current entry, 0 = end reached
    DWORD index;        // entry number from the start of the directory
    DWORD blk_index;    // entry number of the first long-name slot of the entry found
    BYTE fn[12];        // short name being looked up, and name status flags
    FF_LOOP_GUARD guard;
};

// What f_stat and f_readdir report. At the end of a listing fname is "".
struct FILINFO {
    FSIZE_t fsize;
    WORD fdate;         // bits 15-9 year - 1980, 8-5 month, 4-0 day
    WORD ftime;         // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
    BYTE fattrib;
    TCHAR altname[FF_SFN_BUF + 1]; // the 8.3 alias ("" when the entry has no long name)
    TCHAR fname[FF_LFN_BUF + 1];
};

FRESULT f_mount(FATFS *fs);
// Formats the volume. au: cluster size in bytes (a power of two, 512 to
// 65536), 0 for the size standard formatters use for the volume's size.
// work: at least one sector of scratch memory (more makes it faster).
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
// A short count without an error means the volume is full (or the file
// reached 4 GiB - 1).
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_sync(FIL *fp);

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path);
FRESULT f_closedir(FF_DIR *dp);
// Reads the next entry ("." and ".." are skipped); fno = null rewinds.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
// Removes a file or an empty directory (not the current directory).
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
// FR_EXIST when the new name exists (file or directory). A directory cannot
// move into its own subtree (FR_INVALID_NAME).
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
// The current directory as an absolute path ("/" for the root).
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
// label: null or FF_LABEL_BUF bytes; vsn: null or the volume serial number.
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);
// Up to 11 characters of code page 437 (stored in upper case); "" removes it.
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
// Sets the modification date and time from fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);

inline bool f_eof(const FIL *fp) { return fp->fptr >= fp->objsize; }
inline BYTE f_error(const FIL *fp) { return fp->err; }
inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->objsize; }
