// The settings file "/settings.toml": a forgiving reader of a TOML subset that
// looks up one key at a time, reading the file from its start each time and
// keeping nothing between lookups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

typedef enum {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,      // no drive, or the file does not open
    SETTINGS_ERR_UNICODE = 2,   // a \u or \U escape at or above 0x110000
    SETTINGS_ERR_LENGTH = 3,    // too long for the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4, // not in the top-level table
    SETTINGS_ERR_BAD_VALUE = 5, // malformed or of the wrong kind
} settings_err_t;

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
settings_err_t settings_get_buf_terminated(const char *key, char *value, size_t value_len, bool *quoted);
// These two print their error line on the console for codes 2, 3 and 5.
settings_err_t settings_get_str(const char *key, char *value, size_t value_len);
settings_err_t settings_get_int(const char *key, int32_t *value);
settings_err_t settings_get_obj(const char *key, qv_obj_t *value);
