// The lexer: source bytes to Python tokens, one token per call.
//
// It reads through a three-character window (chr0 is the current character,
// chr1 and chr2 the look-ahead) fed by a reader, one byte at a time, so the
// source never has to be in memory as a whole. Invariants of the window:
//   - line ends are normalised: CR LF and a lone CR both arrive as one LF;
//   - every input ends with LF before the end marker QV_READER_EOF;
//   - bytes are not decoded: UTF-8 passes through to names and strings.
// Newlines inside ( [ { are not tokens. INDENT/DEDENT come from a stack of
// indentation columns (tab stops every 8 columns), one token per call.
//
// Adjacent string literals are joined into one token. An f-string is
// rewritten into a str.format call: the literal's text keeps "{}" fields and
// the field expressions collect in fstring_args as ".format((a),(b)," which
// the next call injects into the window, closed by ")", before reading on.
//
// Lexical errors are not raised; they are token kinds (INVALID,
// DEDENT_MISMATCH, LONELY_STRING_OPEN, MALFORMED_FSTRING) that the parser
// turns into SyntaxError at the token's line.
#pragma once

#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

enum qv_token_kind_t : uint8_t {
#define TOKEN(name) QV_TOKEN_##name,
#define KEYWORD(name, text) QV_TOKEN_KW_##name,
#define OPERATOR(name, text) QV_TOKEN_##name,
#include "py/token.def"
#undef TOKEN
#undef KEYWORD
#undef OPERATOR
    QV_TOKEN_NUMBER_OF,
};
static_assert(QV_TOKEN_NAME == 8 && QV_TOKEN_ELLIPSIS == 13, "token kinds are fixed");
static_assert(QV_TOKEN_KW_FALSE == 14 && QV_TOKEN_KW_YIELD == 49, "keyword kinds are fixed");
static_assert(QV_TOKEN_OP_ASSIGN == 50 && QV_TOKEN_OP_DBL_STAR == 70, "operator kinds are fixed");
static_assert(QV_TOKEN_DEL_PIPE_EQUAL == 71 && QV_TOKEN_DEL_DBL_STAR_EQUAL == 83, "augmented assignments are fixed");
static_assert(QV_TOKEN_DEL_MINUS_MORE == 95 && QV_TOKEN_NUMBER_OF == 96, "delimiters are fixed");

// The first keyword and the number of keywords.
#define QV_TOKEN_KW_FIRST (QV_TOKEN_KW_FALSE)
#define QV_TOKEN_KW_COUNT (QV_TOKEN_KW_YIELD - QV_TOKEN_KW_FALSE + 1)

// The end marker of the window (the reader's end of input).
#define QV_LEXER_EOF ((unichar)QV_READER_EOF)

struct qv_lexer_t {
    qstr source_name; // file name, for error messages and line information
    qv_reader_t reader;

    unichar chr0, chr1, chr2;                   // the window
    unichar chr0_saved, chr1_saved, chr2_saved; // the window while f-string arguments are injected

    size_t line;   // position of chr0, from 1
    size_t column; // from 1

    qv_int_t emit_dent;            // pending INDENT (> 0) or DEDENT (< 0) tokens
    qv_int_t nested_bracket_level; // open ( [ {

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level; // indentation stack; entry 0 is column 0

    size_t tok_line;   // position of the current token's first character
    size_t tok_column;
    qv_token_kind_t tok_kind;
    vstr_t vstr; // the token's text: name, number characters or decoded string

    vstr_t fstring_args;     // ".format(" text of the f-strings of the current token
    size_t fstring_args_idx; // 0: reading the reader; else next byte of fstring_args to inject
};

// A lexer over reader, positioned on the first token. Takes ownership of the
// reader (closed by qv_lexer_free).
qv_lexer_t *qv_lexer_new(qstr src_name, qv_reader_t reader);
// Over len bytes at str; free_len as for qv_reader_new_mem.
qv_lexer_t *qv_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// Over a file of the virtual filesystem, named by its path (py/lexerfile.cpp).
qv_lexer_t *qv_lexer_new_from_file(qstr filename);

// Advances to the next token (tok_kind, tok_line, tok_column, vstr).
void qv_lexer_to_next(qv_lexer_t *lex);
// Closes the reader and frees the lexer; accepts null.
void qv_lexer_free(qv_lexer_t *lex);
