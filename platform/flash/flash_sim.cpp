// The simulated flash chips: NOR semantics over a file or host memory, with
// power cuts and injected failures for tests.
#include <sim/flash.h>
#include <sim/lock.h>

#include <zephyr/sys/errno.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
    long skip;    // successful operations before the failing one; -1 = none armed
    int err;
};

struct Chip {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool open;
    int fd;                 // -1: the bytes are in ram (only meaningful while open)
    uint8_t *ram;
    size_t size;
    flash_pages_layout layout[2];
    size_t layout_runs;
    flash_parameters params;
    bool strict;
    bool powered_off;
    long ops_until_cut;     // programs and erases left before the cut; -1 = none
    Fault faults[3];        // by flash_sim_op
    flash_sim_counters counters;
};

Chip qspi_chip, data_flash_chip;
device_state controller_state = {0, true};
device_state qspi_state = {0, false};
device_state data_flash_state = {0, true};

constexpr flash_sim_geometry DATA_FLASH_GEOMETRY = {64, 128, 0, 0, 0xFF, 1};

Chip *chip_of(const device *dev) { return static_cast<Chip *>(dev->data); }

void close_chip(Chip *c) {
    // A static Chip starts zeroed, so fd is 0 before the first open; without the test of open this
    // would close the process's standard input.
    if (c->open && c->fd >= 0) close(c->fd);
    free(c->ram);
    c->fd = -1;
    c->ram = nullptr;
    c->open = false;
}

int open_chip(Chip *c, const char *path, const flash_sim_geometry &g) {
    close_chip(c);
    c->layout[0] = {g.page_count, g.page_size};
    c->layout[1] = {g.tail_page_count, g.tail_page_size};
    c->layout_runs = g.tail_page_count && g.tail_page_size ? 2 : 1;
    c->size = g.page_count * g.page_size + g.tail_page_count * g.tail_page_size;
    // Zero becomes 1 because sim_write takes remainders by this value.
    c->params = {g.write_block_size ? g.write_block_size : 1, g.erase_value};
    // Each open resets strict mode, the power cut, the armed faults and the counters, so these
    // controls have to be set after opening; for the data flash, the first use can be that
    // opening.
    c->strict = false;
    c->powered_off = false;
    c->ops_until_cut = -1;
    for (Fault &f : c->faults) f = {-1, 0};
    c->counters = {};
    if (!path) {
        c->ram = static_cast<uint8_t *>(malloc(c->size));
        if (!c->ram) return -1;
        memset(c->ram, g.erase_value, c->size);
        c->open = true;
        return 0;
    }
    int fd = ::open(path, O_RDWR | O_CREAT, 0644);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "flash: cannot open %s: %s\n", path, strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    // A new or short file is made up to the chip's size with erased bytes.
    static uint8_t erased[4096];
    memset(erased, g.erase_value, sizeof erased);
    // A file of 10000 bytes gets its first block at 10000, so existing bytes stay, and the last
    // block is cut to what remains. A file already as long as the chip skips the loop.
    for (off_t at = st.st_size; at < (off_t)c->size;) {
        size_t n = c->size - (size_t)at < sizeof erased ? c->size - (size_t)at : sizeof erased;
        if (pwrite(fd, erased, n, at) != (ssize_t)n) {
            fprintf(stderr, "flash: cannot extend %s: %s\n", path, strerror(errno));
            close(fd);
            return -1;
        }
        at += (off_t)n;
    }
    c->fd = fd;
    c->open = true;
    return 0;
}

// The data flash needs no set-up from the host: it starts erased.
void ensure_data_flash(Chip *c) {
    // The result is dropped: if the memory cannot be had, open stays false and admit answers
    // -ENODEV. After a close, the next use opens it again with erased contents.
    if (c == &data_flash_chip && !c->open) open_chip(c, nullptr, DATA_FLASH_GEOMETRY);
}

int backend_read(Chip *c, off_t offset, void *data, size_t len) {
    if (c->fd < 0) {
        memcpy(data, c->ram + offset, len);
        return 0;
    }
    return pread(c->fd, data, len, offset) == (ssize_t)len ? 0 : -EIO;
}

int backend_write(Chip *c, off_t offset, const void *data, size_t len) {
    if (c->fd < 0) {
        memcpy(c->ram + offset, data, len);
        return 0;
    }
    return pwrite(c->fd, data, len, offset) == (ssize_t)len ? 0 : -EIO;
}

bool in_bounds(const Chip *c, off_t offset, size_t len) {
    return offset >= 0 && len <= c->size && (size_t)offset <= c->size - len;
}

// What every call checks first; 0 lets it go on.
int admit(Chip *c, flash_sim_op op, off_t offset, size_t len) {
    ensure_data_flash(c);
    if (!c->open) return -ENODEV;
    if (c->powered_off) return -EIO;
    if (!in_bounds(c, offset, len)) return -EINVAL;
    if (op != flash_sim_op::read) {
        // With 2 operations allowed, count_op brings the counter to 0 after the second, and the
        // third attempt lands here and turns the power off.
        if (c->ops_until_cut == 0) {
            c->powered_off = true;
            return -EIO;
        }
    }
    Fault &f = c->faults[(int)op];
    // Disarming before returning makes the fault fire once; with skip 2, two admitted operations
    // count it down to 0 and the third gets err.
    if (f.skip == 0) {
        f.skip = -1;
        return f.err;
    }
    if (f.skip > 0) f.skip--;
    return 0;
}

// Called after the caller's own checks, so a refused program or erase does not use up the power
// budget. A counter of -1, meaning no cut, is left alone.
void count_op(Chip *c) {
    if (c->ops_until_cut > 0) c->ops_until_cut--;
}

// Bits move only away from the erased state: with 0xFF erased, the AND.
uint8_t programmed(uint8_t old, uint8_t data, uint8_t erased) {
    // XOR with the erase value turns moved bits into ones, OR joins them, and the last XOR turns
    // them back. With 0xFF erased, programming 0x3C over 0xF0 gives 0x0F | 0xC3 = 0xCF, then 0x30.
    // With 0x00 erased it comes down to old | data.
    return (uint8_t)(((old ^ erased) | (data ^ erased)) ^ erased);
}

int sim_read(const device *dev, off_t offset, void *data, size_t len) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    if (int err = admit(c, flash_sim_op::read, offset, len)) return err;
    c->counters.reads++;
    return backend_read(c, offset, data, len);
}

int sim_write(const device *dev, off_t offset, const void *data, size_t len) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    if (int err = admit(c, flash_sim_op::program, offset, len)) return err;
    size_t wbs = c->params.write_block_size;
    if (offset % (off_t)wbs != 0 || len % wbs != 0) return -EINVAL;
    uint8_t *now = static_cast<uint8_t *>(malloc(len ? len : 1));
    if (!now) return -ENOMEM;
    int err = backend_read(c, offset, now, len);
    const uint8_t *in = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len && err == 0; i++) {
        uint8_t b = programmed(now[i], in[i], c->params.erase_value);
        if (c->strict && b != in[i]) err = -EIO;
        now[i] = b;
    }
    if (err == 0) {
        count_op(c);
        c->counters.programs++;
        err = backend_write(c, offset, now, len);
    }
    free(now);
    return err;
}

int sim_erase(const device *dev, off_t offset, size_t size) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    if (int err = admit(c, flash_sim_op::erase, offset, size)) return err;
    flash_pages_info first, last;
    if (size == 0 || flash_get_page_info_by_offs(dev, offset, &first) != 0 ||
        flash_get_page_info_by_offs(dev, offset + (off_t)size - 1, &last) != 0 || first.start_offset != offset ||
        last.start_offset + (off_t)last.size != offset + (off_t)size)
        return -EINVAL;
    count_op(c);
    c->counters.erases++;
    static uint8_t erased[4096];
    memset(erased, c->params.erase_value, sizeof erased);
    for (size_t done = 0; done < size;) {
        size_t n = size - done < sizeof erased ? size - done : sizeof erased;
        if (int err = backend_write(c, offset + (off_t)done, erased, n)) return err;
        done += n;
    }
    return 0;
}

const flash_parameters *sim_parameters(const device *dev) {
    Chip *c = chip_of(dev);
    ensure_data_flash(c);
    return &c->params;
}

// Takes no lock because sim_erase reaches it through the page lookup while holding the chip's
// lock, and one thread cannot lock a std::mutex twice. The layout handed out points into the Chip,
// so a later open rewrites it in place.
void sim_page_layout(const device *dev, const flash_pages_layout **layout, size_t *layout_size) {
    Chip *c = chip_of(dev);
    ensure_data_flash(c);
    *layout = c->layout;
    *layout_size = c->open ? c->layout_runs : 0;
}

constexpr flash_driver_api sim_api = {sim_read, sim_write, sim_erase, sim_parameters, sim_page_layout};

} // namespace

const device flash_sim_controller = {"flash-controller@407e0000", nullptr, nullptr, &controller_state, nullptr};
const device flash_sim_qspi = {"qspi-nor@60000000", nullptr, &sim_api, &qspi_state, &qspi_chip};
const device flash_sim_data_flash = {"data-flash@8000000", nullptr, &sim_api, &data_flash_state, &data_flash_chip};

int flash_sim_open(const device *dev, const char *path, const flash_sim_geometry *geometry) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    int res = open_chip(c, path, geometry ? *geometry : FLASH_SIM_QSPI_GEOMETRY);
    dev->state->initialized = res == 0;
    dev->state->init_res = res == 0 ? 0 : -EIO;
    return res;
}

void flash_sim_close(const device *dev) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    close_chip(c);
    if (dev != &flash_sim_data_flash) dev->state->initialized = false;
}

// Changes only init_res, so passing true does not make a chip ready that was never opened.
void flash_sim_set_ready(const device *dev, bool ready) { dev->state->init_res = ready ? 0 : -EIO; }

void flash_sim_cut_power_after(const device *dev, long ops) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    c->ops_until_cut = ops;
}

void flash_sim_restore_power(const device *dev) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    c->powered_off = false;
    c->ops_until_cut = -1;
}

void flash_sim_fail_op(const device *dev, flash_sim_op op, long skip, int err) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    c->faults[(int)op] = {skip, err};
}

void flash_sim_set_strict(const device *dev, bool strict) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    c->strict = strict;
}

flash_sim_counters flash_sim_get_counters(const device *dev) {
    Chip *c = chip_of(dev);
    sim_lock guard(&c->lock);
    return c->counters;
}
