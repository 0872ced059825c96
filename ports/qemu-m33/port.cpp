// The supervisor's board hooks on the emulated board: stack bounds from the
// linker script, the outer heap over TLSF in the RAM the image leaves free,
// the nesting interrupt mask over PRIMASK, time from SysTick, and the kernel
// log on standard error.
#include <tlsf.h>
#include <zephyr/sys/printk.h>

#include "ports/qemu-m33/board.h"
#include "ports/qemu-m33/semihosting.h"
#include "py/gc.h"
#include "py/print.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/tick.h"

extern "C" uint32_t __stack_limit, __stack_top, __heap_start, __heap_end;

// ---- start-up and resets -------------------------------------------------

safe_mode_t port_init(void) {
    return SAFE_MODE_NONE;
}

// Hooks this board has no use for.
void reset_port(void) {
}
void reset_board(void) {
}
void board_init(void) {
}
void port_boot_info(void) {
}
void stack_init(void) {
}
void init_rxtx_leds(void) {
}
void port_background_task(void) {
}
void port_start_background_tick(void) {
}
void port_finish_background_tick(void) {
}
void port_background_tick(void) {
}
void port_gc_collect(void) {
}

bool port_boot_button_pressed(void) {
    return false;
}

// The emulation has no reset that keeps the drive, so a reset ends it, with
// the simulated board's status for a reset.
void reset_cpu(void) {
    semihosting_console_flush();
    semihosting_exit(82);
}

uint32_t port_get_saved_word(void) {
    return 0;
}

void port_set_saved_word(uint32_t value) {
}

uint32_t *port_stack_get_limit(void) {
    return &__stack_limit;
}

uint32_t *port_stack_get_top(void) {
    return &__stack_top;
}

// ---- the interrupt mask ----------------------------------------------------

// Only the outermost disable masks and only the matching enable unmasks.
static uint32_t nesting_count;

void common_hal_mcu_disable_interrupts(void) {
    __asm__ volatile("cpsid i" ::: "memory");
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    if (--nesting_count == 0) {
        __asm__ volatile("cpsie i" ::: "memory");
    }
}

// ---- time -------------------------------------------------------------------

namespace {

volatile uint32_t &reg(uintptr_t address) {
    return *reinterpret_cast<volatile uint32_t *>(address);
}
constexpr uintptr_t SYST_CSR = 0xE000E010;
constexpr uintptr_t SYST_RVR = 0xE000E014;
constexpr uintptr_t SYST_CVR = 0xE000E018;
constexpr uintptr_t SCB_ICSR = 0xE000ED04;
constexpr uint32_t ICSR_PENDSTSET = 1u << 26;
// Enabled, interrupting at zero, counting the processor clock.
constexpr uint32_t SYST_CSR_RUN = 0x7;
constexpr uint32_t CYCLES_PER_MS = BOARD_CLOCK_HZ / 1000;

volatile uint64_t elapsed_ms;
volatile bool tick_enabled;
volatile bool main_needed;

} // namespace

void board_init_clock() {
    reg(SYST_RVR) = CYCLES_PER_MS - 1;
    reg(SYST_CVR) = 0;
    reg(SYST_CSR) = SYST_CSR_RUN;
}

void board_systick_isr() {
    elapsed_ms = elapsed_ms + 1;
    if (tick_enabled) {
        supervisor_tick();
    }
}

uint64_t board_clock_cycles() {
    uint32_t primask;
    __asm__ volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    uint32_t count = reg(SYST_CVR);
    uint64_t ms = elapsed_ms;
    // A wrap whose interrupt has not run yet (it is masked) counts already.
    if (reg(SCB_ICSR) & ICSR_PENDSTSET) {
        count = reg(SYST_CVR);
        ms += 1;
    }
    __asm__ volatile("msr primask, %0" : : "r"(primask) : "memory");
    return ms * CYCLES_PER_MS + (CYCLES_PER_MS - 1 - count);
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t sub = board_clock_cycles() * 32768 / BOARD_CLOCK_HZ;
    if (subticks) {
        *subticks = uint8_t(sub % 32);
    }
    return sub / 32;
}

void port_enable_tick(void) {
    tick_enabled = true;
}

void port_disable_tick(void) {
    tick_enabled = false;
}

// SysTick wakes the processor every millisecond, which is finer than a
// supervisor tick, so no wake-up needs arranging.
void port_interrupt_after_ticks(uint32_t ticks) {
}

void port_idle_until_interrupt(void) {
    __asm__ volatile("cpsid i" ::: "memory");
    if (!main_needed) {
        __asm__ volatile("wfi");
    }
    main_needed = false;
    __asm__ volatile("cpsie i" ::: "memory");
}

void port_wake_main_task(void) {
    main_needed = true;
}

// ---- the outer heap ------------------------------------------------------------

// Nothing but the interpreter's thread allocates here, so no lock is needed.
static tlsf_t heap;

static bool in_pool(const void *ptr) {
    return ptr >= (const void *)&__heap_start && ptr < (const void *)&__heap_end;
}

void port_heap_init(void) {
    size_t size = (size_t)((char *)&__heap_end - (char *)&__heap_start);
    heap = tlsf_create_with_pool(&__heap_start, size, size);
}

void *port_malloc(size_t size, bool dma_capable) {
    return heap ? tlsf_malloc(heap, size) : nullptr;
}

void port_free(void *ptr) {
    if (ptr && in_pool(ptr)) {
        tlsf_free(heap, ptr);
    }
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (!ptr) {
        return port_malloc(size, dma_capable);
    }
    return in_pool(ptr) ? tlsf_realloc(heap, ptr, size) : nullptr;
}

static void note_largest_free(void *ptr, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

size_t port_heap_get_largest_free_size(void) {
    if (!heap) {
        return 65536;
    }
    size_t largest = 0;
    tlsf_walk_pool(tlsf_get_pool(heap), note_largest_free, &largest);
    return tlsf_fit_size(heap, largest);
}

size_t gc_get_max_new_split() {
    return port_heap_get_largest_free_size();
}

void tarnwicky_free_obj(qv_obj_t obj) {
    if (obj == qv_const_none) {
        return;
    }
    void *ptr = QV_OBJ_TO_PTR(obj);
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}

// ---- the kernel log ------------------------------------------------------------

void vprintk(const char *fmt, va_list args) {
    qv_vprintf(&qv_plat_print, fmt, args);
}

void printk(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

// ---- random bytes --------------------------------------------------------------

// The emulated board has no random-number generator: os.urandom's source
// reports failure, and the random module seeds from the millisecond clock.
bool common_hal_os_urandom(uint8_t *buffer, size_t size) {
    return false;
}
