/*
 * Builds the busio module's constant globals, mapping the names I2C, SPI and UART to their type
 * objects, so that attribute lookup on the module finds the three bus classes.
 */
#include "shared-bindings/busio/__init__.h"

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

static const qv_rom_map_elem_t busio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_busio)},
    {QV_ROM_QSTR(QV_QSTR_I2C), QV_ROM_PTR(&busio_i2c_type)},
    {QV_ROM_QSTR(QV_QSTR_SPI), QV_ROM_PTR(&busio_spi_type)},
    {QV_ROM_QSTR(QV_QSTR_UART), QV_ROM_PTR(&busio_uart_type)},
};
static QV_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);
QV_DEFINE_CONST_MODULE(busio_module, busio_module_globals);
