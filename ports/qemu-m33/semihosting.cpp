// Arm semihosting calls (see semihosting.h).
#include "ports/qemu-m33/semihosting.h"

#include <string.h>

namespace {

enum operation_t : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT_EXTENDED = 0x20,
};

// The reason code of an application's own exit.
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;

// r0 is the operation and r1 its argument block; the result comes back in r0.
// The host reads and writes memory through r1, hence the clobber.
int32_t call(operation_t op, const void *args) {
    register uint32_t r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = args;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return (int32_t)r0;
}

} // namespace

semihosting_console_t semihosting_console = {-1, -1, -1};

int semihosting_open(const char *path, semihosting_mode_t mode) {
    const uintptr_t args[3] = {(uintptr_t)path, mode, strlen(path)};
    return call(SYS_OPEN, args);
}

int semihosting_close(int handle) {
    const uintptr_t args[1] = {(uintptr_t)handle};
    return call(SYS_CLOSE, args);
}

// Both calls answer with the number of bytes left over.
size_t semihosting_read(int handle, void *buf, size_t len) {
    const uintptr_t args[3] = {(uintptr_t)handle, (uintptr_t)buf, len};
    size_t left = (size_t)call(SYS_READ, args);
    return left <= len ? len - left : 0;
}

size_t semihosting_write(int handle, const void *buf, size_t len) {
    const uintptr_t args[3] = {(uintptr_t)handle, (uintptr_t)buf, len};
    size_t left = (size_t)call(SYS_WRITE, args);
    return left <= len ? len - left : 0;
}

long semihosting_flen(int handle) {
    const uintptr_t args[1] = {(uintptr_t)handle};
    return call(SYS_FLEN, args);
}

int semihosting_seek(int handle, size_t position) {
    const uintptr_t args[2] = {(uintptr_t)handle, position};
    return call(SYS_SEEK, args) == 0 ? 0 : -1;
}

int semihosting_errno() {
    return call(SYS_ERRNO, nullptr);
}

int semihosting_get_cmdline(char *buf, size_t size) {
    uintptr_t args[2] = {(uintptr_t)buf, size};
    if (call(SYS_GET_CMDLINE, args) != 0) {
        return -1;
    }
    return (int)args[1];
}

void semihosting_exit(int status) {
    const uintptr_t args[2] = {ADP_STOPPED_APPLICATION_EXIT, (uintptr_t)status};
    for (;;) {
        call(SYS_EXIT_EXTENDED, args);
    }
}

void semihosting_console_open() {
    semihosting_console.in = semihosting_open(":tt", SEMIHOSTING_READ);
    semihosting_console.out = semihosting_open(":tt", SEMIHOSTING_WRITE);
    semihosting_console.err = semihosting_open(":tt", SEMIHOSTING_APPEND);
}
