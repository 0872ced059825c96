// The simulated SRAM: the board's memory map, so that the outer heap has the
// board's addresses and size.
#include <sim/board.h>
#include <zephyr/linker/linker-defs.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Both stay zero until sim_sram_map succeeds. A nonzero ram_end is also what marks the SRAM as
// mapped, so a failed attempt leaves them alone and may be repeated.
uintptr_t free_start;
uintptr_t ram_end;

// AddressSanitizer keeps its shadow memory at 0x20000000 in 32-bit programs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool BOARD_ADDRESSES_FREE = false;
#else
constexpr bool BOARD_ADDRESSES_FREE = true;
#endif

}  // namespace

int sim_sram_map(size_t free_bytes) {
    if (ram_end) {
        fprintf(stderr, "simulated SRAM: already mapped\n");
        return -1;
    }
    if (free_bytes == 0) {
        free_bytes = SIM_SRAM_FREE_SIZE;
    }
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Keeps the sum in the next statement, including the page rounding, from wrapping round to a
    // small size.
    if (free_bytes > SIZE_MAX - SIM_SRAM_IMAGE_SIZE - page) {
        fprintf(stderr, "simulated SRAM: %zu bytes is more than the address space holds\n", free_bytes);
        return -1;
    }
    // Rounds up to whole pages: with 4096-byte pages, a sum of 5000 bytes maps 8192.
    size_t total = (SIM_SRAM_IMAGE_SIZE + free_bytes + page - 1) / page * page;
    // Just the default size goes to the board's addresses; another size lands wherever the host
    // has room.
    bool at_board_addresses = BOARD_ADDRESSES_FREE && free_bytes == SIM_SRAM_FREE_SIZE;
    void *wanted = at_board_addresses ? reinterpret_cast<void *>(SIM_SRAM_BASE) : nullptr;
    // MAP_FIXED_NOREPLACE makes mmap fail with EEXIST where plain MAP_FIXED would silently replace
    // a host mapping already there.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (at_board_addresses ? MAP_FIXED_NOREPLACE : 0);
    void *mapped = mmap(wanted, total, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) {
        if (at_board_addresses) {
            fprintf(stderr, "simulated SRAM: cannot map 0x%08zx-0x%08zx: %s\n", size_t(SIM_SRAM_BASE),
                    size_t(SIM_SRAM_BASE + total),
                    errno == EEXIST ? "the host already uses these addresses" : strerror(errno));
        } else {
            fprintf(stderr, "simulated SRAM: cannot map %zu bytes: %s\n", total, strerror(errno));
        }
        return -1;
    }
    if (at_board_addresses && mapped != wanted) {
        // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint.
        munmap(mapped, total);
        fprintf(stderr, "simulated SRAM: the host already uses 0x%08zx\n", size_t(SIM_SRAM_BASE));
        return -1;
    }
    free_start = reinterpret_cast<uintptr_t>(mapped) + SIM_SRAM_IMAGE_SIZE;
    // Counted from free_bytes, not total, so the tail added by page rounding stays outside the RAM
    // that the firmware sees.
    ram_end = free_start + free_bytes;
    return 0;
}

char *z_sim_image_ram_end(void) {
    return reinterpret_cast<char *>(free_start);
}

char *z_sim_kernel_ram_end(void) {
    return reinterpret_cast<char *>(ram_end);
}
