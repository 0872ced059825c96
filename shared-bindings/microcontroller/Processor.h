// microcontroller.Processor: the one processor object, microcontroller.cpu.
#pragma once

#include <cstdint>

#include "py/obj.h"

enum mcu_reset_reason_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

struct mcu_processor_obj_t {
    qv_obj_base_t base;
};
extern const qv_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

uint32_t common_hal_mcu_processor_get_frequency(void);
// NaN when not known.
qv_float_t common_hal_mcu_processor_get_temperature(void);
qv_float_t common_hal_mcu_processor_get_voltage(void);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
// The 32-byte unique id; a short id is padded with zeros.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
