// Number readers shared by the parser (number literals), int(), float(),
// complex() and json.
//
// With lex null a malformed number raises ValueError; with the lexer of the
// source being parsed the same exception becomes a SyntaxError at the current
// token's line.
#pragma once

#include "py/obj.h"

struct qv_lexer_t;

// An integer in base 2..36, or 0 for "from the prefix" (0x, 0o, 0b; a number
// of two or more characters starting with 0 may then hold only zeros).
// Leading and trailing white space, one sign and "_" anywhere are accepted.
qv_obj_t qv_parse_num_integer(const char *str, size_t len, int base, qv_lexer_t *lex);
// A float; with allow_imag a trailing j makes it imaginary (a complex
// object); with force_complex (complex() of a str) a real part may be
// followed by a signed imaginary part and the result is always complex.
// inf, infinity and nan are accepted in any letter case.
qv_obj_t qv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, qv_lexer_t *lex);
// Looks at a base prefix at str: sets *base (0 or 16 with 0x, 0 or 8 with
// 0o, 0 or 2 with 0b; 0 otherwise becomes 10, or 1 for a leading 0) and
// returns the number of prefix characters (0 or 2).
size_t qv_parse_num_base(const char *str, size_t len, int *base);
// Reads digits, one decimal point, "_" separators and an exponent. Returns
// the end of the number, or null when there is none or the exponent has no
// digits.
const char *qv_parse_float_internal(const char *str, size_t len, qv_float_t *result);
// num x 10^dec_exp in single precision: num x 2^dec_exp (saturating like
// ldexpf), then times 5^dec_exp, or divided by 5^-dec_exp when that is exact
// (-10 <= dec_exp < 0).
qv_float_t qv_decimal_exp(int dec_exp, qv_float_t num);
