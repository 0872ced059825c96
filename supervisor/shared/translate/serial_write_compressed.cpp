// Printing a compressed message on the console. Kept apart from the decoder
// so that code which only decodes does not pull in the sys.stdout sink.
#include "py/print.h"
#include "supervisor/shared/translate/translate.h"

void serial_write_compressed(qv_rom_error_text_t msg) {
    qv_printf(&qv_sys_stdout_print, "%S", msg);
}
