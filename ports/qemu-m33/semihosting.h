// The host calls of the emulated board: files, the console, the command line
// and the exit status, through the Arm semihosting interface (a BKPT 0xAB that
// QEMU answers). QEMU opens files relative to its working directory, and
// the special name ":tt" is its standard input (read modes), standard output
// (write modes) or standard error (append modes).
#pragma once

#include <cstddef>
#include <cstdint>

// Open modes, as fopen's: r, rb, r+, r+b, w, wb, w+, w+b, a, ab, a+, a+b.
enum semihosting_mode_t : uint32_t {
    SEMIHOSTING_READ = 1,          // "rb"
    SEMIHOSTING_READ_UPDATE = 3,   // "r+b"
    SEMIHOSTING_WRITE = 5,         // "wb"
    SEMIHOSTING_WRITE_UPDATE = 7,  // "w+b"
    SEMIHOSTING_APPEND = 9,        // "ab"
    SEMIHOSTING_APPEND_UPDATE = 11 // "a+b"
};

// A handle, or -1 (semihosting_errno tells why).
int semihosting_open(const char *path, semihosting_mode_t mode);
int semihosting_close(int handle);
// Both return the number of bytes transferred; a read returns fewer at the
// end of the file, and a failure looks like the end of the file.
size_t semihosting_read(int handle, void *buf, size_t len);
size_t semihosting_write(int handle, const void *buf, size_t len);
// The file's length in bytes, or -1.
long semihosting_flen(int handle);
// Moves to an absolute position: 0 or -1.
int semihosting_seek(int handle, size_t position);
// The host's error number of the last failed call.
int semihosting_errno();
// The command line QEMU was given (its arg= items joined by spaces) into buf,
// null-terminated: its length, or -1 when it does not fit.
int semihosting_get_cmdline(char *buf, size_t size);
// Ends the emulation with this exit status.
[[noreturn]] void semihosting_exit(int status);

// The console's three handles, opened at start-up.
struct semihosting_console_t {
    int in;
    int out;
    int err;
};
extern semihosting_console_t semihosting_console;
void semihosting_console_open();
