// supervisor.RunReason: why the current code.py run started.
#include "py/enum.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/reload.h"

// Each line ties a Python-visible name to the native reload constant. A new reason needs a line
// here and an entry in the table below.
TW_ENUM_VALUE(supervisor_run_reason, STARTUP, QV_QSTR_STARTUP, RUN_REASON_STARTUP);
TW_ENUM_VALUE(supervisor_run_reason, AUTO_RELOAD, QV_QSTR_AUTO_RELOAD, RUN_REASON_AUTO_RELOAD);
TW_ENUM_VALUE(supervisor_run_reason, SUPERVISOR_RELOAD, QV_QSTR_SUPERVISOR_RELOAD, RUN_REASON_SUPERVISOR_RELOAD);
TW_ENUM_VALUE(supervisor_run_reason, REPL_RELOAD, QV_QSTR_REPL_RELOAD, RUN_REASON_REPL_RELOAD);

// The second argument must match the name used in the definition above, since both refer to the
// same value object.
static const qv_rom_map_elem_t supervisor_run_reason_locals_table[] = {
    TW_ENUM_ENTRY(supervisor_run_reason, STARTUP, QV_QSTR_STARTUP),
    TW_ENUM_ENTRY(supervisor_run_reason, AUTO_RELOAD, QV_QSTR_AUTO_RELOAD),
    TW_ENUM_ENTRY(supervisor_run_reason, SUPERVISOR_RELOAD, QV_QSTR_SUPERVISOR_RELOAD),
    TW_ENUM_ENTRY(supervisor_run_reason, REPL_RELOAD, QV_QSTR_REPL_RELOAD),
};
// Builds the enum type from that table, under the names supervisor and RunReason.
TW_DEFINE_ENUM_TYPE(supervisor_run_reason, QV_QSTR_supervisor, QV_QSTR_RunReason, supervisor_run_reason_locals_table);
