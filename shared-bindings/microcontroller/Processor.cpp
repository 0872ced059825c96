/*
 * Exposes the processor's clock frequency, reset reason, temperature, unique id and supply voltage
 * to Python as properties. Each getter asks the board layer when the attribute is read and wraps
 * the answer in a Python object, so nothing is cached here. The getters ignore self, since there
 * is one processor and its object carries no state beyond its type.
 */
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/enum.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"

extern const qv_obj_type_t mcu_reset_reason_type;

namespace {

// The board layer reports an unknown reading as NaN. Turning it into None lets Python code test
// for it plainly, as NaN doesn't even equal itself.
qv_obj_t float_or_none(qv_float_t value) {
    return std::isnan(value) ? qv_const_none : qv_obj_new_float(value);
}

qv_obj_t processor_get_frequency(qv_obj_t self) {
    return qv_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
QV_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
QV_PROPERTY_GETTER(processor_frequency_obj, &processor_get_frequency_obj);

qv_obj_t processor_get_reset_reason(qv_obj_t self) {
    // Turns the C number into the matching ResetReason member, so a new reason needs an entry in
    // that enum's table too.
    return tw_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
QV_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
QV_PROPERTY_GETTER(processor_reset_reason_obj, &processor_get_reset_reason_obj);

qv_obj_t processor_get_temperature(qv_obj_t self) {
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
QV_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
QV_PROPERTY_GETTER(processor_temperature_obj, &processor_get_temperature_obj);

qv_obj_t processor_get_uid(qv_obj_t self) {
    // The length is a compile-time constant, so Python gets 32 bytes even from a chip with a
    // shorter id.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return qv_obj_new_bytearray(sizeof raw_id, raw_id);
}
QV_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
QV_PROPERTY_GETTER(processor_uid_obj, &processor_get_uid_obj);

qv_obj_t processor_get_voltage(qv_obj_t self) {
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
QV_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
QV_PROPERTY_GETTER(processor_voltage_obj, &processor_get_voltage_obj);

// Getters only: no property here has a setter.
const qv_rom_map_elem_t processor_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_frequency), QV_ROM_PTR(&processor_frequency_obj)},
    {QV_ROM_QSTR(QV_QSTR_reset_reason), QV_ROM_PTR(&processor_reset_reason_obj)},
    {QV_ROM_QSTR(QV_QSTR_temperature), QV_ROM_PTR(&processor_temperature_obj)},
    {QV_ROM_QSTR(QV_QSTR_uid), QV_ROM_PTR(&processor_uid_obj)},
    {QV_ROM_QSTR(QV_QSTR_voltage), QV_ROM_PTR(&processor_voltage_obj)},
};
QV_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

} // namespace

// The locals hold property objects, not plain methods, which is why the special-accessors flag is
// set. There is no make_new entry, so the instance below is the one Python uses.
QV_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, QV_QSTR_Processor, QV_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict,
                         &processor_locals_dict);
const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
