// TEMPORARY until the settings reader lands.
#include "supervisor/shared/settings.h"
settings_err_t settings_get_int(const char *, int32_t *) { return SETTINGS_ERR_NOT_FOUND; }
settings_err_t settings_get_raw_vstr(const char *, vstr_t *) { return SETTINGS_ERR_NOT_FOUND; }
