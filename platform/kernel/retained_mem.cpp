// The board's retained memory: on the simulated board a shared mapping made
// by the board process before it forks the firmware, so each firmware
// process after a reset sees the bytes the previous one wrote.
#include <sim/board.h>
#include <zephyr/board_retained_mem.h>
#include <zephyr/sys/errno.h>

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

namespace {

constexpr size_t RETAINED_SIZE = 256;

device_state retained_state = {0, false};
uint8_t *retained_bytes;

bool in_range(off_t offset, size_t size) {
    return offset >= 0 && size_t(offset) <= RETAINED_SIZE && size <= RETAINED_SIZE - size_t(offset);
}

} // namespace

const device board_retained_mem = {"retained-mem", nullptr, nullptr, &retained_state, nullptr};

int sim_retained_mem_map(void) {
    if (retained_bytes) {
        return 0;
    }
    void *page = mmap(nullptr, RETAINED_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        perror("retained memory: mmap");
        return -1;
    }
    retained_bytes = static_cast<uint8_t *>(page);
    retained_state.initialized = true;
    return 0;
}

ssize_t retained_mem_size(const device *dev) {
    return device_is_ready(dev) ? ssize_t(RETAINED_SIZE) : -ENODEV;
}

// Plain copies, without a lock: the fatal-error path writes here from a
// signal handler, and only the firmware's main thread uses the area.
int retained_mem_read(const device *dev, off_t offset, uint8_t *buffer, size_t size) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    if (!in_range(offset, size)) {
        return -EINVAL;
    }
    memcpy(buffer, retained_bytes + offset, size);
    return 0;
}

int retained_mem_write(const device *dev, off_t offset, const uint8_t *buffer, size_t size) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    if (!in_range(offset, size)) {
        return -EINVAL;
    }
    memcpy(retained_bytes + offset, buffer, size);
    return 0;
}

int retained_mem_clear(const device *dev) {
    if (!device_is_ready(dev)) {
        return -ENODEV;
    }
    memset(retained_bytes, 0, RETAINED_SIZE);
    return 0;
}
