// The internal flash block device: finding the drive's flash, the synthetic
// boot record, the one-page RAM cache, scratch mode and the page-rewrite
// journal (see supervisor/flash.h).
#include "supervisor/flash.h"

#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/errno.h>

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 512;
constexpr uint32_t MIN_UNIFORM_BYTES = 65536;

// Row flags, one byte per block of the current page.
constexpr uint8_t ROW_LOADED = 1; // the cache (or the scratch page) holds the block
constexpr uint8_t ROW_DIRTY = 2;  // it differs from the page in flash
constexpr uint8_t ROW_ERASED = 4; // it is all erase value: programming it is skipped

const flash_area *filesystem_area;
flash_area _dynamic_area;
uint32_t _page_size;
uint32_t _blocks_per_page;
off_t _page_mask;
uint8_t _erase_value;
off_t _scratch_page_address;
off_t _journal_page_address;
off_t _current_page_address = -1;
uint8_t *_row_flags;
uint8_t **flash_cache_table; // null: scratch mode while a page is current
bool filesystem_dirty;       // the cache holds dirty rows (the supervisor tick is on)
bool _scratch_erased;        // the scratch page is known to be all erase value
uint32_t _journal_next_slot; // first unused record slot of the journal page
K_MUTEX_DEFINE(_mutex);

// A journal record: which page is being rewritten and the checksum of its new
// content in the scratch page. It is programmed whole after the scratch page
// and before the page is erased; `done` is programmed once the page holds the
// new content.
struct journal_record_t {
    uint32_t magic;
    uint32_t page;
    uint32_t checksum;
    uint32_t check; // ~(magic ^ page ^ checksum): the record was programmed whole
    uint32_t done;  // the erased word while the rewrite runs
    uint32_t unused[3];
};
static_assert(sizeof(journal_record_t) == 32);
constexpr uint32_t JOURNAL_MAGIC = 0x4C4E524A;

uint32_t block_count() {
    return filesystem_area ? (uint32_t)(_journal_page_address / BLOCK_SIZE) : 0;
}

uint32_t erased_word() {
    return 0x01010101u * _erase_value;
}

bool all_erased(const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// CRC-32 (the zlib polynomial), four bits at a time.
uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t len) {
    static const uint32_t table[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4,
                                       0x4DB26158, 0x5005713C, 0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                       0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    crc = ~crc;
    for (size_t i = 0; i < len; ++i) {
        crc = table[(crc ^ data[i]) & 0x0F] ^ (crc >> 4);
        crc = table[(crc ^ (data[i] >> 4)) & 0x0F] ^ (crc >> 4);
    }
    return ~crc;
}

bool read_flash(off_t address, void *buf, size_t len) {
    int err = flash_area_read(filesystem_area, address, buf, len);
    if (err != 0) {
        printk("flash read failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)address, (int)len);
        return false;
    }
    return true;
}

bool program_flash(off_t address, const void *buf, size_t len) {
    int err = flash_area_write(filesystem_area, address, buf, len);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)address, (int)len);
        return false;
    }
    return true;
}

bool erase_page(off_t address) {
    int err = flash_area_erase(filesystem_area, address, _page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", (int)address, err);
        return false;
    }
    return true;
}

// A block of flash is erased: the first word first, as most written blocks
// differ there.
bool block_erased(off_t address, bool *erased) {
    uint8_t buf[BLOCK_SIZE];
    if (!read_flash(address, buf, 4)) {
        return false;
    }
    *erased = all_erased(buf, 4);
    if (*erased) {
        if (!read_flash(address, buf, BLOCK_SIZE)) {
            return false;
        }
        *erased = all_erased(buf, BLOCK_SIZE);
    }
    return true;
}

bool ensure_scratch_erased() {
    if (!_scratch_erased) {
        bool erased = true;
        for (uint32_t row = 0; row < _blocks_per_page && erased; ++row) {
            if (!block_erased(_scratch_page_address + (off_t)(row * BLOCK_SIZE), &erased)) {
                return false;
            }
        }
        if (!erased && !erase_page(_scratch_page_address)) {
            return false;
        }
        _scratch_erased = true;
    }
    return true;
}

// Copies one block of flash to another, skipping blocks that are erased.
bool copy_block(off_t from, off_t to) {
    uint8_t buf[BLOCK_SIZE];
    if (!read_flash(from, buf, BLOCK_SIZE)) {
        return false;
    }
    return all_erased(buf, BLOCK_SIZE) || program_flash(to, buf, BLOCK_SIZE);
}

bool scratch_checksum(uint32_t *checksum) {
    uint8_t buf[BLOCK_SIZE];
    uint32_t crc = 0;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!read_flash(_scratch_page_address + (off_t)(row * BLOCK_SIZE), buf, BLOCK_SIZE)) {
            return false;
        }
        crc = crc32_update(crc, buf, BLOCK_SIZE);
    }
    *checksum = crc;
    return true;
}

off_t journal_slot_address(uint32_t slot) {
    return _journal_page_address + (off_t)(slot * sizeof(journal_record_t));
}

uint32_t journal_slots() {
    return _page_size / sizeof(journal_record_t);
}

// Appends the record of a page rewrite; the journal page is erased when it is
// full, which is safe because every record in it is done by then.
bool journal_begin(off_t page, uint32_t checksum) {
    if (_journal_next_slot >= journal_slots()) {
        if (!erase_page(_journal_page_address)) {
            return false;
        }
        _journal_next_slot = 0;
    }
    journal_record_t record;
    memset(&record, _erase_value, sizeof record);
    record.magic = JOURNAL_MAGIC;
    record.page = (uint32_t)page;
    record.checksum = checksum;
    record.check = ~(JOURNAL_MAGIC ^ record.page ^ checksum);
    // The slot is used from here on, whether or not the program completes.
    off_t at = journal_slot_address(_journal_next_slot++);
    return program_flash(at, &record, sizeof record);
}

void journal_end() {
    uint32_t done = ~erased_word();
    program_flash(journal_slot_address(_journal_next_slot - 1) + (off_t)offsetof(journal_record_t, done), &done,
                  sizeof done);
}

// The page rewrite once the scratch page holds the page's new content:
// journal it, erase the page, program it from `rows` (or from the scratch page
// when rows is null), mark it done. row_flags, when given, skips rows that are
// all erase value.
bool commit_page(off_t page, uint32_t checksum, uint8_t *const *rows, const uint8_t *row_flags) {
    _scratch_erased = false;
    if (!journal_begin(page, checksum) || !erase_page(page)) {
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        off_t to = page + (off_t)(row * BLOCK_SIZE);
        bool ok = rows ? ((row_flags[row] & ROW_ERASED) || program_flash(to, rows[row], BLOCK_SIZE))
                       : copy_block(_scratch_page_address + (off_t)(row * BLOCK_SIZE), to);
        if (!ok) {
            return false;
        }
    }
    journal_end();
    return true;
}

// Finds the journal's next free slot and finishes a rewrite that a power cut
// interrupted: its record is whole but not done, and the scratch page still
// holds the content it names.
void journal_recover() {
    journal_record_t record, last = {};
    bool have_last = false;
    _journal_next_slot = 0;
    for (uint32_t slot = 0; slot < journal_slots(); ++slot) {
        if (!read_flash(journal_slot_address(slot), &record, sizeof record)) {
            _journal_next_slot = journal_slots(); // erase before the next use
            return;
        }
        if (all_erased((const uint8_t *)&record, sizeof record)) {
            break;
        }
        last = record;
        have_last = true;
        _journal_next_slot = slot + 1;
    }
    if (!have_last || last.magic != JOURNAL_MAGIC || last.check != ~(JOURNAL_MAGIC ^ last.page ^ last.checksum) ||
        last.done != erased_word()) {
        return;
    }
    uint32_t checksum;
    off_t page = (off_t)last.page;
    if (page % (off_t)_page_size != 0 || page >= _journal_page_address || !scratch_checksum(&checksum)) {
        return;
    }
    if (checksum != last.checksum) {
        printk("flash journal: scratch page does not match the record of page %x\n", (unsigned)page);
        journal_end();
        return;
    }
    printk("flash journal: finishing the rewrite of page %x\n", (unsigned)page);
    if (erase_page(page)) {
        bool ok = true;
        for (uint32_t row = 0; row < _blocks_per_page && ok; ++row) {
            ok = copy_block(_scratch_page_address + (off_t)(row * BLOCK_SIZE), page + (off_t)(row * BLOCK_SIZE));
        }
        if (ok) {
            journal_end();
        }
    }
}

void release_ram_cache() {
    if (flash_cache_table != nullptr) {
        for (uint32_t row = 0; row < _blocks_per_page; ++row) {
            port_free(flash_cache_table[row]);
        }
        port_free(flash_cache_table);
        flash_cache_table = nullptr;
    }
    _current_page_address = -1;
    memset(_row_flags, 0, _blocks_per_page);
}

bool allocate_ram_cache() {
    flash_cache_table = (uint8_t **)port_malloc(_blocks_per_page * sizeof(uint8_t *), false);
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        flash_cache_table[row] = (uint8_t *)port_malloc(BLOCK_SIZE, false);
        if (flash_cache_table[row] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            for (uint32_t k = 0; k < row; ++k) {
                port_free(flash_cache_table[k]);
            }
            port_free(flash_cache_table);
            flash_cache_table = nullptr;
            return false;
        }
    }
    return true;
}

bool any_row_dirty() {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (_row_flags[row] & ROW_DIRTY) {
            return true;
        }
    }
    return false;
}

// RAM-cache mode: complete the page in RAM, stage it in the scratch page and
// commit it. The page stays current with every row loaded and clean.
bool flush_ram_cache() {
    if (!any_row_dirty()) {
        return true;
    }
    uint32_t checksum = 0;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        uint8_t *buf = flash_cache_table[row];
        if (!(_row_flags[row] & ROW_LOADED)) {
            if (!read_flash(_current_page_address + (off_t)(row * BLOCK_SIZE), buf, BLOCK_SIZE)) {
                return false;
            }
            _row_flags[row] |= ROW_LOADED | (all_erased(buf, BLOCK_SIZE) ? ROW_ERASED : 0);
        }
        checksum = crc32_update(checksum, buf, BLOCK_SIZE);
    }
    if (!ensure_scratch_erased()) {
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_ERASED)) {
            _scratch_erased = false;
            if (!program_flash(_scratch_page_address + (off_t)(row * BLOCK_SIZE), flash_cache_table[row], BLOCK_SIZE)) {
                return false;
            }
        }
    }
    if (!commit_page(_current_page_address, checksum, flash_cache_table, _row_flags)) {
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        _row_flags[row] &= (uint8_t)~ROW_DIRTY;
    }
    return true;
}

// Scratch mode: the dirty rows are in the scratch page; the page's other rows
// join them there, the page is committed from it and forgotten, since the
// scratch page must be erased before it takes new rows.
bool flush_scratch() {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_DIRTY)) {
            off_t offset = (off_t)(row * BLOCK_SIZE);
            if (!copy_block(_current_page_address + offset, _scratch_page_address + offset)) {
                return false;
            }
        }
    }
    uint32_t checksum;
    if (!scratch_checksum(&checksum) || !commit_page(_current_page_address, checksum, nullptr, nullptr)) {
        return false;
    }
    _current_page_address = -1;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

// The flush itself; the caller holds the mutex. False: a flash operation
// failed and the dirty rows are kept.
bool flush_keep_cache(bool keep_cache) {
    bool ok = true;
    if (_current_page_address >= 0) {
        ok = flash_cache_table != nullptr ? flush_ram_cache() : flush_scratch();
    }
    if (ok && !keep_cache) {
        release_ram_cache();
    }
    return ok;
}

void mark_dirty() {
    if (!filesystem_dirty) {
        filesystem_dirty = true;
        supervisor_enable_tick();
    }
}

// Flushes with the dirty flag cleared first, so that a write racing the
// flush sets it again; a failed flush keeps it set for the next attempt.
bool flush_and_settle(bool keep_cache) {
    k_mutex_lock(&_mutex, K_FOREVER);
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    bool ok = flush_keep_cache(keep_cache);
    if (_current_page_address >= 0 && any_row_dirty()) {
        mark_dirty();
    }
    k_mutex_unlock(&_mutex);
    return ok;
}

// Makes page the current one, with the RAM cache or else in scratch mode.
bool switch_to_page(off_t page) {
    if (_current_page_address >= 0 && !flush_keep_cache(true)) {
        return false;
    }
    if (flash_cache_table == nullptr && !allocate_ram_cache()) {
        if (!ensure_scratch_erased()) {
            return false;
        }
    }
    _current_page_address = page;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

bool write_block(const uint8_t *src, uint32_t block) {
    off_t address = (off_t)(block * BLOCK_SIZE);
    off_t page = address & _page_mask;
    uint32_t row = block % _blocks_per_page;
    if (page != _current_page_address) {
        bool erased;
        if (!block_erased(address, &erased)) {
            return false;
        }
        if (erased) {
            return program_flash(address, src, BLOCK_SIZE);
        }
        if (!switch_to_page(page)) {
            return false;
        }
    }
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[row], src, BLOCK_SIZE);
    } else {
        // A row of the scratch page takes one program per erase: a second
        // write to it commits the page first and starts over.
        if (_row_flags[row] & ROW_DIRTY) {
            return flush_scratch() && write_block(src, block);
        }
        _scratch_erased = false;
        if (!program_flash(_scratch_page_address + (off_t)(row * BLOCK_SIZE), src, BLOCK_SIZE)) {
            return false;
        }
    }
    _row_flags[row] = ROW_LOADED | ROW_DIRTY;
    mark_dirty();
    return true;
}

bool read_block(uint8_t *dest, uint32_t block) {
    off_t address = (off_t)(block * BLOCK_SIZE);
    uint32_t row = block % _blocks_per_page;
    if ((address & _page_mask) == _current_page_address && (_row_flags[row] & ROW_LOADED)) {
        if (flash_cache_table != nullptr) {
            memcpy(dest, flash_cache_table[row], BLOCK_SIZE);
            return true;
        }
        return read_flash(_scratch_page_address + (off_t)(row * BLOCK_SIZE), dest, BLOCK_SIZE);
    }
    return read_flash(address, dest, BLOCK_SIZE);
}

struct covered_t {
    bool covered[8];
};

void note_area(const flash_area *fa, void *data) {
    covered_t *covered = (covered_t *)data;
    const char *label = flash_area_label(fa);
    printk("%s %p %d dev %p\n", label ? label : "-", (const void *)fa, fa->fa_id, (const void *)fa->fa_dev);
    flash_sector sectors[10];
    uint32_t count = 10;
    int err = flash_area_get_sectors(fa->fa_id, &count, sectors);
    if (err != 0 && err != -ENOMEM) {
        printk("Unable to get sectors\n");
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            printk("  0x%lx 0x%x\n", (long)sectors[i].fs_off, (unsigned)sectors[i].fs_size);
        }
    }
    for (size_t i = 0; i < tarnwicky_flash_device_count && i < 8; ++i) {
        if (flash_area_get_device(fa) == flashes[i]) {
            covered->covered[i] = true;
        }
    }
}

// The first candidate device that can hold the drive, as the whole of its
// uniform run of pages.
bool find_device() {
    covered_t covered = {};
    flash_area_foreach(note_area, &covered);
    for (size_t i = 0; i < tarnwicky_flash_device_count && i < 8; ++i) {
        const device *dev = flashes[i];
        printk("flash %p %s\n", (const void *)dev, dev->name);
        if (!device_is_ready(dev)) {
            printk("  not ready\n");
            continue;
        }
        if (covered.covered[i]) {
            printk("  covered by flash area\n");
            continue;
        }
        if (dev->api == nullptr) {
            printk("  no api\n");
            continue;
        }
        size_t pages = flash_get_page_count(dev);
        if (pages == 0) {
            printk("  %d pages\n", (int)pages);
            continue;
        }
        flash_pages_info first, last;
        flash_get_page_info_by_idx(dev, 0, &first);
        flash_get_page_info_by_idx(dev, (uint32_t)pages - 1, &last);
        printk("  page 0: %lx %x\n", (long)first.start_offset, (unsigned)first.size);
        printk("  page %d: %lx %x\n", (int)pages - 1, (long)last.start_offset, (unsigned)last.size);
        size_t uniform = pages;
        if (first.size != last.size) {
            for (uniform = 1; uniform < pages; ++uniform) {
                flash_pages_info page;
                flash_get_page_info_by_idx(dev, (uint32_t)uniform, &page);
                if (page.size != first.size) {
                    break;
                }
            }
        }
        if (first.size * uniform < MIN_UNIFORM_BYTES) {
            printk("Uniform region too small\n");
            continue;
        }
        printk("  %d uniform pages\n", (int)uniform);
        _dynamic_area = {};
        _dynamic_area.fa_size = first.size * uniform;
        _dynamic_area.fa_dev = dev;
        filesystem_area = &_dynamic_area;
        printk("setup flash\n");
        return true;
    }
    printk("no flash found for filesystem\n");
    return false;
}

} // namespace

void supervisor_flash_init(void) {
    if (filesystem_area != nullptr) {
        return;
    }
    printk("hello from flash init\n");
    if (!find_device()) {
        return;
    }
    const device *dev = flash_area_get_device(filesystem_area);
    _erase_value = flash_get_parameters(dev)->erase_value;
    flash_pages_info first, last;
    flash_get_page_info_by_offs(dev, filesystem_area->fa_off, &first);
    flash_get_page_info_by_offs(dev, filesystem_area->fa_off + (off_t)filesystem_area->fa_size - BLOCK_SIZE, &last);
    _page_size = first.size < BLOCK_SIZE ? BLOCK_SIZE : (uint32_t)first.size;
    _blocks_per_page = _page_size / BLOCK_SIZE;
    _page_mask = -(off_t)_page_size;
    printk("  erase page size %d\n", (int)_page_size);
    printk("  blocks per page %d\n", (int)_blocks_per_page);
    _row_flags = (uint8_t *)port_malloc(_blocks_per_page, false);
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        filesystem_area = nullptr;
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _scratch_page_address = last.start_offset - filesystem_area->fa_off;
    _journal_page_address = _scratch_page_address - (off_t)_page_size;
    _current_page_address = -1;
    _scratch_erased = false;
    k_mutex_lock(&_mutex, K_FOREVER);
    journal_recover();
    k_mutex_unlock(&_mutex);
}

uint32_t supervisor_flash_get_block_size(void) {
    return BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    return block_count();
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    k_mutex_lock(&_mutex, K_FOREVER);
    uint32_t result = 0;
    for (uint32_t i = 0; i < num_blocks && result == 0; ++i) {
        if (block + i >= block_count()) {
            printk("error reading block %04d\n", (int)(block + i));
            result = 1;
        } else if (!read_block(dest + i * BLOCK_SIZE, block + i)) {
            result = 1;
        }
    }
    k_mutex_unlock(&_mutex);
    return result;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    k_mutex_lock(&_mutex, K_FOREVER);
    uint32_t result = 0;
    for (uint32_t i = 0; i < num_blocks && result == 0; ++i) {
        if (block + i >= block_count()) {
            printk("error writing block %04d\n", (int)(block + i));
            result = 1;
        } else if (!write_block(src + i * BLOCK_SIZE, block + i)) {
            result = 1;
        }
    }
    k_mutex_unlock(&_mutex);
    return result;
}

uint32_t supervisor_flash_flush(void) {
    return filesystem_area != nullptr && !flush_and_settle(true) ? 1 : 0;
}

void supervisor_flash_release_cache(void) {
    if (filesystem_area != nullptr) {
        flush_and_settle(false);
    }
}

bool supervisor_flash_is_dirty(void) {
    return __atomic_load_n(&filesystem_dirty, __ATOMIC_RELAXED);
}

void port_internal_flash_flush(void) {
    if (filesystem_area != nullptr) {
        k_mutex_lock(&_mutex, K_FOREVER);
        flush_keep_cache(true);
        k_mutex_unlock(&_mutex);
    }
}

// ---- the disk: boot record and flash blocks ------------------------------------------------

uint8_t supervisor_flash_partition_type(uint8_t fs_type) {
    switch (fs_type) {
        case 1:
            return 0x01; // FAT12
        case 3:
            return 0x0C; // FAT32 (LBA)
        default:
            return 0x06; // FAT16, also when nothing is mounted
    }
}

static void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void make_boot_record(uint8_t *buf, uint8_t type) {
    uint32_t n = block_count();
    uint8_t chs = n != 0 ? 0xFF : 0x00;
    memset(buf, 0, BLOCK_SIZE);
    uint8_t *entry = buf + 0x1BE;
    entry[0] = 0x00;
    memset(entry + 1, chs, 3);
    entry[4] = type;
    memset(entry + 5, chs, 3);
    put_le32(entry + 8, 1);
    put_le32(entry + 12, n);
    buf[0x1FE] = 0x55;
    buf[0x1FF] = 0xAA;
}

// The volume the block device belongs to gives the FAT type it is mounted as.
static uint8_t mounted_fs_type(void *self) {
    const qv_vfs_blockdev_t *bdev = (const qv_vfs_blockdev_t *)self;
    const fs_user_mount_t *vfs =
        (const fs_user_mount_t *)((const char *)bdev - offsetof(fs_user_mount_t, blockdev));
    return vfs->fatfs.fs_type;
}

int flash_read_blocks(void *self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks) {
    if (num_blocks == 0) {
        return 0;
    }
    if (block_num == 0) {
        make_boot_record(buf, supervisor_flash_partition_type(mounted_fs_type(self)));
        if (num_blocks == 1) {
            return 0;
        }
        return (int)supervisor_flash_read_blocks(buf + BLOCK_SIZE, 0, num_blocks - 1);
    }
    return (int)supervisor_flash_read_blocks(buf, block_num - 1, num_blocks);
}

int flash_write_blocks(void *self, const uint8_t *buf, uint32_t block_num, uint32_t num_blocks) {
    if (block_num == 0) {
        // The boot record is made, not stored: rewriting it alone is a no-op.
        return num_blocks == 1 ? 0 : 1;
    }
    return (int)supervisor_flash_write_blocks(buf, block_num - 1, num_blocks);
}

bool flash_ioctl(void *self, uint32_t op, uint32_t arg, uint32_t *out_value) {
    *out_value = 0;
    switch (op) {
        case BDEV_OP_INIT:
            supervisor_flash_init();
            return true;
        case BDEV_OP_DEINIT:
        case BDEV_OP_SYNC:
            // A failed flush answers -EIO so that the sync fails.
            *out_value = supervisor_flash_flush() == 0 ? 0 : (uint32_t)-EIO;
            return true;
        case BDEV_OP_BLOCK_COUNT:
            *out_value = block_count() + 1;
            return true;
        case BDEV_OP_BLOCK_SIZE:
            *out_value = ((const qv_vfs_blockdev_t *)self)->block_size;
            return true;
        default:
            return false;
    }
}
