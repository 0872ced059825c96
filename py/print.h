// Print sinks and formatted printing.
//
// Everything the interpreter prints goes through a sink, qv_print_t: an opaque
// `data` word and a function that writes len bytes. The console, sys.stdout,
// growable strings (vstr_init_print) and counting sinks are all sinks, so a
// printer never knows where its text goes. Printing itself never fails; a
// sink may raise (a stream error).
//
// qv_printf's directives: %[flags][width][.precision][l]conversion with
//   flags       " " space before non-negative, "+" plus sign, "-" left adjust,
//               "0" zero fill after the sign
//   width       digits
//   precision   digits or "*" (an int argument; negative counts as 0)
//   conversion  % b(int: true/false) c(int: one byte) s(char *, "(null)" for
//               null) q(qstr) S(qv_rom_error_text_t) d u x X p P e E f F g G
// s, q and S print at most `precision` bytes.
#pragma once

#include <stdarg.h>

#include "py/misc.h"
#include "py/messages.h"

typedef void (*qv_print_strn_t)(void *data, const char *str, size_t len);

struct qv_print_t {
    void *data;
    qv_print_strn_t print_strn;
};

// Printing with PRINT_JSON uses this extended record for the separators.
struct qv_print_ext_t {
    qv_print_t base;
    const char *item_separator;
    const char *key_separator;
};


// Flags of the padding and number printers.
enum : unsigned {
    QV_PF_LEFT_ADJUST = 0x001,
    QV_PF_SHOW_SIGN = 0x002,           // "+" before non-negative numbers
    QV_PF_SPACE_SIGN = 0x004,          // " " before non-negative numbers
    QV_PF_SHOW_PREFIX = 0x008,         // 0b, 0o or 0, 0x
    QV_PF_PAD_AFTER_SIGN = 0x010,      // zero padding between sign/prefix and digits
    QV_PF_CENTER_ADJUST = 0x020,
    QV_PF_ADD_PERCENT = 0x040,         // floats: append "%"
    QV_PF_SHOW_OCTAL_LETTER = 0x080,   // octal prefix "0o" instead of "0"
    QV_PF_ALWAYS_DECIMAL = 0x100,      // floats: "1" becomes "1.0"
};
// Bits 9 .. 16 hold the digit-grouping separator ("," or "_"), 0 for none;
// digits go in groups of three, or of four with QV_PF_GROUP_BY_FOUR (bases
// other than ten).
#define QV_PF_SEP_POS (9)
#define QV_PF_GROUP_BY_FOUR (1u << 17)
#define QV_PF_SEPARATOR(flags) ((char)(((flags) >> QV_PF_SEP_POS) & 0xFF))

// Writes a NUL-terminated string; returns its length.
int qv_print_str(const qv_print_t *print, const char *str);
// Writes str padded to width with fill (encoded as UTF-8; the width counts
// bytes); returns the number of bytes written.
int qv_print_strn(const qv_print_t *print, const char *str, size_t len, unsigned flags, unichar fill, int width);
// Formats a float with conversion letter fmt (e E f F g G, or "%"-style
// letters the float formatter accepts); prec < 0 is the default.
int qv_print_float(const qv_print_t *print, char fmt, unsigned flags, unichar fill, float f, int width, int prec);

int qv_printf(const qv_print_t *print, const char *fmt, ...);
int qv_vprintf(const qv_print_t *print, const char *fmt, va_list args);
// The same with a compressed format, expanded into a stack buffer first.
int qv_cprintf(const qv_print_t *print, qv_rom_error_text_t fmt, ...);
int qv_vcprintf(const qv_print_t *print, qv_rom_error_text_t fmt, va_list args);

#include "py/obj.h"
#include "py/port.h"

// Formats an integer object (small or big; bool and other integer-convertible
// objects are converted first) in base 2, 8, 10 or 16; base_char is 'a' or 'A'.
int qv_print_qv_int(const qv_print_t *print, qv_obj_t x, unsigned base, char base_char, unsigned flags, unichar fill,
                    int width, int prec);

// Room for a small integer's text in any base from 2: 31 binary digits,
// their separators, a two-character prefix, the sign and a NUL.
#define QV_SMALL_INT_TEXT_MAX (48)
// The text of a small integer as qv_print_qv_int gives it unpadded: "-", the
// prefix (may be null), then the digits with a separator (0 for none) every
// three digits in base 10 and four otherwise. Written backwards so that it
// ends at end (nothing is written at end); returns its start.
char *qv_format_small_int(char *end, qv_int_t value, unsigned base, const char *prefix, char base_char, char separator);
