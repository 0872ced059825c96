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

// A page of flash that holds a page's new content before it is committed.
struct stage_t {
    off_t address;
    bool erased; // known to be all erase value
};

const flash_area *filesystem_area;
flash_area _dynamic_area;
uint32_t _page_size;
uint32_t _blocks_per_page;
off_t _page_mask;
uint8_t _erase_value;
// The area's last three pages: the scratch page (which also holds scratch
// mode's rows), a second staging page and the journal page.
stage_t _scratch;
stage_t _second_stage;
off_t _journal_page_address;
off_t _current_page_address = -1;
uint8_t *_row_flags;
uint8_t **flash_cache_table; // null: scratch mode while a page is current
// A page left for another whose new content waits in the scratch page, to
// be committed together with the current page (RAM-cache mode only).
off_t _staged_page_address = -1;
uint32_t _staged_checksum;
bool filesystem_dirty;       // the cache holds dirty rows (the supervisor tick is on)
uint32_t _journal_next_slot; // first unused record slot of the journal page
K_MUTEX_DEFINE(_mutex);

// A journal record: the pages being rewritten together (one or two) and the
// checksums of their new content in the staging pages. It is programmed
// whole after the staging pages and before any page is erased; `done` is
// programmed once the pages hold their new content.
struct journal_record_t {
    uint32_t magic;
    uint32_t count;
    uint32_t page[2];     // [0] staged in the scratch page, [1] in the second stage
    uint32_t checksum[2];
    uint32_t check;       // the record was programmed whole
    uint32_t done;        // the erased word while the rewrite runs
};
static_assert(sizeof(journal_record_t) == 32);
constexpr uint32_t JOURNAL_MAGIC = 0x4C4E524A;

uint32_t record_check(const journal_record_t &r) {
    return ~(r.magic ^ r.count ^ r.page[0] ^ r.page[1] ^ r.checksum[0] ^ r.checksum[1]);
}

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

off_t row_address(off_t page, uint32_t row) {
    return page + (off_t)(row * BLOCK_SIZE);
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

// Makes the staging page all erase value, erasing it only when it is not.
bool clear_stage(stage_t *stage) {
    if (!stage->erased) {
        bool erased = true;
        for (uint32_t row = 0; row < _blocks_per_page && erased; ++row) {
            if (!block_erased(row_address(stage->address, row), &erased)) {
                return false;
            }
        }
        if (!erased && !erase_page(stage->address)) {
            return false;
        }
        stage->erased = true;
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

bool page_checksum(off_t page, uint32_t *checksum) {
    uint8_t buf[BLOCK_SIZE];
    uint32_t crc = 0;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!read_flash(row_address(page, row), buf, BLOCK_SIZE)) {
            return false;
        }
        crc = crc32_update(crc, buf, BLOCK_SIZE);
    }
    *checksum = crc;
    return true;
}

// The current page, completed in RAM from flash where a row was not loaded,
// and its checksum.
bool complete_ram_page(uint32_t *checksum) {
    uint32_t crc = 0;
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        uint8_t *buf = flash_cache_table[row];
        if (!(_row_flags[row] & ROW_LOADED)) {
            if (!read_flash(row_address(_current_page_address, row), buf, BLOCK_SIZE)) {
                return false;
            }
            _row_flags[row] |= ROW_LOADED | (all_erased(buf, BLOCK_SIZE) ? ROW_ERASED : 0);
        }
        crc = crc32_update(crc, buf, BLOCK_SIZE);
    }
    *checksum = crc;
    return true;
}

// Programs the RAM cache's rows into a page (a staging page or their own);
// rows that are all erase value stay erased.
bool program_ram_page(off_t page) {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_ERASED) && !program_flash(row_address(page, row), flash_cache_table[row], BLOCK_SIZE)) {
            return false;
        }
    }
    return true;
}

bool stage_ram_page(stage_t *stage, uint32_t *checksum) {
    if (!complete_ram_page(checksum) || !clear_stage(stage)) {
        return false;
    }
    stage->erased = false;
    return program_ram_page(stage->address);
}

off_t journal_slot_address(uint32_t slot) {
    return _journal_page_address + (off_t)(slot * sizeof(journal_record_t));
}

uint32_t journal_slots() {
    return _page_size / sizeof(journal_record_t);
}

// Appends a record; the journal page is erased when it is full, which is
// safe because every record in it is done by then.
bool journal_begin(journal_record_t *record) {
    if (_journal_next_slot >= journal_slots()) {
        if (!erase_page(_journal_page_address)) {
            return false;
        }
        _journal_next_slot = 0;
    }
    record->magic = JOURNAL_MAGIC;
    record->check = record_check(*record);
    record->done = erased_word();
    // The slot is used from here on, whether or not the program completes.
    return program_flash(journal_slot_address(_journal_next_slot++), record, sizeof *record);
}

void journal_end() {
    uint32_t done = ~erased_word();
    program_flash(journal_slot_address(_journal_next_slot - 1) + (off_t)offsetof(journal_record_t, done), &done,
                  sizeof done);
}

// Rewrites a page from a staging page.
bool rewrite_from_stage(off_t page, const stage_t &stage) {
    if (!erase_page(page)) {
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!copy_block(row_address(stage.address, row), row_address(page, row))) {
            return false;
        }
    }
    return true;
}

// The rewrite of one or two pages whose new content is in the staging pages:
// journal them, erase and program each from its stage, mark the record done.
bool commit(uint32_t count, const off_t pages[2], const uint32_t checksums[2]) {
    journal_record_t record;
    memset(&record, _erase_value, sizeof record);
    record.count = count;
    for (uint32_t i = 0; i < 2; ++i) {
        record.page[i] = i < count ? (uint32_t)pages[i] : 0;
        record.checksum[i] = i < count ? checksums[i] : 0;
    }
    if (!journal_begin(&record)) {
        return false;
    }
    const stage_t *stages[2] = {&_scratch, &_second_stage};
    for (uint32_t i = 0; i < count; ++i) {
        if (!rewrite_from_stage(pages[i], *stages[i])) {
            return false;
        }
    }
    journal_end();
    return true;
}

// Finds the journal's next free slot and finishes a rewrite that a power cut
// interrupted: its record is whole but not done, and the staging pages still
// hold the content it names.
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
    if (!have_last || last.magic != JOURNAL_MAGIC || last.check != record_check(last) || last.done != erased_word() ||
        last.count < 1 || last.count > 2) {
        return;
    }
    const stage_t *stages[2] = {&_scratch, &_second_stage};
    off_t pages[2];
    for (uint32_t i = 0; i < last.count; ++i) {
        uint32_t checksum;
        pages[i] = (off_t)last.page[i];
        if (pages[i] % (off_t)_page_size != 0 || pages[i] >= _journal_page_address ||
            !page_checksum(stages[i]->address, &checksum)) {
            return;
        }
        if (checksum != last.checksum[i]) {
            printk("flash journal: staged copy does not match the record of page %x\n", (unsigned)pages[i]);
            journal_end();
            return;
        }
    }
    for (uint32_t i = 0; i < last.count; ++i) {
        printk("flash journal: finishing the rewrite of page %x\n", (unsigned)pages[i]);
        if (!rewrite_from_stage(pages[i], *stages[i])) {
            return;
        }
    }
    journal_end();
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

void clear_dirty_rows() {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        _row_flags[row] &= (uint8_t)~ROW_DIRTY;
    }
}

// RAM-cache mode: commits the staged page and the current page's dirty rows
// together. The current page stays current with every row loaded and clean.
bool flush_ram_cache() {
    bool current_dirty = _current_page_address >= 0 && any_row_dirty();
    off_t pages[2];
    uint32_t checksums[2];
    uint32_t count = 0;
    if (_staged_page_address >= 0) {
        pages[count] = _staged_page_address;
        checksums[count++] = _staged_checksum;
    }
    if (current_dirty) {
        stage_t *stage = count == 0 ? &_scratch : &_second_stage;
        if (!stage_ram_page(stage, &checksums[count])) {
            return false;
        }
        pages[count++] = _current_page_address;
    }
    if (count == 0) {
        return true;
    }
    if (!commit(count, pages, checksums)) {
        return false;
    }
    _staged_page_address = -1;
    clear_dirty_rows();
    return true;
}

// Scratch mode: the dirty rows are in the scratch page; the page's other rows
// join them there, the page is committed from it and forgotten, since the
// scratch page must be erased before it takes new rows.
bool flush_scratch() {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_DIRTY)) {
            if (!copy_block(row_address(_current_page_address, row), row_address(_scratch.address, row))) {
                return false;
            }
        }
    }
    uint32_t checksum;
    if (!page_checksum(_scratch.address, &checksum) || !commit(1, &_current_page_address, &checksum)) {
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
    if (flash_cache_table != nullptr) {
        ok = flush_ram_cache();
    } else if (_current_page_address >= 0) {
        ok = flush_scratch();
    }
    if (ok && !keep_cache) {
        release_ram_cache();
    }
    return ok;
}

bool has_unwritten_rows() {
    return _staged_page_address >= 0 || (_current_page_address >= 0 && any_row_dirty());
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
    if (has_unwritten_rows()) {
        mark_dirty();
    }
    k_mutex_unlock(&_mutex);
    return ok;
}

// Makes page the current one. In RAM-cache mode a dirty current page is
// staged rather than committed, so that it and the next page reach flash
// together (a folder entry moved from one page to another never lies in
// both or neither); a page already staged is committed with it first.
bool switch_to_page(off_t page) {
    if (flash_cache_table != nullptr && _current_page_address >= 0 && any_row_dirty()) {
        if (_staged_page_address >= 0) {
            if (!flush_ram_cache()) {
                return false;
            }
        } else {
            if (!stage_ram_page(&_scratch, &_staged_checksum)) {
                return false;
            }
            _staged_page_address = _current_page_address;
        }
    } else if (flash_cache_table == nullptr && _current_page_address >= 0 && !flush_scratch()) {
        return false;
    }
    if (flash_cache_table == nullptr && !allocate_ram_cache() && !clear_stage(&_scratch)) {
        return false;
    }
    _current_page_address = page;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

bool write_block(const uint8_t *src, uint32_t block) {
    off_t address = (off_t)(block * BLOCK_SIZE);
    off_t page = address & _page_mask;
    uint32_t row = block % _blocks_per_page;
    if (page == _staged_page_address && !flush_ram_cache()) {
        return false;
    }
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
        _scratch.erased = false;
        if (!program_flash(row_address(_scratch.address, row), src, BLOCK_SIZE)) {
            return false;
        }
    }
    _row_flags[row] = ROW_LOADED | ROW_DIRTY;
    mark_dirty();
    return true;
}

bool read_block(uint8_t *dest, uint32_t block) {
    off_t address = (off_t)(block * BLOCK_SIZE);
    off_t page = address & _page_mask;
    uint32_t row = block % _blocks_per_page;
    if (page == _current_page_address && (_row_flags[row] & ROW_LOADED)) {
        if (flash_cache_table != nullptr) {
            memcpy(dest, flash_cache_table[row], BLOCK_SIZE);
            return true;
        }
        return read_flash(row_address(_scratch.address, row), dest, BLOCK_SIZE);
    }
    if (page == _staged_page_address) {
        return read_flash(row_address(_scratch.address, row), dest, BLOCK_SIZE);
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
    _scratch = {last.start_offset - filesystem_area->fa_off, false};
    _second_stage = {_scratch.address - (off_t)_page_size, false};
    _journal_page_address = _second_stage.address - (off_t)_page_size;
    _current_page_address = -1;
    _staged_page_address = -1;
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

// Runs op on each block under the mutex, stopping at the first failure; a
// block beyond the drive is logged as `what` and fails.
template <typename Op>
static uint32_t for_each_block(const char *what, uint32_t block, uint32_t num_blocks, Op op) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    k_mutex_lock(&_mutex, K_FOREVER);
    uint32_t result = 0;
    for (uint32_t i = 0; i < num_blocks && result == 0; ++i) {
        if (block + i >= block_count()) {
            printk("error %s block %04d\n", what, (int)(block + i));
            result = 1;
        } else if (!op(i, block + i)) {
            result = 1;
        }
    }
    k_mutex_unlock(&_mutex);
    return result;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    return for_each_block("reading", block, num_blocks,
                          [dest](uint32_t i, uint32_t b) { return read_block(dest + i * BLOCK_SIZE, b); });
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    return for_each_block("writing", block, num_blocks,
                          [src](uint32_t i, uint32_t b) { return write_block(src + i * BLOCK_SIZE, b); });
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
