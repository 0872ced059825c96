// The internal flash as the drive's block device.
//
// The disk the FAT volume and the USB host see: block 0 is a synthesised
// master boot record with one partition, blocks 1 .. N are flash blocks
// 0 .. N-1 of the drive's flash area. The area's last three erase pages are
// not part of the drive: the scratch page, a second staging page and the
// journal page (see below), so N = (area size - 3 pages) / 512.
//
// Writes go through a RAM cache of one erase page: writes into the current
// page collect in RAM and the page is erased and programmed once per flush;
// a write to another page flushes the current one first; a write into flash
// that is still erased is programmed at once and bypasses the cache. Without
// outer-heap memory for the cache the scratch page holds the page's new rows
// instead (scratch mode).
//
// Every page rewrite is journalled so that a power cut never loses data that
// reached flash before it: the page's new content is first programmed into a
// staging page, then a record naming the page and the content's checksum is
// appended to the journal page, then the page is erased and programmed, then
// the record is marked done. supervisor_flash_init finishes a rewrite whose
// record is complete but not done. A drive that was shut down cleanly needs
// no erase at start-up.
//
// When a write moves the cache to another page, the dirty page is staged in
// the scratch page and committed together with the next one (one record for
// both), so that an update spanning two pages (a folder entry moved between
// folders) reaches flash whole or not at all.
//
// Threads: the main thread (Python files, the flush timer) and the USB
// thread both call these; every operation holds the flash mutex for its whole
// length.
#pragma once

#include <cstddef>
#include <cstdint>

struct device;

// The board's candidates for the drive's flash, in the order they are tried.
extern const struct device *const flashes[];
extern const size_t tarnwicky_flash_device_count;

// Finds the drive's flash (once; later calls do nothing) and finishes an
// interrupted page rewrite. The kernel log tells why no drive was found.
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);
// N, the drive's flash blocks (0 without a drive).
uint32_t supervisor_flash_get_block_count(void);
// 0 ok, 1 error (no drive, a block beyond N, a failed flash operation).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
// Writes the cache back, keeping it (0 ok, 1 a flash operation failed and
// the cache is still dirty).
uint32_t supervisor_flash_flush(void);
// Writes the cache back and gives its RAM back to the outer heap.
void supervisor_flash_release_cache(void);
// Whether the cache holds rows not yet in flash.
bool supervisor_flash_is_dirty(void);
void port_internal_flash_flush(void);

// The native block-device functions the drive's volume is bound to
// (supervisor_flash_init_vfs, supervisor/shared/filesystem.cpp). self is the
// volume's block device. Blocks are disk blocks (0 = the boot record).
int flash_read_blocks(void *self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks);
int flash_write_blocks(void *self, const uint8_t *buf, uint32_t block_num, uint32_t num_blocks);
bool flash_ioctl(void *self, uint32_t op, uint32_t arg, uint32_t *out_value);

// The partition type byte the boot record shows for a FAT type (ff.h's
// FS_FAT12/16/32; 0 = not mounted, shown as FAT16).
uint8_t supervisor_flash_partition_type(uint8_t fs_type);
