// The password line editor. Input bytes are kept as they come, so UTF-8
// typed on the host stays UTF-8, and backspace removes a whole character.
#include "py/runtime.h"

#include "shared-bindings/getpass/__init__.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_CR = 13;
constexpr int CHAR_DEL = 127;

void erase_last_char(vstr_t *line) {
    while (line->len > 0 && utf8_is_continuation((byte)line->buf[line->len - 1])) {
        line->len--;
    }
    if (line->len > 0) {
        line->len--;
    }
}

} // namespace

qv_obj_t shared_module_getpass_getpass(const char *prompt, const qv_print_t *out) {
    qv_print_str(out, prompt);
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = qv_hal_stdin_rx_chr();
        switch (c) {
            case CHAR_CTRL_C:
                qv_raise_msg(&qv_type_KeyboardInterrupt, nullptr);
            case CHAR_CTRL_D:
                if (line.len == 0) {
                    qv_raise_msg(&qv_type_EOFError, nullptr);
                }
                break;
            case CHAR_BACKSPACE:
            case CHAR_DEL:
                erase_last_char(&line);
                break;
            case CHAR_CR:
                qv_print_str(out, "\r\n");
                return qv_obj_new_str_from_vstr(&line);
            default:
                // A negative value: the host's input has ended.
                if (c < 0) {
                    qv_raise_msg(&qv_type_EOFError, nullptr);
                }
                if (c >= 32) {
                    vstr_add_byte(&line, (byte)c);
                }
                break;
        }
    }
}
