// The board's flash map and the page-layout queries over any flash device.
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/errno.h>

#include <sim/flash.h>

namespace {

// One area: 8 KiB of on-chip data flash named "storage". It covers neither
// device that could hold the drive, which is therefore made at start-up
// over the whole QSPI chip.
const flash_area flash_map[] = {
    {0, 0, 0, 0, 8192, &flash_sim_data_flash, "storage"},
};

// The length is compared first, so the subtraction cannot wrap below zero. In an 8192-byte area,
// 192 bytes at 8000 pass because 8192 - 192 is 8000, while 193 bytes there fail. An empty range at
// the very end, offset 8192, passes.
bool within(const flash_area *fa, off_t off, size_t len) {
    return off >= 0 && len <= fa->fa_size && (size_t)off <= fa->fa_size - len;
}

void layout_of(const device *dev, const flash_pages_layout **layout, size_t *runs) {
    *layout = nullptr;
    *runs = 0;
    // A null device or one without an API keeps zero runs, so the queries below find no page
    // instead of calling through a null table.
    if (dev && dev->api) flash_api(dev)->page_layout(dev, layout, runs);
}

} // namespace

size_t flash_get_page_count(const device *dev) {
    const flash_pages_layout *layout;
    size_t runs, pages = 0;
    layout_of(dev, &layout, &runs);
    for (size_t i = 0; i < runs; i++) pages += layout[i].pages_count;
    return pages;
}

// Walks the runs, carrying the byte offset and page index at which each begins. With 4 pages of 64
// bytes followed by 2 of 128, offset 400 lies past the first run's end at 256, then k = 144 / 128
// = 1 gives the page starting at 384 with index 5. *info is written only on success.
int flash_get_page_info_by_offs(const device *dev, off_t offset, flash_pages_info *info) {
    const flash_pages_layout *layout;
    size_t runs;
    layout_of(dev, &layout, &runs);
    off_t start = 0;
    uint32_t index = 0;
    // A negative offset skips the loop and ends in -EINVAL; without that test it would compare
    // below the first run's end and match.
    for (size_t i = 0; i < runs && offset >= 0; i++) {
        off_t end = start + (off_t)(layout[i].pages_count * layout[i].pages_size);
        if (offset < end) {
            size_t k = (size_t)(offset - start) / layout[i].pages_size;
            *info = {start + (off_t)(k * layout[i].pages_size), layout[i].pages_size, index + (uint32_t)k};
            return 0;
        }
        start = end;
        index += (uint32_t)layout[i].pages_count;
    }
    return -EINVAL;
}

int flash_get_page_info_by_idx(const device *dev, uint32_t page_index, flash_pages_info *info) {
    const flash_pages_layout *layout;
    size_t runs;
    layout_of(dev, &layout, &runs);
    off_t start = 0;
    uint32_t index = 0;
    for (size_t i = 0; i < runs; i++) {
        if (page_index < index + layout[i].pages_count) {
            size_t k = page_index - index;
            *info = {start + (off_t)(k * layout[i].pages_size), layout[i].pages_size, page_index};
            return 0;
        }
        start += (off_t)(layout[i].pages_count * layout[i].pages_size);
        index += (uint32_t)layout[i].pages_count;
    }
    return -EINVAL;
}

void flash_area_foreach(flash_area_cb_t user_cb, void *user_data) {
    for (const flash_area &fa : flash_map) user_cb(&fa, user_data);
}

int flash_area_get_sectors(int fa_id, uint32_t *count, flash_sector *sectors) {
    for (const flash_area &fa : flash_map) {
        if (fa.fa_id != fa_id) continue;
        uint32_t room = *count, n = 0;
        flash_pages_info page;
        for (off_t at = fa.fa_off; at < fa.fa_off + (off_t)fa.fa_size; at = page.start_offset + (off_t)page.size) {
            if (flash_get_page_info_by_offs(fa.fa_dev, at, &page) != 0) return -EINVAL;
            // Tested only once another page is known to exist, so room for exactly the area's
            // pages is enough: 8192 bytes of 64-byte pages need 128. On -ENOMEM the entries that
            // fitted are already filled, but *count is unchanged.
            if (n == room) return -ENOMEM;
            sectors[n++] = {page.start_offset - fa.fa_off, page.size};
        }
        *count = n;
        return 0;
    }
    return -ENOENT;
}

const char *flash_area_label(const flash_area *fa) { return fa->fa_label; }

const device *flash_area_get_device(const flash_area *fa) { return fa->fa_dev; }

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    if (!within(fa, off, len)) return -EINVAL;
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    if (!within(fa, off, len)) return -EINVAL;
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    if (!within(fa, off, len)) return -EINVAL;
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}
