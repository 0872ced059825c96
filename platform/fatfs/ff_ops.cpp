// Volume and directory calls: mount, listing, stat, unlink, rename, mkdir,
// the current directory, free space, the label and time stamps.
#include "ff_internal.h"

using namespace ff;

namespace {

// Deeper than any path a host can name; a ".." chain longer than this loops.
constexpr UINT MAX_DIR_DEPTH = 1024;

// Looks up path, which must name an entry (not a start directory).
FRESULT find_entry(FATFS *fs, FF_DIR *dj, const TCHAR *path) {
    dj->fs = fs;
    FRESULT res = follow_path(dj, path);
    // follow_path also succeeds for a path that leads to a start directory, but there is no
    // directory entry to read or change then.
    if (res == FR_OK && (dj->fn[11] & NS_NONAME)) res = FR_INVALID_NAME;
    return res;
}

// The first cluster of the new directory: its "." and ".." entries, and
// zeros after them.
FRESULT write_new_directory(FATFS *fs, DWORD clst, DWORD parent, DWORD now) {
    // Pending window data goes out first, since the window is reused below for the directory's
    // first sector.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    LBA_t sect = clust2sect(fs, clst);
    // Sector 0 is left to the window; the others must be zeroed because the cluster may hold old
    // data that would read as entries.
    for (UINT i = 1; i < fs->csize; i++) {
        if ((res = write_sectors(fs, zero_sector, sect + i, 1)) != FR_OK) return res;
    }
    if ((res = fill_window(fs, sect)) != FR_OK) return res;
    BYTE *e = fs->win;
    memset(e, ' ', 11);
    e[DIR_Name] = '.';
    e[DIR_Attr] = AM_DIR;
    st32(e + DIR_CrtTime, now);
    st32(e + DIR_ModTime, now);
    st16(e + DIR_LstAccDate, (WORD)(now >> 16));
    st_clust(fs, e, clst);
    // The second entry starts as a copy of the first; a second dot makes it "..", and its cluster
    // is replaced by the parent's, which is 0 for the root.
    memcpy(e + SZDIRE, e, SZDIRE);
    e[SZDIRE + 1] = '.';
    st_clust(fs, e + SZDIRE, parent);
    return sync_window(fs);
}

// Is the directory at clst the directory at dir or below it?
FRESULT is_within(FATFS *fs, DWORD clst, DWORD dir, bool *within) {
    *within = false;
    // Climbs by way of the parent clusters until it meets dir or reaches the root, whose cluster
    // is 0. The comparison comes before the step up, so a directory counts as within itself.
    for (UINT depth = 0; clst != 0; depth++) {
        if (clst == dir) {
            *within = true;
            return FR_OK;
        }
        if (depth >= MAX_DIR_DEPTH) return FR_INT_ERR;
        FRESULT res = parent_cluster(fs, clst, &clst);
        if (res != FR_OK) return res;
    }
    return FR_OK;
}

// The label is also kept in the boot sector (and in its FAT32 backup),
// where hosts look for it too.
FRESULT write_boot_label(FATFS *fs, const BYTE *name) {
    UINT sig = is_fat32(fs) ? BS32_BootSig : BS_BootSig;
    UINT field = is_fat32(fs) ? BS32_VolLab : BS_VolLab;
    FRESULT res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    // Both values are read now, because the window may hold another sector later.
    WORD reserved = ld16(fs->win + BPB_RsvdSecCnt);
    WORD backup = is_fat32(fs) ? ld16(fs->win + BPB_BkBootSec) : 0;
    // The signature 0x29 says that the serial number and label fields are present; without it
    // those bytes are left alone.
    if (fs->win[sig] == 0x29) {
        memcpy(fs->win + field, name, 11);
        fs->wflag = 1;
    }
    // A backup number of 0 or one outside the reserved area is not followed, as the label would
    // otherwise be written over the FAT or data.
    if (backup != 0 && backup < reserved) {
        if ((res = move_window(fs, fs->volbase + backup)) != FR_OK) return res;
        if (ld16(fs->win + BS_Signature) == 0xAA55 && fs->win[sig] == 0x29) {
            memcpy(fs->win + field, name, 11);
            fs->wflag = 1;
        }
    }
    return FR_OK;
}

} // namespace

// fs_type must be 0 in an object that has not been mounted before, because any other value makes
// the window count as live and be written out.
FRESULT f_mount(FATFS *fs) {
    if (!fs) return FR_INVALID_OBJECT;
    if (fs->fs_type != 0) sync_window(fs); // what was pending, if the device still takes it
    fs->fs_type = 0;
    return mount_volume(fs, false);
}

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path) {
    if (!fs || !dp || !path) return FR_INVALID_OBJECT;
    dp->fs = fs;
    FRESULT res = mount_volume(fs, false);
    if (res == FR_OK) res = follow_path(dp, path);
    // With NS_NONAME the path led to a start directory and dp->sclust is already right; otherwise
    // it still names the parent and is replaced by the entry's own cluster.
    if (res == FR_OK && !(dp->fn[11] & NS_NONAME)) {
        const BYTE *e = entry_ptr(dp);
        if (!(e[DIR_Attr] & AM_DIR)) {
            res = FR_NO_PATH;
        } else {
            dp->sclust = ld_clust(fs, e);
            if (!cluster_valid(fs, dp->sclust)) res = FR_INT_ERR;
        }
    }
    if (res == FR_OK) res = dir_sdi(dp, 0);
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    if (res != FR_OK) {
        // A failed open leaves dp tied to no volume.
        dp->fs = nullptr;
        return res;
    }
    // The id is compared on later calls through validate, which ties dp to the mount it was opened
    // under.
    dp->id = fs->id;
    return FR_OK;
}

FRESULT f_closedir(FF_DIR *dp) {
    FRESULT res = validate(dp ? dp->fs : nullptr, dp ? dp->id : 0);
    if (res == FR_OK) dp->fs = nullptr;
    return res;
}

// A null fno rewinds the listing. The end is reported as FR_OK with an empty fname, so callers
// must test the name and not the result.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    FRESULT res = validate(dp ? dp->fs : nullptr, dp ? dp->id : 0);
    if (res != FR_OK) return res;
    if (!fno) return dir_sdi(dp, 0);
    res = dir_read(dp, false);
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) return res;
    fill_fileinfo(dp, fno);
    // Moves on only after fno is filled, since filling reads the current entry. Running out here
    // is no error: this entry is still valid, and the end is left for the next call to report.
    res = dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    if (!fs || !path) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) return res;
    FF_DIR dj;
    if ((res = find_entry(fs, &dj, path)) != FR_OK) return res;
    // A null fno turns the call into a plain test for existence.
    return fno ? get_entry_info(&dj, fno) : FR_OK;
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    if (!fs || !path) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    FF_DIR dj;
    if ((res = find_entry(fs, &dj, path)) != FR_OK) return res;
    const BYTE *e = entry_ptr(&dj);
    // Attributes and cluster are copied at once, because e points into shared sector data that
    // reading the subdirectory below may replace.
    BYTE attr = e[DIR_Attr];
    DWORD clst = ld_clust(fs, e);
    if (attr & AM_RDO) return FR_DENIED;
    if (lock_find(fs, dj.sect, entry_offset(&dj)) >= 0) return FR_LOCKED;
    if (clst != 0 && !cluster_valid(fs, clst)) return FR_INT_ERR;
    if (attr & AM_DIR) {
        if (clst == 0) return FR_INT_ERR;
        // Removing the current directory would leave cdir pointing at a freed cluster.
        if (clst == fs->cdir) return FR_DENIED;
        FF_DIR sub;
        sub.fs = fs;
        sub.sclust = clst;
        if ((res = dir_sdi(&sub, 0)) != FR_OK) return res;
        // Any entry found means the directory is in use. This counts on dir_read passing over "."
        // and "..", which every directory made by f_mkdir holds.
        res = dir_read(&sub, false);
        if (res == FR_OK) return FR_DENIED; // not empty
        if (res != FR_NO_FILE) return res;
    }
    // The entry goes first, so that a cut leaves lost clusters at worst.
    if (clst != 0 && (res = fsinfo_invalidate(fs)) != FR_OK) return res;
    if ((res = dir_remove(&dj)) != FR_OK) return res;
    // An empty file has cluster 0 and no chain to free.
    if (clst != 0 && (res = chain_remove(fs, clst, 0)) != FR_OK) return res;
    return sync_fs(fs);
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    if (!fs || !path) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.fs = fs;
    res = follow_path(&dj, path);
    if (res == FR_OK) return FR_EXIST;
    // FR_NO_FILE is the result wanted: the parent exists and the last name does not. dj then keeps
    // the parent's cluster and the parsed name for dir_register.
    if (res != FR_NO_FILE) return res;
    DWORD clst;
    if ((res = cluster_alloc(fs, 0, &clst)) != FR_OK) return res;
    // No error but cluster 0 means the volume has no free cluster.
    if (clst == 0) return FR_DENIED;
    DWORD now = get_fattime();
    // The contents are written before the entry that leads to them, so an interruption cannot
    // leave an entry pointing at old data.
    res = write_new_directory(fs, clst, dj.sclust, now);
    if (res == FR_OK) res = dir_register(&dj);
    if (res != FR_OK) {
        // Gives the cluster back; the result is ignored so that the caller gets the first error.
        chain_remove(fs, clst, 0);
        return res;
    }
    BYTE *e = entry_ptr(&dj);
    e[DIR_Attr] = AM_DIR;
    st32(e + DIR_CrtTime, now);
    st32(e + DIR_ModTime, now);
    st16(e + DIR_LstAccDate, (WORD)(now >> 16));
    st_clust(fs, e, clst);
    fs->wflag = 1;
    return sync_fs(fs);
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    if (!fs || !path_old || !path_new) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    FF_DIR djo, djn;
    if ((res = find_entry(fs, &djo, path_old)) != FR_OK) return res;
    if (lock_find(fs, djo.sect, entry_offset(&djo)) >= 0) return FR_LOCKED;
    BYTE saved[SZDIRE];
    // A copy is needed because the lookups and writes that follow can replace the sector this
    // entry lies in.
    memcpy(saved, entry_ptr(&djo), SZDIRE);
    bool is_dir = saved[DIR_Attr] & AM_DIR;
    DWORD clst = ld_clust(fs, saved);
    if (is_dir && !cluster_valid(fs, clst)) return FR_INT_ERR;

    // The new path is looked up second, so that the shared lfnbuf holds the new name when
    // dir_register runs.
    res = find_entry(fs, &djn, path_new);
    if (res == FR_OK) {
        // Only a change of case keeps the same entry, and is allowed.
        if (djn.sclust != djo.sclust || djn.index != djo.index) return FR_EXIST;
        // The entry found is the old one itself, so the name is treated as free and a fresh entry
        // is written before the old one goes.
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) return res;
    if (is_dir && djn.sclust != djo.sclust) {
        bool within;
        // Moving /a to /a/b/c climbs from b to a, meets clst and is refused; the move would cut
        // the directory off from the root.
        if ((res = is_within(fs, djn.sclust, clst, &within)) != FR_OK) return res;
        if (within) return FR_INVALID_NAME;
    }
    // The new entry is completed before the old one is removed, so an interruption leaves two
    // names for the same data rather than none.
    if ((res = dir_register(&djn)) != FR_OK) return res;
    BYTE *e = entry_ptr(&djn);
    // Times, cluster and size are carried over. The name and the case flags in front of this
    // offset belong to the new entry and stay as dir_register set them.
    memcpy(e + DIR_CrtTime10, saved + DIR_CrtTime10, SZDIRE - DIR_CrtTime10);
    e[DIR_Attr] = (BYTE)(saved[DIR_Attr] | (is_dir ? 0 : AM_ARC));
    fs->wflag = 1;
    // A directory that moved to another parent needs its ".." redirected; a rename in place keeps
    // the same parent.
    if (is_dir && djn.sclust != djo.sclust) {
        if ((res = move_window(fs, clust2sect(fs, clst))) != FR_OK) return res;
        BYTE *dotdot = fs->win + SZDIRE;
        if (dotdot[0] == '.' && dotdot[1] == '.') {
            st_clust(fs, dotdot, djn.sclust);
            fs->wflag = 1;
        }
    }
    if ((res = dir_remove(&djo)) != FR_OK) return res;
    return sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    if (!fs || !path) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.fs = fs;
    res = follow_path(&dj, path);
    // Unlike in f_mkdir, a missing last name is an error here and is reported as a missing path.
    if (res == FR_NO_FILE) return FR_NO_PATH;
    if (res != FR_OK) return res;
    DWORD clst = dj.sclust;
    if (!(dj.fn[11] & NS_NONAME)) {
        const BYTE *e = entry_ptr(&dj);
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        clst = ld_clust(fs, e);
        if (!cluster_valid(fs, clst)) return FR_INT_ERR;
    }
    // Set after all checks, so a failed call keeps the old directory. Since a cluster is stored
    // and not a path, renaming the directory does not disturb it.
    fs->cdir = clst;
    return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    if (!fs || !buff) return FR_INVALID_OBJECT;
    // The root alone takes two bytes, "/" and the terminator.
    if (len < 2) return FR_NOT_ENOUGH_CORE;
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) return res;
    // Built from the end of buff backwards; the front is scratch space.
    UINT i = len;
    buff[--i] = 0;
    FF_DIR dj;
    dj.fs = fs;
    for (DWORD clst = fs->cdir; clst != 0;) {
        DWORD parent;
        if ((res = parent_cluster(fs, clst, &parent)) != FR_OK) return res;
        dj.sclust = parent;
        res = dir_sdi(&dj, 0);
        while (res == FR_OK) {
            if ((res = dir_read(&dj, false)) != FR_OK) break;
            const BYTE *e = entry_ptr(&dj);
            // A directory does not hold its own name, so the parent is searched for the entry that
            // leads to this cluster.
            if ((e[DIR_Attr] & AM_DIR) && ld_clust(fs, e) == clst) break;
            res = dir_next(&dj, false);
        }
        // A parent without an entry for its child is damage on the volume, not a missing file.
        if (res != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
        UINT n;
        if (dj.blk_index != NO_INDEX) {
            // The limit is i and not len, so the scratch name at the front cannot run into the
            // finished tail.
            if (!lfn_to_utf8(fs->lfnbuf, buff, i, &n)) return FR_NOT_ENOUGH_CORE;
        } else {
            TCHAR name[FF_SFN_BUF + 1];
            sfn_to_utf8(entry_ptr(&dj), name, sizeof name, true);
            n = (UINT)strlen(name);
            if (n + 1 > i) return FR_NOT_ENOUGH_CORE;
            memcpy(buff, name, n);
        }
        // Each level takes at least two bytes, so a looping chain runs out
        // of room and ends here.
        if (n + 1 > i) return FR_NOT_ENOUGH_CORE;
        // With len 16 and the path /a/bc, "bc" moves to 13 and '/' goes to 12, then "a" to 11 and
        // '/' to 10. The closing memmove brings those 6 bytes to the front.
        memmove(buff + i - n, buff, n);
        i -= n;
        buff[--i] = '/';
        clst = parent;
    }
    // Nothing was added, so the current directory is the root.
    if (i == len - 1) buff[--i] = '/';
    memmove(buff, buff + i, len - i);
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    if (!fs || !nclst) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, false);
    if (res == FR_OK) res = count_free(fs);
    // *nclst is written on success only.
    if (res == FR_OK) *nclst = fs->free_clst;
    return res;
}

// label and vsn may each be null to skip that part. label needs room for FF_LABEL_BUF bytes; a
// volume without a label entry gives an empty string and FR_OK.
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    if (!fs) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) return res;
    if (label) {
        FF_DIR dj;
        dj.fs = fs;
        dj.sclust = 0;
        res = dir_sdi(&dj, 0);
        if (res == FR_OK) res = dir_read(&dj, true);
        label[0] = 0;
        if (res == FR_OK) {
            const BYTE *e = entry_ptr(&dj);
            UINT n = 11, pos = 0;
            while (n > 0 && e[n - 1] == ' ') n--;
            for (UINT k = 0; k < n; k++) {
                BYTE c = k == 0 && e[0] == RDDEM ? DDEM : e[k];
                utf8_put(label, FF_LABEL_BUF, &pos, oem_to_unicode(c));
            }
            label[pos] = 0;
        } else if (res == FR_NO_FILE) {
            res = FR_OK;
        }
        if (res != FR_OK) return res;
    }
    if (vsn) {
        if ((res = move_window(fs, fs->volbase)) != FR_OK) return res;
        bool fat32 = is_fat32(fs);
        *vsn = fs->win[fat32 ? BS32_BootSig : BS_BootSig] == 0x29 ? ld32(fs->win + (fat32 ? BS32_VolID : BS_VolID)) : 0;
    }
    return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    if (!fs || !label) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    BYTE name[11];
    memset(name, ' ', sizeof name);
    UINT n = 0;
    for (const TCHAR *p = label; *p != 0;) {
        DWORD cp = utf8_next(&p);
        // The upper limit has to be tested before the cast to WCHAR, which would turn a larger
        // value into some other character.
        if (cp == 0xFFFFFFFF || cp > 0xFFFF) return FR_INVALID_NAME;
        WCHAR c = wtoupper((WCHAR)cp);
        if (c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*+,./:;<=>?[\\]|", c) != nullptr)) return FR_INVALID_NAME;
        // The capital is what gets looked up: 0x00E9 becomes 0x00C9 and is stored as 0x90, while
        // 0x00E0 is refused because 0x00C0 is not in the code page.
        BYTE oem = unicode_to_oem(c);
        if (oem == 0 || n >= sizeof name) return FR_INVALID_NAME;
        name[n++] = oem;
    }
    while (n > 0 && name[n - 1] == ' ') n--;
    if (name[0] == ' ' && n > 0) return FR_INVALID_NAME;
    if (name[0] == DDEM) name[0] = RDDEM;

    FF_DIR dj;
    dj.fs = fs;
    dj.sclust = 0;
    res = dir_sdi(&dj, 0);
    if (res == FR_OK) res = dir_read(&dj, true);
    DWORD now = get_fattime();
    if (res == FR_OK) {
        BYTE *e = entry_ptr(&dj);
        // An empty label, or one of spaces alone, deletes the existing entry.
        if (n == 0) {
            e[DIR_Name] = DDEM;
        } else {
            memcpy(e, name, 11);
            st32(e + DIR_ModTime, now);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        // When there is neither an old label nor a new one, the directory is left untouched.
        if (n > 0 && (res = dir_alloc(&dj, 1)) == FR_OK) {
            BYTE *e = entry_ptr(&dj);
            memset(e, 0, SZDIRE);
            memcpy(e, name, 11);
            e[DIR_Attr] = AM_VOL;
            st32(e + DIR_ModTime, now);
            fs->wflag = 1;
        }
    }
    // The entry is marked for writing before this call, which moves the window to the boot sector.
    // A removed label is shown there as "NO NAME", padded to 11 bytes.
    if (res == FR_OK) res = write_boot_label(fs, n > 0 ? name : (const BYTE *)"NO NAME    ");
    return res == FR_OK ? sync_fs(fs) : res;
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    if (!fs || !path || !fno) return FR_INVALID_OBJECT;
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    FF_DIR dj;
    if ((res = find_entry(fs, &dj, path)) != FR_OK) return res;
    BYTE *e = entry_ptr(&dj);
    // Time is the low half and date the high half of the same 32-bit field that other calls write
    // from get_fattime. The creation and access stamps are left alone.
    st16(e + DIR_ModTime, fno->ftime);
    st16(e + DIR_ModTime + 2, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}
