// The microcontroller module: the processor, its pins, interrupt masking and
// reset.
#include "shared-bindings/microcontroller/__init__.h"

#include "ports/zephyr/common-hal/microcontroller/pins.h"
#include "py/enum.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"

// Declared ahead because the type is defined last, after its values and the table that lists them.
extern const qv_obj_type_t mcu_reset_reason_type;
// A reset reason is spelled out in three places that have to agree: the C enum in Processor.h, the
// value here and the entry in the table below. A value left out of the table can't be reached by
// name from Python.
TW_ENUM_VALUE(mcu_reset_reason, POWER_ON, QV_QSTR_POWER_ON, RESET_REASON_POWER_ON);
TW_ENUM_VALUE(mcu_reset_reason, BROWNOUT, QV_QSTR_BROWNOUT, RESET_REASON_BROWNOUT);
TW_ENUM_VALUE(mcu_reset_reason, SOFTWARE, QV_QSTR_SOFTWARE, RESET_REASON_SOFTWARE);
TW_ENUM_VALUE(mcu_reset_reason, DEEP_SLEEP_ALARM, QV_QSTR_DEEP_SLEEP_ALARM, RESET_REASON_DEEP_SLEEP_ALARM);
TW_ENUM_VALUE(mcu_reset_reason, RESET_PIN, QV_QSTR_RESET_PIN, RESET_REASON_RESET_PIN);
TW_ENUM_VALUE(mcu_reset_reason, WATCHDOG, QV_QSTR_WATCHDOG, RESET_REASON_WATCHDOG);
TW_ENUM_VALUE(mcu_reset_reason, UNKNOWN, QV_QSTR_UNKNOWN, RESET_REASON_UNKNOWN);
TW_ENUM_VALUE(mcu_reset_reason, RESCUE_DEBUG, QV_QSTR_RESCUE_DEBUG, RESET_REASON_RESCUE_DEBUG);
static const qv_rom_map_elem_t mcu_reset_reason_locals_table[] = {
    TW_ENUM_ENTRY(mcu_reset_reason, POWER_ON, QV_QSTR_POWER_ON),
    TW_ENUM_ENTRY(mcu_reset_reason, BROWNOUT, QV_QSTR_BROWNOUT),
    TW_ENUM_ENTRY(mcu_reset_reason, SOFTWARE, QV_QSTR_SOFTWARE),
    TW_ENUM_ENTRY(mcu_reset_reason, DEEP_SLEEP_ALARM, QV_QSTR_DEEP_SLEEP_ALARM),
    TW_ENUM_ENTRY(mcu_reset_reason, RESET_PIN, QV_QSTR_RESET_PIN),
    TW_ENUM_ENTRY(mcu_reset_reason, WATCHDOG, QV_QSTR_WATCHDOG),
    TW_ENUM_ENTRY(mcu_reset_reason, UNKNOWN, QV_QSTR_UNKNOWN),
    TW_ENUM_ENTRY(mcu_reset_reason, RESCUE_DEBUG, QV_QSTR_RESCUE_DEBUG),
};
TW_DEFINE_ENUM_TYPE(mcu_reset_reason, QV_QSTR_microcontroller, QV_QSTR_ResetReason, mcu_reset_reason_locals_table);

extern const qv_obj_type_t mcu_runmode_type;
// The same pattern as ResetReason. These objects are also listed by hand in mcu_on_next_reset, so
// a new run mode must be added there as well.
TW_ENUM_VALUE(mcu_runmode, UF2, QV_QSTR_UF2, RUNMODE_UF2);
TW_ENUM_VALUE(mcu_runmode, NORMAL, QV_QSTR_NORMAL, RUNMODE_NORMAL);
TW_ENUM_VALUE(mcu_runmode, SAFE_MODE, QV_QSTR_SAFE_MODE, RUNMODE_SAFE_MODE);
TW_ENUM_VALUE(mcu_runmode, BOOTLOADER, QV_QSTR_BOOTLOADER, RUNMODE_BOOTLOADER);
static const qv_rom_map_elem_t mcu_runmode_locals_table[] = {
    TW_ENUM_ENTRY(mcu_runmode, UF2, QV_QSTR_UF2),
    TW_ENUM_ENTRY(mcu_runmode, NORMAL, QV_QSTR_NORMAL),
    TW_ENUM_ENTRY(mcu_runmode, SAFE_MODE, QV_QSTR_SAFE_MODE),
    TW_ENUM_ENTRY(mcu_runmode, BOOTLOADER, QV_QSTR_BOOTLOADER),
};
TW_DEFINE_ENUM_TYPE(mcu_runmode, QV_QSTR_microcontroller, QV_QSTR_RunMode, mcu_runmode_locals_table);

static qv_obj_t mcu_delay_us(qv_obj_t delay) {
    common_hal_mcu_delay_us(uint32_t(qv_obj_get_int(delay)));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// Python's calls share one nesting count with the runtime's own users of the mask, so each disable
// needs its own enable. After two disables, the first enable leaves interrupts masked and the
// second unmasks them.
static qv_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static qv_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static qv_obj_t mcu_on_next_reset(qv_obj_t run_mode) {
    // The order must match mcu_runmode_t, because the index found below is cast to that enum.
    // SAFE_MODE, for example, matches at i = 2, which is RUNMODE_SAFE_MODE. Reordering either list
    // alone would request the wrong mode without any error.
    static const qv_obj_t modes[] = {QV_OBJ_FROM_PTR(&mcu_runmode_UF2_obj), QV_OBJ_FROM_PTR(&mcu_runmode_NORMAL_obj),
                                     QV_OBJ_FROM_PTR(&mcu_runmode_SAFE_MODE_obj),
                                     QV_OBJ_FROM_PTR(&mcu_runmode_BOOTLOADER_obj)};
    for (size_t i = 0; i < QV_ARRAY_SIZE(modes); i++) {
        // Compared by identity, which works because each run mode is a single constant object. A
        // plain integer such as 2 matches nothing and ends in the error below.
        if (run_mode == modes[i]) {
            common_hal_mcu_on_next_reset(mcu_runmode_t(i));
            return qv_const_none;
        }
    }
    // Reached when no mode matched. Nothing is returned after it, so the function relies on this
    // call raising.
    qv_arg_error_invalid(QV_QSTR_run_mode);
}
static QV_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// Needs no return value, as common_hal_mcu_reset is declared noreturn.
static qv_obj_t mcu_reset(void) {
    common_hal_mcu_reset();
}
static QV_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// nvm and watchdog are present but None, so code can read the attributes and test them without an
// AttributeError. Pin and pin are different things: the first is the type of a pin object, the
// second the module that holds the processor's pins.
static const qv_rom_map_elem_t mcu_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_microcontroller)},
    {QV_ROM_QSTR(QV_QSTR_cpu), QV_ROM_PTR(&common_hal_mcu_processor_obj)},
    {QV_ROM_QSTR(QV_QSTR_delay_us), QV_ROM_PTR(&mcu_delay_us_obj)},
    {QV_ROM_QSTR(QV_QSTR_disable_interrupts), QV_ROM_PTR(&mcu_disable_interrupts_obj)},
    {QV_ROM_QSTR(QV_QSTR_enable_interrupts), QV_ROM_PTR(&mcu_enable_interrupts_obj)},
    {QV_ROM_QSTR(QV_QSTR_on_next_reset), QV_ROM_PTR(&mcu_on_next_reset_obj)},
    {QV_ROM_QSTR(QV_QSTR_reset), QV_ROM_PTR(&mcu_reset_obj)},
    {QV_ROM_QSTR(QV_QSTR_nvm), QV_ROM_NONE},
    {QV_ROM_QSTR(QV_QSTR_watchdog), QV_ROM_NONE},
    {QV_ROM_QSTR(QV_QSTR_ResetReason), QV_ROM_PTR(&mcu_reset_reason_type)},
    {QV_ROM_QSTR(QV_QSTR_RunMode), QV_ROM_PTR(&mcu_runmode_type)},
    {QV_ROM_QSTR(QV_QSTR_Pin), QV_ROM_PTR(&mcu_pin_type)},
    {QV_ROM_QSTR(QV_QSTR_pin), QV_ROM_PTR(&mcu_pin_module)},
    {QV_ROM_QSTR(QV_QSTR_Processor), QV_ROM_PTR(&mcu_processor_type)},
};
static QV_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);
QV_DEFINE_CONST_MODULE(microcontroller_module, mcu_module_globals);
