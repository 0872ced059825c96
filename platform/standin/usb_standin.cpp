// TEMPORARY until the USB pieces land: the console port over the host fds.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <sim/board.h>
#include <sim/usb_host.h>

#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/usb.h"

// Carries the console over two host descriptors. A thread started by usb_init moves input byte by
// byte into a 128-byte ring, which the serial read call empties, while output goes straight to
// out_fd. The lock guards the ring, start and count. Until sim_usb_set_cdc_link supplies an input
// descriptor, reads fail and the thread retries every 10 ms.
struct usb_cdc_serial_obj_t {
    int in_fd = -1, out_fd = -1, quit = -1;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    uint8_t ring[128];
    size_t start = 0, count = 0;
    bool started = false;
};
static usb_cdc_serial_obj_t console;

void sim_usb_set_cdc_link(int port, int in_fd, int out_fd, const char *, int quit) {
    if (port == 0) {
        console.in_fd = in_fd;
        console.out_fd = out_fd;
        console.quit = quit;
    }
}
void sim_usb_set_drive_mount(const char *) {}

static void kbd_isr(void *) {
    qv_sched_keyboard_interrupt();
}

static void *reader(void *) {
    for (;;) {
        pthread_mutex_lock(&console.lock);
        // Room seen here still exists at the store below, because the firmware's side only removes
        // bytes. While the ring is full, input stays in the host descriptor.
        bool full = console.count == sizeof console.ring;
        pthread_mutex_unlock(&console.lock);
        if (full) {
            usleep(1000);
            continue;
        }
        uint8_t b;
        ssize_t n = read(console.in_fd, &b, 1);
        if (n <= 0) {
            usleep(10000);
            continue;
        }
        // The default quit of -1 matches no byte, since b is between 0 and 255.
        if (b == console.quit) {
            _exit(0);
        }
        if (b == qv_interrupt_char) {
            // An interrupt discards the input still unread, and its own byte is not stored.
            pthread_mutex_lock(&console.lock);
            console.count = 0;
            pthread_mutex_unlock(&console.lock);
            sim_run_as_isr(kbd_isr, nullptr);
            continue;
        }
        pthread_mutex_lock(&console.lock);
        // The write position wraps: with start 120 and count 10, the byte goes to index 130 % 128
        // = 2.
        console.ring[(console.start + console.count++) % sizeof console.ring] = b;
        pthread_mutex_unlock(&console.lock);
        // Waking after the store lets the main task find the byte when it looks.
        port_wake_main_task();
    }
    return nullptr;
}

void usb_init(void) {
    pthread_t t;
    pthread_create(&t, nullptr, reader, nullptr);
    console.started = true;
}
void usb_set_defaults(void) {}
void usb_setup_with_vm(void) {}
bool usb_cdc_console_enabled(void) { return true; }
usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void) { return console.started ? &console : nullptr; }

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    pthread_mutex_lock(&self->lock);
    size_t n = 0;
    // Takes what is waiting without blocking, so an empty ring gives 0.
    while (n < len && self->count > 0) {
        data[n++] = self->ring[self->start];
        self->start = (self->start + 1) % sizeof self->ring;
        self->count--;
    }
    pthread_mutex_unlock(&self->lock);
    return n;
}
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    size_t done = 0;
    while (done < len) {
        struct pollfd p = {self->out_fd, POLLOUT, 0};
        // The 500 ms limit applies to each wait, so it starts afresh after a partial write.
        if (poll(&p, 1, 500) <= 0) {
            return len; // nobody reads: dropped
        }
        ssize_t n = write(self->out_fd, data + done, len - done);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            // Reporting the full length keeps a caller that loops on the count from resending the
            // rest.
            return len;
        }
        done += (size_t)n;
    }
    return len;
}
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    pthread_mutex_lock(&self->lock);
    uint32_t n = (uint32_t)self->count;
    pthread_mutex_unlock(&self->lock);
    return n;
}
void usb_disconnect(void) {}
