// Open files: open, read, write, seek, sync, close.
//
// A FIL keeps fp->clust on the cluster holding byte p - 1, where p is the
// position clipped to the size, so every transfer steps at most one link
// further along the chain. Its sector buffer holds sector fp->sect; FA_DIRTY
// says the buffer has not been written back yet, FA_MODIFIED that the
// directory entry needs updating at the next sync.
#include "ff_internal.h"

namespace ff {
namespace {

constexpr BYTE FA_MODIFIED = 0x40;
constexpr BYTE FA_DIRTY = 0x80;

FRESULT check_file(FIL *fp) {
    FRESULT res = validate(fp ? fp->fs : nullptr, fp ? fp->id : 0);
    if (res != FR_OK) return res;
    return (FRESULT)fp->err;
}

// Remembers a hard error: the file's state may no longer match the disk,
// so it refuses further reads and writes.
FRESULT latch(FIL *fp, FRESULT res) {
    if (res == FR_DISK_ERR || res == FR_INT_ERR) fp->err = (BYTE)res;
    return res;
}

FRESULT flush_buffer(FIL *fp) {
    if (!(fp->flag & FA_DIRTY)) return FR_OK;
    if (write_sectors(fp->fs, fp->buf, fp->sect, 1) != FR_OK) return FR_DISK_ERR;
    fp->flag &= (BYTE)~FA_DIRTY;
    return FR_OK;
}

// Loads sect into the buffer. Sectors wholly at or past the end of the file
// hold nothing of it, so they start as zeros instead of being read.
FRESULT load_buffer(FIL *fp, LBA_t sect) {
    if (fp->sect == sect) return FR_OK;
    FRESULT res = flush_buffer(fp);
    if (res != FR_OK) return res;
    if (fp->fptr - fp->fptr % FF_SECTOR_SIZE < fp->objsize) {
        if (read_sectors(fp->fs, fp->buf, sect, 1) != FR_OK) {
            fp->sect = 0;
            return FR_DISK_ERR;
        }
    } else {
        memset(fp->buf, 0, FF_SECTOR_SIZE);
    }
    fp->sect = sect;
    return FR_OK;
}

// The cluster for byte offset ofs from the fast-seek table, 0 if outside.
DWORD table_cluster(const FIL *fp, FSIZE_t ofs) {
    const DWORD *tbl = fp->cltbl + 1;
    DWORD index = ofs / ((DWORD)fp->fs->csize * FF_SECTOR_SIZE);
    for (; tbl[0] != 0; tbl += 2) {
        if (index < tbl[0]) return tbl[1] + index;
        index -= tbl[0];
    }
    return 0;
}

// Moves fp->clust onto the cluster of byte fp->fptr when fptr starts a new
// cluster; for writing, the chain is started or extended as needed. Gives
// the sector of fptr, or 0 when a write finds the volume full.
FRESULT locate(FIL *fp, bool writing, LBA_t *sect) {
    FATFS *fs = fp->fs;
    DWORD bytes_per_cluster = (DWORD)fs->csize * FF_SECTOR_SIZE;
    FRESULT res;
    if (fp->fptr % bytes_per_cluster == 0) {
        DWORD clst;
        if (fp->fptr == 0) {
            clst = fp->sclust;
            if (clst == 0 && writing) {
                if ((res = cluster_alloc(fs, 0, &clst)) != FR_OK) return res;
                if (clst == 0) {
                    *sect = 0;
                    return FR_OK;
                }
                fp->sclust = clst;
            }
            guard_start(&fp->guard, clst);
        } else if (fp->cltbl && !writing) {
            clst = table_cluster(fp, fp->fptr);
            guard_start(&fp->guard, clst);
        } else {
            if (writing) {
                if ((res = chain_stretch(fs, fp->clust, &clst)) != FR_OK) return res;
                if (clst == 0) {
                    *sect = 0;
                    return FR_OK;
                }
            } else if ((res = chain_next(fs, fp->clust, &clst)) != FR_OK) {
                return res;
            }
            if (!guard_step(&fp->guard, clst)) return FR_INT_ERR;
        }
        if (!cluster_valid(fs, clst)) return FR_INT_ERR;
        fp->clust = clst;
    }
    *sect = clust2sect(fs, fp->clust) + (fp->fptr / FF_SECTOR_SIZE) % fs->csize;
    return FR_OK;
}

// Writes n bytes from src (zeros when src is null) at fptr, which is at or
// before the end of the file.
FRESULT write_bytes(FIL *fp, const BYTE *src, UINT n, UINT *done) {
    FATFS *fs = fp->fs;
    FRESULT res;
    while (n > 0) {
        LBA_t sect;
        if ((res = locate(fp, true, &sect)) != FR_OK) return res;
        if (sect == 0) break; // the volume is full
        UINT ofs = fp->fptr % FF_SECTOR_SIZE;
        UINT m;
        if (ofs == 0 && n >= FF_SECTOR_SIZE) {
            // Whole sectors go straight to the disk, up to the cluster's end.
            UINT in_cluster = (fp->fptr / FF_SECTOR_SIZE) % fs->csize;
            UINT count = n / FF_SECTOR_SIZE;
            if (count > fs->csize - in_cluster) count = fs->csize - in_cluster;
            if (src) {
                if (write_sectors(fs, src, sect, count) != FR_OK) return FR_DISK_ERR;
            } else {
                for (UINT i = 0; i < count; i++) {
                    if (write_sectors(fs, zero_sector, sect + i, 1) != FR_OK) return FR_DISK_ERR;
                }
            }
            if (fp->sect - sect < count) {
                // The buffer held one of them: it now matches the disk.
                if (src) {
                    memcpy(fp->buf, src + (fp->sect - sect) * FF_SECTOR_SIZE, FF_SECTOR_SIZE);
                } else {
                    memset(fp->buf, 0, FF_SECTOR_SIZE);
                }
                fp->flag &= (BYTE)~FA_DIRTY;
            }
            m = count * FF_SECTOR_SIZE;
        } else {
            if ((res = load_buffer(fp, sect)) != FR_OK) return res;
            m = FF_SECTOR_SIZE - ofs;
            if (m > n) m = n;
            if (src) {
                memcpy(fp->buf + ofs, src, m);
            } else {
                memset(fp->buf + ofs, 0, m);
            }
            fp->flag |= FA_DIRTY;
        }
        fp->fptr += m;
        if (src) src += m;
        n -= m;
        *done += m;
        if (fp->fptr > fp->objsize) fp->objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Points fp->clust at the cluster of byte min(ofs, size) - 1.
FRESULT seek_cluster(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->fs;
    DWORD bytes_per_cluster = (DWORD)fs->csize * FF_SECTOR_SIZE;
    FSIZE_t old = fp->fptr < fp->objsize ? fp->fptr : fp->objsize;
    FSIZE_t target = ofs < fp->objsize ? ofs : fp->objsize;
    if (target == 0) return FR_OK;
    DWORD index = (target - 1) / bytes_per_cluster;
    if (fp->cltbl) {
        DWORD clst = table_cluster(fp, target - 1);
        if (clst == 0) return FR_INT_ERR;
        fp->clust = clst;
        guard_start(&fp->guard, clst);
        return FR_OK;
    }
    DWORD clst, steps;
    if (old > 0 && (old - 1) / bytes_per_cluster <= index) {
        clst = fp->clust;
        steps = index - (old - 1) / bytes_per_cluster;
    } else {
        clst = fp->sclust;
        steps = index;
        guard_start(&fp->guard, clst);
    }
    if (!cluster_valid(fs, clst)) return FR_INT_ERR;
    for (; steps > 0; steps--) {
        FRESULT res = chain_next(fs, clst, &clst);
        if (res != FR_OK) return res;
        if (clst == CLUST_EOC || !guard_step(&fp->guard, clst)) return FR_INT_ERR;
    }
    fp->clust = clst;
    return FR_OK;
}

FRESULT build_link_map(FIL *fp) {
    FATFS *fs = fp->fs;
    DWORD *tbl = fp->cltbl;
    DWORD room = tbl[0];
    DWORD needed = 2; // the length word and the terminating 0
    DWORD *out = tbl + 1;
    DWORD clst = fp->sclust;
    FF_LOOP_GUARD guard;
    guard_start(&guard, clst);
    if (clst != 0 && !cluster_valid(fs, clst)) return FR_INT_ERR;
    while (clst != 0 && clst != CLUST_EOC) {
        DWORD start = clst, run = 0, next;
        for (;;) {
            run++;
            FRESULT res = chain_next(fs, clst, &next);
            if (res != FR_OK) return res;
            if (next != CLUST_EOC && !guard_step(&guard, next)) return FR_INT_ERR;
            if (next != clst + 1) break;
            clst = next;
        }
        needed += 2;
        if (needed <= room) {
            *out++ = run;
            *out++ = start;
        }
        clst = next;
    }
    tbl[0] = needed;
    if (needed > room) return FR_NOT_ENOUGH_CORE;
    *out = 0;
    return FR_OK;
}

// Empties the file whose entry dj found. The entry lets go of its clusters,
// and reaches the disk, before they are freed.
FRESULT truncate_entry(FF_DIR *dj, DWORD sclust) {
    FATFS *fs = dj->fs;
    FRESULT res;
    if (sclust != 0 && !cluster_valid(fs, sclust)) return FR_INT_ERR;
    if (sclust != 0 && (res = fsinfo_invalidate(fs)) != FR_OK) return res;
    if ((res = move_window(fs, dj->sect)) != FR_OK) return res;
    BYTE *e = entry_ptr(dj);
    st_clust(fs, e, 0);
    st32(e + DIR_FileSize, 0);
    st32(e + DIR_ModTime, get_fattime());
    e[DIR_Attr] |= AM_ARC;
    fs->wflag = 1;
    if (sclust == 0) return FR_OK;
    if ((res = sync_window(fs)) != FR_OK || (res = chain_remove(fs, sclust, 0)) != FR_OK) return res;
    fs->last_clst = sclust - 1; // reuse them first
    return FR_OK;
}

} // namespace
} // namespace ff

using namespace ff;

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (!fs || !fp || !path) return FR_INVALID_OBJECT;
    fp->fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_APPEND;
    bool creating = mode & (FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
    FRESULT res = mount_volume(fs, creating || (mode & FA_WRITE));
    if (res != FR_OK) return res;
    FF_DIR dj;
    dj.fs = fs;
    res = follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[11] & NS_NONAME)) res = FR_INVALID_NAME;
    bool fresh = false;
    if (creating) {
        if (res == FR_NO_FILE) {
            if ((res = dir_register(&dj)) == FR_OK) {
                BYTE *e = entry_ptr(&dj);
                DWORD now = get_fattime();
                e[DIR_Attr] = AM_ARC;
                st32(e + DIR_CrtTime, now);
                st32(e + DIR_ModTime, now);
                st16(e + DIR_LstAccDate, (WORD)(now >> 16));
                fresh = true;
            }
        } else if (res == FR_OK) {
            BYTE attr = entry_ptr(&dj)[DIR_Attr];
            if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            } else if (attr & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            }
        }
    } else if (res == FR_OK) {
        BYTE attr = entry_ptr(&dj)[DIR_Attr];
        if (attr & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (attr & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) return res;

    UINT ofs = entry_offset(&dj);
    BYTE lock = 0;
    bool writing = mode & FA_WRITE;
    if (!fresh && (writing || (mode & FA_CREATE_ALWAYS)) && lock_find(fs, dj.sect, ofs) >= 0) return FR_LOCKED;
    if (writing && (lock = lock_take(fs, dj.sect, ofs)) == 0) return FR_TOO_MANY_OPEN_FILES;

    BYTE *e = entry_ptr(&dj);
    DWORD sclust = ld_clust(fs, e);
    FSIZE_t size = ld32(e + DIR_FileSize);
    if (!fresh && (mode & FA_CREATE_ALWAYS)) {
        res = truncate_entry(&dj, sclust);
        sclust = 0;
        size = 0;
    } else if (sclust != 0 && !cluster_valid(fs, sclust)) {
        res = FR_INT_ERR;
    }
    if (res != FR_OK) {
        lock_release(fs, lock);
        return res;
    }

    fp->fs = fs;
    fp->id = fs->id;
    fp->flag = (BYTE)((mode & (FA_READ | FA_WRITE)) | (fresh || (mode & FA_CREATE_ALWAYS) ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->fptr = 0;
    fp->objsize = size;
    fp->sclust = sclust;
    fp->clust = 0;
    fp->sect = 0;
    fp->dir_sect = dj.sect;
    fp->dir_ofs = (WORD)ofs;
    fp->lock = lock;
    fp->cltbl = nullptr;
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && size > 0) {
        if ((res = seek_cluster(fp, size)) != FR_OK) {
            lock_release(fs, lock);
            fp->fs = nullptr;
            return res;
        }
        fp->fptr = size;
    }
    return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    *br = 0;
    FRESULT res = check_file(fp);
    if (res != FR_OK) return res;
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FATFS *fs = fp->fs;
    if (fp->fptr >= fp->objsize) return FR_OK;
    if (btr > fp->objsize - fp->fptr) btr = fp->objsize - fp->fptr;
    BYTE *out = (BYTE *)buff;
    while (btr > 0) {
        LBA_t sect;
        if ((res = locate(fp, false, &sect)) != FR_OK) return latch(fp, res);
        UINT ofs = fp->fptr % FF_SECTOR_SIZE;
        UINT m;
        if (ofs == 0 && btr >= FF_SECTOR_SIZE) {
            UINT in_cluster = (fp->fptr / FF_SECTOR_SIZE) % fs->csize;
            UINT count = btr / FF_SECTOR_SIZE;
            if (count > fs->csize - in_cluster) count = fs->csize - in_cluster;
            if (read_sectors(fs, out, sect, count) != FR_OK) return latch(fp, FR_DISK_ERR);
            // A buffered sector not yet written back is newer than the disk.
            if ((fp->flag & FA_DIRTY) && fp->sect - sect < count)
                memcpy(out + (fp->sect - sect) * FF_SECTOR_SIZE, fp->buf, FF_SECTOR_SIZE);
            m = count * FF_SECTOR_SIZE;
        } else {
            if ((res = load_buffer(fp, sect)) != FR_OK) return latch(fp, res);
            m = FF_SECTOR_SIZE - ofs;
            if (m > btr) m = btr;
            memcpy(out, fp->buf + ofs, m);
        }
        fp->fptr += m;
        out += m;
        btr -= m;
        *br += m;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    *bw = 0;
    FRESULT res = check_file(fp);
    if (res != FR_OK) return res;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (btw == 0) return FR_OK; // not even the gap before the position is written
    if (fp->fptr > fp->objsize) {
        // A write past the end first fills the gap with zeros.
        FSIZE_t target = fp->fptr;
        UINT gap = target - fp->objsize, filled = 0;
        fp->fptr = fp->objsize;
        res = write_bytes(fp, nullptr, gap, &filled);
        if (res != FR_OK) return latch(fp, res);
        if (filled < gap) {
            fp->fptr = target; // the volume is full; the position stays
            return FR_OK;
        }
    }
    // Files end below 4 GiB.
    if (btw > 0xFFFFFFFF - fp->fptr) btw = 0xFFFFFFFF - fp->fptr;
    return latch(fp, write_bytes(fp, (const BYTE *)buff, btw, bw));
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = check_file(fp);
    if (res != FR_OK) return res;
    if (fp->cltbl && ofs == CREATE_LINKMAP) return latch(fp, build_link_map(fp));
    if ((res = seek_cluster(fp, ofs)) != FR_OK) return latch(fp, res);
    fp->fptr = ofs;
    return FR_OK;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = validate(fp ? fp->fs : nullptr, fp ? fp->id : 0);
    if (res != FR_OK) return res;
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    FATFS *fs = fp->fs;
    if ((res = flush_buffer(fp)) != FR_OK) return res;
    if ((res = move_window(fs, fp->dir_sect)) != FR_OK) return res;
    BYTE *e = fs->win + fp->dir_ofs;
    // The entry must still be a file: writing over anything else would
    // damage the directory.
    BYTE attr = e[DIR_Attr] & AM_MASK;
    if (e[DIR_Name] == 0 || e[DIR_Name] == DDEM || attr == AM_LFN || (attr & (AM_DIR | AM_VOL))) return FR_INT_ERR;
    DWORD now = get_fattime();
    e[DIR_Attr] |= AM_ARC;
    st_clust(fs, e, fp->sclust);
    st32(e + DIR_FileSize, fp->objsize);
    st32(e + DIR_ModTime, now);
    st16(e + DIR_LstAccDate, (WORD)(now >> 16));
    fs->wflag = 1;
    if ((res = sync_fs(fs)) != FR_OK) return res;
    fp->flag &= (BYTE)~FA_MODIFIED;
    return FR_OK;
}

FRESULT f_close(FIL *fp) {
    FRESULT res = validate(fp ? fp->fs : nullptr, fp ? fp->id : 0);
    if (res != FR_OK) return res;
    if (fp->flag & FA_WRITE) res = f_sync(fp);
    // The file is closed even when the last sync failed, like a descriptor.
    lock_release(fp->fs, fp->lock);
    fp->fs = nullptr;
    return res;
}
