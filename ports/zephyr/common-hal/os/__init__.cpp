// The os module's board part: the RTOS's random source and the board's names.
#include "shared-bindings/os/__init__.h"

#include <zephyr/random/random.h>

#include "py/objnamedtuple.h"
#include "py/objstr.h"

// The driver returns 0 on success. On false the buffer's contents must not be used as random data.
bool common_hal_os_urandom(uint8_t *buffer, size_t size) {
    return sys_csrand_get(buffer, size) == 0;
}

static QV_DEFINE_STR_OBJ(os_uname_sysname_obj, "r7fa6m5bh3cfc");
static QV_DEFINE_STR_OBJ(os_uname_release_obj, "10.3.0");
static QV_DEFINE_STR_OBJ(os_uname_version_obj, "10.3.0-alpha.2 on 2026-05-15");
static QV_DEFINE_STR_OBJ(os_uname_machine_obj, "RA6M5 Evaluation Kit with r7fa6m5bh3cfc");

static const qstr os_uname_fields[] = {QV_QSTR_sysname, QV_QSTR_nodename, QV_QSTR_release, QV_QSTR_version,
                                       QV_QSTR_machine};
// Values are matched to os_uname_fields by position, so both lists must change together, along
// with the count of 5. The sysname object appears twice because it also fills nodename.
static QV_DEFINE_ATTRTUPLE(os_uname_obj, os_uname_fields, 5, QV_ROM_PTR(&os_uname_sysname_obj),
                           QV_ROM_PTR(&os_uname_sysname_obj), QV_ROM_PTR(&os_uname_release_obj),
                           QV_ROM_PTR(&os_uname_version_obj), QV_ROM_PTR(&os_uname_machine_obj));

// Each call hands out the same constant tuple, so nothing is allocated.
qv_obj_t common_hal_os_uname(void) {
    return QV_OBJ_FROM_PTR(&os_uname_obj);
}
