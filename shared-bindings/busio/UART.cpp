// busio.UART: on this board the serial ports exist only for native code.
#include "shared-bindings/busio/UART.h"

#include "py/objexcept.h"
#include "py/runtime.h"

static qv_obj_t busio_uart_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_raise_NotImplementedError(nullptr);
}

QV_DEFINE_CONST_OBJ_TYPE(busio_uart_type, QV_QSTR_UART, QV_TYPE_FLAG_NONE, make_new, busio_uart_make_new);
