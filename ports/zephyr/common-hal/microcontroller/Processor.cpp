// The board's processor: fixed facts, and the unique id from the RTOS's
// hardware-information driver.
#include "shared-bindings/microcontroller/Processor.h"

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>

#include <cstring>

// The clock in hertz, 200 MHz, as a constant; it is not read from the clock hardware.
uint32_t common_hal_mcu_processor_get_frequency(void) {
    return 200000000;
}

qv_float_t common_hal_mcu_processor_get_temperature(void) {
    return 0.0f;
}

qv_float_t common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return RESET_REASON_UNKNOWN;
}

// Fills the whole array whatever the driver delivers: if it gives 8 bytes, those from index 8
// onward are zeroed, so no stale memory shows in the id.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    ssize_t got = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (got < 0) {
        printk("UID retrieval failed: %d\n", int(got));
        // A failure is then handled as an id of no bytes, so the code below zeroes it all.
        got = 0;
    }
    if (size_t(got) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", int(got), int(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
        memset(raw_id + got, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - size_t(got));
    }
}
