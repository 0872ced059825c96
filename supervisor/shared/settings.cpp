// The settings file reader.
//
// One key per lookup: the file is opened, read byte by byte from its start
// until the key's line, and closed again, so an edit counts at the next
// lookup. A byte that cannot be read (the end of the file, a read error)
// reads as 0, which ends a line and, at the start of one, the search.
//
// Values go into a vstr. A fixed buffer that is full keeps counting bytes
// without storing them (its len runs past alloc), so that the caller learns
// the length the value needs; the reader itself never grows such a buffer.
#include "supervisor/shared/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/misc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "supervisor/filesystem.h"
#include "supervisor/shared/translate/translate.h"

static constexpr char SETTINGS_PATH[] = "/settings.toml";

static uint8_t next_byte(FIL *file) {
    uint8_t byte = 0;
    UINT got = 0;
    if (f_read(file, &byte, 1, &got) != FR_OK || got != 1) {
        return 0;
    }
    return byte;
}

static bool is_line_space(uint8_t c) {
    return c != '\n' && c != 0 && unichar_isspace(c);
}

static uint8_t skip_line_space(FIL *file, uint8_t c) {
    while (is_line_space(c)) {
        c = next_byte(file);
    }
    return c;
}

static void skip_rest_of_line(FIL *file, uint8_t c) {
    while (c != '\n' && c != 0) {
        c = next_byte(file);
    }
}

// Stores a byte, or only counts it when a fixed buffer is full.
static void add_byte(vstr_t *vstr, uint8_t c) {
    if (vstr->fixed_buf && vstr->len >= vstr->alloc) {
        vstr->len++;
    } else {
        vstr_add_byte(vstr, c);
    }
}

static void add_code_point(vstr_t *vstr, uint32_t code_point) {
    uint8_t utf8[4];
    size_t n;
    if (code_point < 0x80) {
        utf8[0] = uint8_t(code_point);
        n = 1;
    } else if (code_point < 0x800) {
        utf8[0] = uint8_t(0xC0 | (code_point >> 6));
        n = 2;
    } else if (code_point < 0x10000) {
        utf8[0] = uint8_t(0xE0 | (code_point >> 12));
        n = 3;
    } else {
        utf8[0] = uint8_t(0xF0 | (code_point >> 18));
        n = 4;
    }
    for (size_t i = 1; i < n; ++i) {
        utf8[i] = uint8_t(0x80 | ((code_point >> (6 * (n - 1 - i))) & 0x3F));
    }
    for (size_t i = 0; i < n; ++i) {
        add_byte(vstr, utf8[i]);
    }
}

// Moves to the value of key: true with *c at the first byte after the "="
// and the white space after it; false when the key is not in the top-level
// table.
static bool find_key(FIL *file, const char *key, uint8_t *c_out) {
    size_t key_len = strlen(key);
    while (!f_eof(file) && f_error(file) == 0) {
        uint8_t c = skip_line_space(file, next_byte(file));
        if (c == '[' || c == 0) {
            // The first table header (or a NUL) ends the top-level table.
            f_lseek(file, f_size(file));
            break;
        }
        size_t matched = 0;
        while (matched < key_len && c == uint8_t(key[matched])) {
            c = next_byte(file);
            matched++;
        }
        if (matched == key_len) {
            c = skip_line_space(file, c);
            if (c == '=') {
                *c_out = skip_line_space(file, next_byte(file));
                return true;
            }
        }
        skip_rest_of_line(file, c);
    }
    return false;
}

// The hexadecimal code point of a \u (4 digits) or \U (8 digits) escape.
static settings_err_t read_code_point(FIL *file, size_t digits, vstr_t *vstr) {
    char hex[9];
    for (size_t i = 0; i < digits; ++i) {
        hex[i] = char(next_byte(file));
    }
    hex[digits] = '\0';
    char *end;
    unsigned long code_point = strtoul(hex, &end, 16);
    if (end != hex + digits) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (code_point >= 0x110000) {
        return SETTINGS_ERR_UNICODE;
    }
    add_code_point(vstr, uint32_t(code_point));
    return SETTINGS_OK;
}

// From the byte after the opening quote to the end of the line.
static settings_err_t read_quoted(FIL *file, vstr_t *vstr) {
    // Escapes that stand for one control byte; any other escaped byte is
    // itself.
    static const char escapes[] = "b\bt\tn\nv\vf\fr\r";
    for (uint8_t c = next_byte(file); c != '"'; c = next_byte(file)) {
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE; // strings end on their own line
        }
        if (c != '\\') {
            add_byte(vstr, c);
            continue;
        }
        c = next_byte(file);
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == 'u' || c == 'U') {
            settings_err_t result = read_code_point(file, c == 'u' ? 4 : 8, vstr);
            if (result != SETTINGS_OK) {
                return result;
            }
            continue;
        }
        const char *escape = strchr(escapes, c);
        bool control = escape != nullptr && (escape - escapes) % 2 == 0;
        add_byte(vstr, control ? uint8_t(escape[1]) : c);
    }
    uint8_t c = skip_line_space(file, next_byte(file));
    return c == '\n' || c == 0 || c == '#' ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// From the value's first byte to the end of the line or a comment; spaces,
// tabs and carriage returns at the end are not part of it.
static void read_unquoted(FIL *file, uint8_t c, vstr_t *vstr) {
    size_t trailing = 0;
    for (; c != '\n' && c != 0 && c != '#'; c = next_byte(file)) {
        add_byte(vstr, c);
        trailing = c == ' ' || c == '\t' || c == '\r' ? trailing + 1 : 0;
    }
    vstr->len -= trailing;
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    fs_user_mount_t *drive = filesystem_tarnwicky();
    if (drive == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    FIL file;
    if (f_open(&drive->fatfs, &file, SETTINGS_PATH, FA_READ) != FR_OK) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = SETTINGS_ERR_NOT_FOUND;
    uint8_t c;
    if (find_key(&file, key, &c)) {
        *quoted = c == '"';
        if (c == '\n' || c == 0) {
            result = SETTINGS_ERR_BAD_VALUE; // nothing after the "="
        } else if (*quoted) {
            result = read_quoted(&file, vstr);
        } else {
            read_unquoted(&file, c, vstr);
            result = SETTINGS_OK;
        }
    }
    f_close(&file);
    return result;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *value, size_t value_len, bool *quoted) {
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, value_len, value);
    settings_err_t result = settings_get_vstr(key, &vstr, quoted);
    if (result != SETTINGS_OK) {
        return result;
    }
    if (vstr.len >= value_len) {
        return SETTINGS_ERR_LENGTH; // the value and its NUL do not fit
    }
    value[vstr.len] = '\0';
    return SETTINGS_OK;
}

// ---- typed values --------------------------------------------------------

static constexpr size_t NUMBER_BUFFER_SIZE = 16;
static constexpr size_t FLOAT_BUFFER_SIZE = 48;

static settings_err_t get_unquoted(const char *key, char *value, size_t value_len) {
    bool quoted;
    settings_err_t result = settings_get_buf_terminated(key, value, value_len, &quoted);
    if (result == SETTINGS_OK && quoted) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return result;
}

static settings_err_t get_int(const char *key, int32_t *value) {
    char buf[NUMBER_BUFFER_SIZE];
    settings_err_t result = get_unquoted(key, buf, sizeof buf);
    if (result != SETTINGS_OK) {
        return result;
    }
    char *end;
    errno = 0;
    long number = strtol(buf, &end, 0);
    // A number beyond 32 bits is not silently clamped to the largest one.
    if (end == buf || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    while (unichar_isspace(uint8_t(*end))) {
        end++;
    }
    if (*end != '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = int32_t(number);
    return SETTINGS_OK;
}

static settings_err_t get_bool(const char *key, bool *value) {
    char buf[NUMBER_BUFFER_SIZE];
    settings_err_t result = get_unquoted(key, buf, sizeof buf);
    if (result != SETTINGS_OK) {
        return result;
    }
    if (strcmp(buf, "true") == 0 || strcmp(buf, "false") == 0) {
        *value = buf[0] == 't';
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

static settings_err_t get_float(const char *key, qv_float_t *value) {
    char buf[FLOAT_BUFFER_SIZE];
    settings_err_t result = get_unquoted(key, buf, sizeof buf);
    if (result != SETTINGS_OK) {
        return result;
    }
    const char *number = buf;
    bool negative = *number == '-';
    if (*number == '-' || *number == '+') {
        number++;
    }
    qv_float_t magnitude;
    if (strcmp(number, "inf") == 0) {
        magnitude = INFINITY;
    } else if (strcmp(number, "nan") == 0) {
        magnitude = NAN;
    } else {
        size_t len = strlen(number);
        const char *end = qv_parse_float_internal(number, len, &magnitude);
        if (len == 0 || end != number + len) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    *value = negative ? -magnitude : magnitude;
    return SETTINGS_OK;
}

settings_err_t settings_get_obj(const char *key, qv_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted;
    settings_err_t result = settings_get_vstr(key, &vstr, &quoted);
    if (result != SETTINGS_OK) {
        vstr_clear(&vstr);
        return result;
    }
    if (quoted) {
        // Anything may be in the file, but a str holds only UTF-8.
        if (!utf8_check(reinterpret_cast<const byte *>(vstr.buf), vstr.len)) {
            vstr_clear(&vstr);
            return SETTINGS_ERR_BAD_VALUE;
        }
        *value = qv_obj_new_str_from_utf8_vstr(&vstr);
        return SETTINGS_OK;
    }
    vstr_clear(&vstr);
    bool flag;
    if (get_bool(key, &flag) == SETTINGS_OK) {
        *value = qv_obj_new_bool(flag);
        return SETTINGS_OK;
    }
    int32_t integer;
    if (get_int(key, &integer) == SETTINGS_OK) {
        *value = qv_obj_new_int(integer);
        return SETTINGS_OK;
    }
    qv_float_t number;
    if (get_float(key, &number) == SETTINGS_OK) {
        *value = qv_obj_new_float(number);
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

// ---- the getters that explain a bad value -----------------------------------

static void print_error(const char *key, settings_err_t result) {
    qv_rom_error_text_t reason;
    switch (result) {
        case SETTINGS_ERR_UNICODE:
            reason = QV_ERROR_TEXT("invalid unicode escape");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            reason = QV_ERROR_TEXT("invalid value");
            break;
        case SETTINGS_ERR_LENGTH:
            reason = QV_ERROR_TEXT("value too long");
            break;
        default:
            return; // found, or simply not there
    }
    qv_rom_error_text_t heading = QV_ERROR_TEXT("settings.toml: the value of %s is not used: ");
    char format[256]; // the longest message and its NUL
    decompress(heading, format);
    qv_printf(&qv_sys_stdout_print, format, key);
    qv_printf(&qv_sys_stdout_print, "%S\n", reason);
}

settings_err_t settings_get_str(const char *key, char *value, size_t value_len) {
    bool quoted;
    settings_err_t result = settings_get_buf_terminated(key, value, value_len, &quoted);
    if (result == SETTINGS_OK && !quoted) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    print_error(key, result);
    return result;
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    settings_err_t result = get_int(key, value);
    print_error(key, result);
    return result;
}
