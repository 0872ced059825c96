// The board's processor-wide calls.
#include "shared-bindings/microcontroller/__init__.h"

#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

void common_hal_mcu_delay_us(uint32_t delay) {
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    // Other run modes are ignored and leave the next start unchanged.
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset(void) {
    // Must come first: the cold reboot would lose unwritten file data.
    filesystem_flush();
    reset_cpu();
}
