// The board's table: the names printed on the Renesas EK-RA6M5 for its pins
// and the functions that give its pre-wired buses. Several names may share
// one object; printing a pin uses the first.
#include <zephyr/board_i2c.h>
#include <zephyr/board_spi.h>
#include <zephyr/board_uart.h>

#include "ports/zephyr/common-hal/busio/I2C.h"
#include "ports/zephyr/common-hal/busio/SPI.h"
#include "ports/zephyr/common-hal/microcontroller/pins.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

#include "ports/zephyr/board/buses.h"

// Fills the board module: a constant table maps names to pin objects and to function objects that
// hand out the buses. A bus function looks at its singleton, shared with the code that resets the
// bus locks; while that is None it constructs the static bus object over its RTOS device and
// stores the pointer, and later calls return the same object untouched. I2C and SPI spell these
// steps out themselves, while the two serial channels go through one helper that also takes their
// receive buffer.
static qv_obj_t _i2c_iic1(void) {
    if (_i2c_iic1_singleton == qv_const_none) {
        // Must run only once per object: constructing again would initialise the mutex anew and
        // clear has_lock, taking the bus away from whoever holds it.
        common_hal_busio_i2c_construct_from_device(&i2c_iic1_obj, &board_i2c1);
        // The object has static storage, so the pointer stays valid for the life of the program
        // and nothing has to free it.
        _i2c_iic1_singleton = QV_OBJ_FROM_PTR(&i2c_iic1_obj);
    }
    return _i2c_iic1_singleton;
}
// The table holds this function object, not the bus, so looking up the name builds nothing; the
// device is first touched when Python calls it.
static QV_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, _i2c_iic1);

static qv_obj_t _spi_spi0(void) {
    // A second construction here would also put both configuration records back to the default
    // clock and mode, and initialise the signal that a running transfer is waiting on.
    if (_spi_spi0_singleton == qv_const_none) {
        common_hal_busio_spi_construct_from_device(&spi_spi0_obj, &board_spi0);
        _spi_spi0_singleton = QV_OBJ_FROM_PTR(&spi_spi0_obj);
    }
    return _spi_spi0_singleton;
}
static QV_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, _spi_spi0);

// A serial channel with its static receive queue, made on the first call.
static qv_obj_t board_serial(qv_obj_t *singleton, busio_uart_obj_t *uart, const struct device *device,
                             uint8_t *buffer) {
    // The singleton comes by address so that the helper can fill in the caller's variable.
    // Skipping construction on later calls keeps the unread bytes and the timeouts that were set,
    // since constructing starts an empty queue and puts both timeouts back to forever.
    if (*singleton == qv_const_none) {
        // Messages are one byte each, so the size is both the queue's capacity and the bytes it
        // needs: 128 messages fill the 128-byte array exactly. The pointer carries no length, so
        // any buffer passed in must be at least that long. This call also turns receiving on, so
        // bytes collect from here, before the first read.
        common_hal_busio_uart_construct_from_device(uart, device, SERIAL_RX_BUFFER_SIZE, buffer);
        *singleton = QV_OBJ_FROM_PTR(uart);
    }
    return *singleton;
}

static qv_obj_t _serial_uart0(void) {
    // Object, device and buffer must belong to one channel; a buffer shared by two channels would
    // let their queues overwrite each other.
    return board_serial(&_serial_uart0_singleton, &serial_uart0_obj, &board_uart0, serial_uart0_buffer);
}
static QV_DEFINE_CONST_FUN_OBJ_0(board_uart0_obj, _serial_uart0);

static qv_obj_t _serial_uart7(void) {
    // Four names in the table lead to this one object, so a timeout set through one of them holds
    // for the others too.
    return board_serial(&_serial_uart7_singleton, &serial_uart7_obj, &board_uart7, serial_uart7_buffer);
}
static QV_DEFINE_CONST_FUN_OBJ_0(board_uart7_obj, _serial_uart7);

// Order counts among rows that share a pin: pin_P0_06 is listed as LED1, LED and LED0, so it
// prints as LED1, and pin_P0_00 prints as AN rather than A0. Put a new alias below the name that
// should be printed. Pin rows give the pin itself, while bus rows give a function that has to be
// called.
static const qv_rom_map_elem_t board_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_board)},
    {QV_ROM_QSTR(QV_QSTR_board_id), QV_ROM_QSTR(QV_QSTR_renesas_ek_ra6m5)},
    {QV_ROM_QSTR(QV_QSTR_AN), QV_ROM_PTR(&pin_P0_00)},
    {QV_ROM_QSTR(QV_QSTR_A0), QV_ROM_PTR(&pin_P0_00)},
    {QV_ROM_QSTR(QV_QSTR_A1), QV_ROM_PTR(&pin_P0_01)},
    {QV_ROM_QSTR(QV_QSTR_A2), QV_ROM_PTR(&pin_P0_02)},
    {QV_ROM_QSTR(QV_QSTR_A3), QV_ROM_PTR(&pin_P0_03)},
    {QV_ROM_QSTR(QV_QSTR_PUSH_BUTTON_SWITCH_2), QV_ROM_PTR(&pin_P0_04)},
    {QV_ROM_QSTR(QV_QSTR_PUSH_BUTTON_SWITCH_1), QV_ROM_PTR(&pin_P0_05)},
    {QV_ROM_QSTR(QV_QSTR_LED1), QV_ROM_PTR(&pin_P0_06)},
    {QV_ROM_QSTR(QV_QSTR_LED), QV_ROM_PTR(&pin_P0_06)},
    {QV_ROM_QSTR(QV_QSTR_LED0), QV_ROM_PTR(&pin_P0_06)},
    {QV_ROM_QSTR(QV_QSTR_LED2), QV_ROM_PTR(&pin_P0_07)},
    {QV_ROM_QSTR(QV_QSTR_LED3), QV_ROM_PTR(&pin_P0_08)},
    {QV_ROM_QSTR(QV_QSTR_A4), QV_ROM_PTR(&pin_P0_14)},
    {QV_ROM_QSTR(QV_QSTR_A5), QV_ROM_PTR(&pin_P0_15)},
    {QV_ROM_QSTR(QV_QSTR_PWM), QV_ROM_PTR(&pin_P1_11)},
    {QV_ROM_QSTR(QV_QSTR_D3), QV_ROM_PTR(&pin_P1_11)},
    {QV_ROM_QSTR(QV_QSTR_D4), QV_ROM_PTR(&pin_P1_12)},
    {QV_ROM_QSTR(QV_QSTR_D5), QV_ROM_PTR(&pin_P1_13)},
    {QV_ROM_QSTR(QV_QSTR_D6), QV_ROM_PTR(&pin_P1_14)},
    {QV_ROM_QSTR(QV_QSTR_D9), QV_ROM_PTR(&pin_P1_15)},
    {QV_ROM_QSTR(QV_QSTR_MISO), QV_ROM_PTR(&pin_P2_02)},
    {QV_ROM_QSTR(QV_QSTR_D12), QV_ROM_PTR(&pin_P2_02)},
    {QV_ROM_QSTR(QV_QSTR_MOSI), QV_ROM_PTR(&pin_P2_03)},
    {QV_ROM_QSTR(QV_QSTR_D11), QV_ROM_PTR(&pin_P2_03)},
    {QV_ROM_QSTR(QV_QSTR_SCK), QV_ROM_PTR(&pin_P2_04)},
    {QV_ROM_QSTR(QV_QSTR_D13), QV_ROM_PTR(&pin_P2_04)},
    {QV_ROM_QSTR(QV_QSTR_CS), QV_ROM_PTR(&pin_P2_05)},
    {QV_ROM_QSTR(QV_QSTR_D10), QV_ROM_PTR(&pin_P2_05)},
    {QV_ROM_QSTR(QV_QSTR_D8), QV_ROM_PTR(&pin_P2_07)},
    {QV_ROM_QSTR(QV_QSTR_RST), QV_ROM_PTR(&pin_P3_03)},
    {QV_ROM_QSTR(QV_QSTR_INT), QV_ROM_PTR(&pin_P4_09)},
    {QV_ROM_QSTR(QV_QSTR_D2), QV_ROM_PTR(&pin_P4_09)},
    {QV_ROM_QSTR(QV_QSTR_SDA), QV_ROM_PTR(&pin_P5_11)},
    {QV_ROM_QSTR(QV_QSTR_D14), QV_ROM_PTR(&pin_P5_11)},
    {QV_ROM_QSTR(QV_QSTR_SCL), QV_ROM_PTR(&pin_P5_12)},
    {QV_ROM_QSTR(QV_QSTR_D15), QV_ROM_PTR(&pin_P5_12)},
    {QV_ROM_QSTR(QV_QSTR_D7), QV_ROM_PTR(&pin_P6_08)},
    {QV_ROM_QSTR(QV_QSTR_TX), QV_ROM_PTR(&pin_P6_13)},
    {QV_ROM_QSTR(QV_QSTR_D1), QV_ROM_PTR(&pin_P6_13)},
    {QV_ROM_QSTR(QV_QSTR_RX), QV_ROM_PTR(&pin_P6_14)},
    {QV_ROM_QSTR(QV_QSTR_D0), QV_ROM_PTR(&pin_P6_14)},
    {QV_ROM_QSTR(QV_QSTR_SPI0), QV_ROM_PTR(&board_spi_obj)},
    {QV_ROM_QSTR(QV_QSTR_MIKROBUS_SPI), QV_ROM_PTR(&board_spi_obj)},
    {QV_ROM_QSTR(QV_QSTR_ARDUINO_SPI), QV_ROM_PTR(&board_spi_obj)},
    {QV_ROM_QSTR(QV_QSTR_SPI), QV_ROM_PTR(&board_spi_obj)},
    {QV_ROM_QSTR(QV_QSTR_UART7), QV_ROM_PTR(&board_uart7_obj)},
    {QV_ROM_QSTR(QV_QSTR_MIKROBUS_SERIAL), QV_ROM_PTR(&board_uart7_obj)},
    {QV_ROM_QSTR(QV_QSTR_ARDUINO_SERIAL), QV_ROM_PTR(&board_uart7_obj)},
    {QV_ROM_QSTR(QV_QSTR_UART), QV_ROM_PTR(&board_uart7_obj)},
    {QV_ROM_QSTR(QV_QSTR_UART0), QV_ROM_PTR(&board_uart0_obj)},
    {QV_ROM_QSTR(QV_QSTR_IIC1), QV_ROM_PTR(&board_i2c_obj)},
    {QV_ROM_QSTR(QV_QSTR_MIKROBUS_I2C), QV_ROM_PTR(&board_i2c_obj)},
    {QV_ROM_QSTR(QV_QSTR_ARDUINO_I2C), QV_ROM_PTR(&board_i2c_obj)},
    {QV_ROM_QSTR(QV_QSTR_I2C), QV_ROM_PTR(&board_i2c_obj)},
};
// The dictionary is defined over the table and the module over the dictionary, so a new row needs
// no further change here.
QV_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);
QV_DEFINE_CONST_MODULE(board_module, board_module_globals);
