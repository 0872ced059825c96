// The emulated board's console over semihosting: the byte source and sinks
// of the host programs' shared console (ports/hosted), and the raw console
// input of the firmware's line editors. Standard output is buffered and
// written out before anything goes to standard error, before input is read
// and at exit, so that the two streams keep their order as on the host.
#include <string.h>

#include "ports/hosted/hosted.h"
#include "ports/qemu-m33/board.h"
#include "ports/qemu-m33/semihosting.h"
#include "py/runtime.h"
#include "supervisor/shared/serial.h"

namespace {

char out_buf[512];
size_t out_len;

void stdout_write(const char *str, size_t len) {
    if (out_len + len > sizeof(out_buf)) {
        semihosting_console_flush();
    }
    if (len >= sizeof(out_buf)) {
        semihosting_write(semihosting_console.out, str, len);
        return;
    }
    memcpy(out_buf + out_len, str, len);
    out_len += len;
}

void stderr_write(const char *str, size_t len) {
    semihosting_write(semihosting_console.err, str, len);
}

// The next byte of standard input, or HOSTED_END_OF_INPUT.
int read_stdin_byte() {
    unsigned char c;
    return semihosting_read(semihosting_console.in, &c, 1) == 1 ? c : HOSTED_END_OF_INPUT;
}

[[noreturn]] void fatal() {
    semihosting_exit(134);
}

} // namespace

void semihosting_console_flush() {
    if (out_len > 0) {
        semihosting_write(semihosting_console.out, out_buf, out_len);
        out_len = 0;
    }
}

const hosted_console_ops_t hosted_console = {stdout_write, stderr_write, semihosting_console_flush, read_stdin_byte,
                                             nullptr, fatal};

// One byte of raw console input for the firmware's own line editors
// (getpass); a Ctrl-C that arrived meanwhile raises KeyboardInterrupt. -1
// once the input ends.
int qv_hal_stdin_rx_chr(void) {
    semihosting_console_flush();
    int c = read_stdin_byte();
    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    return c;
}
