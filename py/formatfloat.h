// Float to text: the formatter behind repr, str.format and % formatting.
//
// It works in single precision with integer mantissas of at most 9 digits and
// checks its own output instead of using wide arithmetic: each candidate text
// is read back with the number reader (py/parsenum.h) and compared with the
// value at the precision a float object keeps (all but the two lowest
// mantissa bits). So repr gives the fewest digits, from 6 up to 9, that read
// back to the same float.
#pragma once

#include "py/obj.h"

// Writes f as NUL-terminated text into buf (buf_size bytes, more than 18) and
// returns its length. fmt is one of e E f F g G, or r: g whose fixed form
// leaves room for a ".0" (a format spec without a type but with a precision:
// the exponent form from 10^(prec - 1) on); prec < 0 means 6; prec 99
// selects the repr layout (shortest text that reads back, at most 9 digits,
// exponent form from 1e16); sign (0, '+' or ' ') is written before a
// non-negative value. The precision is reduced, and "f" falls back to the "g"
// layout, when the text would not fit the buffer.
int qv_format_float(qv_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// The precision that selects the repr layout.
#define QV_FORMAT_FLOAT_REPR_PREC (99)
