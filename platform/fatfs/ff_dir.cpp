// The directory engine: walking entries, long-name sets, finding, adding
// and removing entries, and following paths.
#include "ff_internal.h"

namespace ff {

namespace {

// A new directory cluster is zeroed before it is linked, so a cut never
// leaves a directory that ends in stale entries.
FRESULT grow_directory(FATFS *fs, DWORD last, DWORD *fresh) {
    // The new cluster already carries an end-of-chain mark, so linking it from last is the one
    // step left after clearing. FR_OK with *fresh at 0 means the volume is full, which dir_next
    // turns into FR_DENIED.
    FRESULT res = cluster_alloc(fs, last, fresh);
    if (res != FR_OK || *fresh == 0) return res;
    if ((res = clear_cluster(fs, *fresh)) != FR_OK) return res;
    return fat_put(fs, last, *fresh);
}

// Starts a long-name set at a slot holding its end: the number of slots it
// announces, or 0xFF (no set) when that number is impossible.
BYTE lfn_set_start(const BYTE *slot) {
    // The mask drops the LLEF flag: 0x43 announces three slots.
    BYTE ord = slot[LDIR_Ord] & 0x3F;
    return ord == 0 || ord > MAX_LFN_SLOTS ? 0xFF : ord;
}

// The expected number, the set's shared checksum and a zero cluster field must all agree,
// otherwise the slot is an orphan or belongs to another set.
bool lfn_slot_continues(const BYTE *slot, BYTE ord, BYTE sum) {
    return (slot[LDIR_Ord] & 0x3F) == ord && slot[LDIR_Chksum] == sum && ld16(slot + LDIR_FstClusLO) == 0;
}

// The archive bit is ignored, but any other extra bit disqualifies the entry, so a long-name slot,
// which also contains AM_VOL, is not taken for a label.
bool is_label(BYTE attr) { return (attr & ~AM_ARC) == AM_VOL; }

} // namespace

// Places dp on entry index by walking the chain from its start, without loading the sector. It
// also restarts the loop guard that later dir_next calls continue. A dp->clust of 0 afterwards
// marks the fixed root area of FAT12/16, which has no chain.
FRESULT dir_sdi(FF_DIR *dp, DWORD index) {
    FATFS *fs = dp->fs;
    if (index >= MAX_DIR_ENTRIES) return FR_INT_ERR;
    DWORD clst = dp->sclust;
    if (clst == 0 && is_fat32(fs)) clst = fs->dirbase;
    if (clst == 0) {
        if (index >= fs->n_rootdir) return FR_INT_ERR;
        dp->sect = fs->dirbase + index / DIRS_PER_SECTOR;
    } else {
        DWORD per_cluster = (DWORD)fs->csize * DIRS_PER_SECTOR;
        if (!cluster_valid(fs, clst)) return FR_INT_ERR;
        guard_start(&dp->guard, clst);
        // With 16 entries per sector and csize 4, a cluster holds 64 entries: index 150 follows
        // two links, leaving entry 22 of that cluster, which lies in its second sector.
        for (DWORD n = index / per_cluster; n > 0; n--) {
            FRESULT res = chain_next(fs, clst, &clst);
            if (res != FR_OK) return res;
            if (clst == CLUST_EOC || !guard_step(&dp->guard, clst)) return FR_INT_ERR;
        }
        dp->sect = clust2sect(fs, clst) + (index % per_cluster) / DIRS_PER_SECTOR;
    }
    dp->clust = clst;
    dp->index = index;
    return FR_OK;
}

FRESULT dir_next(FF_DIR *dp, bool stretch) {
    FATFS *fs = dp->fs;
    if (dp->sect == 0) return FR_NO_FILE;
    DWORD i = dp->index + 1;
    FRESULT end = stretch ? FR_DENIED : FR_NO_FILE;
    if (i >= MAX_DIR_ENTRIES) {
        dp->sect = 0;
        return end;
    }
    if (i % DIRS_PER_SECTOR == 0) {
        if (dp->clust == 0) {
            if (i >= fs->n_rootdir) {
                dp->sect = 0;
                return end;
            }
            dp->sect++;
        } else if ((i / DIRS_PER_SECTOR) % fs->csize == 0) {
            DWORD next;
            FRESULT res = chain_next(fs, dp->clust, &next);
            if (res != FR_OK) return res;
            if (next == CLUST_EOC) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                if ((res = grow_directory(fs, dp->clust, &next)) != FR_OK) return res;
                if (next == 0) return FR_DENIED;
            }
            if (!guard_step(&dp->guard, next)) return FR_INT_ERR;
            dp->clust = next;
            dp->sect = clust2sect(fs, next);
        } else {
            dp->sect++;
        }
    }
    dp->index = i;
    return FR_OK;
}

// A hit leaves dp on the entry returned, so the caller must call dir_next before reading on, or it
// gets the same entry again.
FRESULT dir_read(FF_DIR *dp, bool label) {
    FATFS *fs = dp->fs;
    BYTE ord = 0xFF, sum = 0;
    FRESULT res = FR_NO_FILE;
    while (dp->sect != 0) {
        if ((res = move_window(fs, dp->sect)) != FR_OK) break;
        const BYTE *e = entry_ptr(dp);
        BYTE c = e[DIR_Name];
        BYTE attr = e[DIR_Attr] & AM_MASK;
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        if (c == DDEM) {
            ord = 0xFF;
        } else if (attr == AM_LFN) {
            if (c & LLEF) {
                ord = lfn_set_start(e);
                sum = e[LDIR_Chksum];
                dp->blk_index = dp->index;
            }
            // Slots are stored last part first, so ord counts down. A two-slot name goes 2, 1, 0,
            // and 0 on reaching the short entry means the set is complete. Any mismatch drops the
            // whole set.
            ord = ord != 0xFF && lfn_slot_continues(e, ord, sum) && lfn_slot_gather(fs->lfnbuf, e) ? ord - 1 : 0xFF;
        } else {
            bool wanted = label ? is_label(attr) : !(attr & AM_VOL) && c != '.';
            if (wanted) {
                // The checksum ties the slots to this short name. Slots left behind by a system
                // that knows only short names fail it, and the entry is then reported by its 8.3
                // name.
                if (label || ord != 0 || sum != sfn_checksum(e)) dp->blk_index = NO_INDEX;
                return FR_OK;
            }
            ord = 0xFF;
        }
        if ((res = dir_next(dp, false)) != FR_OK) break;
    }
    // Both the end and an error park the walk here, so a further call returns FR_NO_FILE without
    // touching the disk.
    dp->sect = 0;
    return res;
}

// Compares slots with fs->lfnbuf instead of gathering into it, so the requested name survives a
// failed search and dir_register can still write it.
FRESULT dir_find(FF_DIR *dp, bool alias_only) {
    FATFS *fs = dp->fs;
    FRESULT res = dir_sdi(dp, 0);
    BYTE ord = 0xFF, sum = 0;
    bool name_matches = false;
    DWORD first_slot = NO_INDEX;
    while (res == FR_OK) {
        if ((res = move_window(fs, dp->sect)) != FR_OK) break;
        const BYTE *e = entry_ptr(dp);
        BYTE c = e[DIR_Name];
        BYTE attr = e[DIR_Attr] & AM_MASK;
        if (c == 0) return FR_NO_FILE;
        if (c == DDEM || (attr != AM_LFN && (attr & AM_VOL))) {
            ord = 0xFF;
        } else if (attr == AM_LFN) {
            if (c & LLEF) {
                ord = lfn_set_start(e);
                sum = e[LDIR_Chksum];
                first_slot = dp->index;
                name_matches = !alias_only;
            }
            if (ord != 0xFF && lfn_slot_continues(e, ord, sum)) {
                // The countdown goes on after a mismatch, because the entry may yet match by its
                // alias. Its blk_index must then still cover the complete set, so that dir_remove
                // deletes every slot.
                name_matches = name_matches && lfn_slot_matches(fs->lfnbuf, e);
                ord--;
            } else {
                ord = 0xFF;
            }
        } else {
            bool has_lfn = ord == 0 && sum == sfn_checksum(e);
            bool found = alias_only ? memcmp(e, dp->fn, 11) == 0
                                    : (has_lfn && name_matches) || sfn_matches(e, fs->lfnbuf);
            if (found) {
                dp->blk_index = has_lfn ? first_slot : NO_INDEX;
                return FR_OK;
            }
            ord = 0xFF;
        }
        res = dir_next(dp, false);
    }
    return res;
}

// The entries must be consecutive. For nent = 3 with 5 and 6 free, 7 live and 8 to 10 free, the
// run restarts at 8 and dp is moved back there. A run may continue into a newly grown cluster.
FRESULT dir_alloc(FF_DIR *dp, UINT nent) {
    FATFS *fs = dp->fs;
    FRESULT res = dir_sdi(dp, 0);
    UINT run = 0;
    DWORD start = 0;
    while (res == FR_OK) {
        if ((res = move_window(fs, dp->sect)) != FR_OK) break;
        BYTE c = entry_ptr(dp)[DIR_Name];
        if (c == DDEM || c == 0) {
            if (run++ == 0) start = dp->index;
            if (run == nent) return dir_sdi(dp, start);
        } else {
            run = 0;
        }
        res = dir_next(dp, true);
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

FRESULT dir_register(FF_DIR *dp) {
    FATFS *fs = dp->fs;
    BYTE *fn = dp->fn;
    FRESULT res;
    if (fn[11] & NS_LOSS) {
        BYTE base[11];
        memcpy(base, fn, 11);
        res = FR_OK;
        // Here FR_OK from dir_find means the alias is taken, so the loop ends on the first
        // FR_NO_FILE. The copy in base is needed because each try overwrites fn.
        for (UINT seq = 1; seq <= 100 && res == FR_OK; seq++) {
            sfn_numbered(fn, base, fs->lfnbuf, seq);
            res = dir_find(dp, true);
        }
        if (res == FR_OK) return FR_DENIED; // every alias tried is taken
        if (res != FR_NO_FILE) return res;
    }
    UINT nent = 1;
    // Rounds up to whole slots: 13 characters need one slot and 20 need two, plus the short entry
    // itself, giving nent = 3 for the latter.
    if (fn[11] & NS_LFN) nent += (lfn_length(fs->lfnbuf) + LFN_CHARS_PER_SLOT - 1) / LFN_CHARS_PER_SLOT;
    if ((res = dir_alloc(dp, nent)) != FR_OK) return res;
    DWORD first = dp->index;
    if (nent > 1) {
        BYTE sum = sfn_checksum(fn);
        // The end of the name goes first, flagged LLEF, which is the order dir_read and dir_find
        // count down in.
        for (UINT ord = nent - 1; ord > 0; ord--) {
            if ((res = move_window(fs, dp->sect)) != FR_OK) return res;
            lfn_slot_fill(fs->lfnbuf, entry_ptr(dp), (BYTE)(ord | (ord == nent - 1 ? LLEF : 0)), sum);
            fs->wflag = 1;
            // dir_alloc has already secured all the entries, so meeting the end here means the
            // directory is inconsistent.
            if ((res = dir_next(dp, false)) != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    if ((res = move_window(fs, dp->sect)) != FR_OK) return res;
    BYTE *e = entry_ptr(dp);
    // A reused entry still holds the old file's size, start cluster and attributes, which must not
    // pass to the new one.
    memset(e, 0, SZDIRE);
    memcpy(e, fn, 11);
    fs->wflag = 1;
    dp->blk_index = nent > 1 ? first : NO_INDEX;
    return FR_OK;
}

// Marks everything from the first long-name slot to the short entry as deleted, but does not free
// the file's clusters. The short entry goes last, and its index is saved first because dir_sdi
// overwrites dp->index.
FRESULT dir_remove(FF_DIR *dp) {
    FATFS *fs = dp->fs;
    DWORD last = dp->index;
    FRESULT res = dir_sdi(dp, dp->blk_index == NO_INDEX ? last : dp->blk_index);
    while (res == FR_OK) {
        if ((res = move_window(fs, dp->sect)) != FR_OK) break;
        entry_ptr(dp)[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->index >= last) break;
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Searches with its own FF_DIR, so the caller's position is kept, but the shared window moves and
// earlier entry pointers go stale. A directory without a ".." entry is reported as FR_INT_ERR.
FRESULT parent_cluster(FATFS *fs, DWORD clst, DWORD *parent) {
    FF_DIR d;
    d.fs = fs;
    d.sclust = clst;
    memcpy(d.fn, "..         ", 11);
    d.fn[11] = NS_DOT;
    FRESULT res = dir_find(&d, true);
    if (res != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
    DWORD p = ld_clust(fs, entry_ptr(&d));
    // Some writers store the root's own cluster rather than 0.
    if (is_fat32(fs) && p == fs->dirbase) p = 0;
    if (p != 0 && !cluster_valid(fs, p)) return FR_INT_ERR;
    *parent = p;
    return FR_OK;
}

// When only the last name is missing, FR_NO_FILE is returned with dp->sclust on its parent and the
// name still parsed, which is what f_open needs to call dir_register. A missing name earlier in
// the path gives FR_NO_PATH.
FRESULT follow_path(FF_DIR *dp, const TCHAR *path) {
    FATFS *fs = dp->fs;
    dp->sclust = fs->cdir;
    if (*path == '/' || *path == '\\') {
        dp->sclust = 0;
        while (*path == '/' || *path == '\\') path++;
    }
    dp->blk_index = NO_INDEX;
    if (*path == 0) {
        dp->fn[11] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = create_name(dp, &path);
        if (res != FR_OK) return res;
        BYTE status = dp->fn[11];
        if (status & NS_DOT) {
            // ".." at the root stays at the root.
            if (dp->fn[1] == '.' && dp->sclust != 0) {
                if ((res = parent_cluster(fs, dp->sclust, &dp->sclust)) != FR_OK) return res;
            }
            if (status & NS_LAST) {
                // A path ending in a dot name has no entry of its own to return, so it is reported
                // like the bare start directory, with dp on the first entry.
                dp->fn[11] = NS_NONAME;
                return dir_sdi(dp, 0);
            }
            continue;
        }
        res = dir_find(dp, false);
        if (res != FR_OK) return res == FR_NO_FILE && !(status & NS_LAST) ? FR_NO_PATH : res;
        if (status & NS_LAST) return FR_OK;
        const BYTE *e = entry_ptr(dp);
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        DWORD clst = ld_clust(fs, e);
        // This also rejects 0, which as sclust would silently lead to the root.
        if (!cluster_valid(fs, clst)) return FR_INT_ERR;
        dp->sclust = clst;
    }
}

// Needs the entry's sector in the window and, when blk_index is set, its long name in fs->lfnbuf.
// If the long name does not fit fname, the 8.3 name takes its place and altname stays empty.
void fill_fileinfo(const FF_DIR *dp, FILINFO *fno) {
    FATFS *fs = dp->fs;
    const BYTE *e = entry_ptr(dp);
    fno->altname[0] = 0;
    if (dp->blk_index != NO_INDEX && lfn_to_utf8(fs->lfnbuf, fno->fname, sizeof fno->fname, nullptr)) {
        sfn_to_utf8(e, fno->altname, sizeof fno->altname, false);
    } else {
        sfn_to_utf8(e, fno->fname, sizeof fno->fname, true);
    }
    fno->fattrib = e[DIR_Attr] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(e + DIR_FileSize);
    fno->ftime = ld16(e + DIR_ModTime);
    fno->fdate = ld16(e + DIR_ModTime + 2);
}

FRESULT get_entry_info(FF_DIR *dp, FILINFO *fno) {
    FRESULT res;
    if (dp->blk_index != NO_INDEX) {
        // The long name as stored, not as it was asked for.
        DWORD index = dp->index;
        if ((res = dir_sdi(dp, dp->blk_index)) != FR_OK) return res;
        if ((res = dir_read(dp, false)) != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
        // Reading from the first slot must end on the same short entry; otherwise the set does not
        // belong to it.
        if (dp->index != index) return FR_INT_ERR;
    } else if ((res = move_window(dp->fs, dp->sect)) != FR_OK) {
        return res;
    }
    fill_fileinfo(dp, fno);
    return FR_OK;
}

} // namespace ff
