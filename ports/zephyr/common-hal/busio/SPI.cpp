// SPI over the RTOS controller's asynchronous transfer: start it, then run
// background work until the driver raises the signal.
#include "ports/zephyr/common-hal/busio/SPI.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "shared-bindings/busio/SPI.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Moves bytes over an SPI bus for callers that first take its lock and set its clock and mode.
// Writes, reads and two-way transfers wrap their buffers in one-element sets and pass them to one
// function, which starts the driver and polls a signal until the end. The settings come from
// whichever of two records active_config selects. The lock is a plain flag that the transfer
// functions do not test, so holding it is up to the caller.
constexpr uint32_t DEFAULT_FREQUENCY = 100000;
// Built as configure builds it, with neither clock flag set, so asking for 100000 baud, polarity
// 0, phase 0 and 8 bits right after construction changes nothing.
constexpr uint16_t DEFAULT_OPERATION = SPI_WORD_SET(8);

// Starts one transfer and waits for its end. When an exception becomes
// pending the wait goes on to the end all the same (transfers are short),
// so that the driver never works on buffers the caller has given up; the
// transfer then counts as failed and the exception is raised afterwards.
bool run_transfer(busio_spi_obj_t *self, const spi_buf_set *tx, const spi_buf_set *rx) {
    // Clears the previous transfer's end; otherwise the first check below would see it and return
    // while the new transfer was still using the buffers.
    k_poll_signal_reset(&self->signal);
    // A transfer that fails to start raises no signal, so waiting for one would never end.
    if (spi_transceive_signal(self->spi_device, &self->config[self->active_config], tx, rx, &self->signal) != 0) {
        return false;
    }
    bool interrupted = false;
    for (;;) {
        unsigned int signaled;
        int result;
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled) {
            // False covers both a driver error and a transfer that ended well after an interrupt
            // was seen.
            return result == 0 && !interrupted;
        }
        // Once set it stays set, even if the background work below uses up the pending exception.
        interrupted = interrupted || qv_hal_is_interrupted();
        background_callback_run_all();
    }
}

} // namespace

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device) {
    self->base.type = &busio_spi_type;
    self->spi_device = device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    for (spi_config &config : self->config) {
        // Both records are filled whole because configure later writes only frequency and
        // operation; slave number 0 and the absent chip select must already stand in each. The
        // caller therefore drives chip select itself.
        config = {DEFAULT_FREQUENCY, DEFAULT_OPERATION, 0, nullptr};
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    uint16_t operation = uint16_t(SPI_WORD_SET(bits) | (polarity ? SPI_MODE_CPOL : 0) | (phase ? SPI_MODE_CPHA : 0));
    const spi_config &active = self->config[self->active_config];
    if (active.frequency != baudrate || active.operation != operation) {
        // Zephyr drivers may recognise a known setup by the record's address, so a change made in
        // place could go unnoticed. The index flips instead: after construction it is 0, a new
        // clock goes into record 1, the same request again changes nothing, and the next new clock
        // goes into record 0.
        self->active_config ^= 1;
        self->config[self->active_config].frequency = baudrate;
        self->config[self->active_config].operation = operation;
    }
    return true;
}

// Exclusive between users, as for I2C.
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    if (k_mutex_lock(&self->mutex, K_NO_WAIT) != 0) {
        return false;
    }
    // Read before the flag is set: a second caller finds it true, leaves it true and gets false.
    bool taken = !self->has_lock;
    self->has_lock = true;
    k_mutex_unlock(&self->mutex);
    return taken;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    self->has_lock = false;
}

bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    for (;;) {
        // Tested before each try, so a timeout of 0 returns false without trying. With 5000 ms on
        // the clock and a timeout of 100, tries stop at 5100.
        if (supervisor_ticks_ms64() >= deadline || qv_hal_is_interrupted()) {
            return false;
        }
        if (common_hal_busio_spi_try_lock(self)) {
            return true;
        }
        background_callback_run_all();
    }
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    if (len == 0) {
        return true;
    }
    spi_buf buf = {const_cast<uint8_t *>(data), len};
    spi_buf_set tx = {&buf, 1};
    return run_transfer(self, &tx, nullptr);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    spi_buf in = {data, len};
    spi_buf_set rx = {&in, 1};
    if (write_value == 0) {
        // With no transmit set the driver clocks out zeros, so this case needs no fill buffer.
        return run_transfer(self, nullptr, &rx);
    }
    // The fill lives as long as the transfer; run_transfer waits for its end.
    bool on_gc_heap = gc_alloc_possible();
    // Needs as many bytes again as the read itself; if they cannot be had, the read fails before
    // the bus is touched.
    uint8_t *fill = static_cast<uint8_t *>(on_gc_heap ? m_malloc_maybe_without_collect(len) : port_malloc(len, false));
    if (fill == nullptr) {
        return false;
    }
    memset(fill, write_value, len);
    spi_buf out = {fill, len};
    spi_buf_set tx = {&out, 1};
    bool ok = run_transfer(self, &tx, &rx);
    // Uses the answer saved before the transfer, so the buffer returns to the allocator it came
    // from even if background work changed the heap's state.
    if (on_gc_heap) {
        m_free(fill);
    } else {
        port_free(fill);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len) {
    if (len == 0) {
        return true;
    }
    spi_buf out = {const_cast<uint8_t *>(data_out), len};
    spi_buf in = {data_in, len};
    spi_buf_set tx = {&out, 1};
    spi_buf_set rx = {&in, 1};
    return run_transfer(self, &tx, &rx);
}

uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    // The clock that was asked for, which the controller may only approximate.
    return self->config[self->active_config].frequency;
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {
}
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return false;
}
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self) {
}
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self) {
}
