// The byte stream a terminal is written, decoded into actions: UTF-8 text,
// the control characters backspace, tab, line feed and carriage return, and
// the few escape sequences the console uses:
//
//   ESC [ n D        cursor left by n          ESC [ r ; c H   cursor to row r, column c
//   ESC [ 2 J        clear the screen          ESC [ K         clear to the end of the line
//   ESC ] n ; ... ESC \   operating-system command n (0: the title, shown in the status bar)
//
// n is at most 5 digits; after "r;" up to 12 more characters are scanned for
// the command letter (digits of c, then an optional ";" and digits that are
// skipped). A sequence the terminal does not know is consumed; "?" as the
// command letter (ESC [ ? 25 l ...) hands the sequence back as text.
//
// The parser is a state machine fed one byte at a time, so a sequence or a
// character split between two writes is decoded as if written at once.
#pragma once

#include <cstddef>
#include <cstdint>

enum terminalio_action_kind_t : uint8_t {
    TERMINALIO_PRINT,                 // codepoint: a character for the scroll area
    TERMINALIO_BACKSPACE,
    TERMINALIO_TAB,
    TERMINALIO_LINE_FEED,
    TERMINALIO_CARRIAGE_RETURN,
    TERMINALIO_CURSOR_LEFT,           // arg1 columns
    TERMINALIO_CURSOR_TO,             // row arg1, column arg2, both as sent (1-based, 0 possible)
    TERMINALIO_CLEAR_SCREEN,
    TERMINALIO_CLEAR_TO_END_OF_LINE,
    TERMINALIO_OSC_START,             // arg1: the command's number
    TERMINALIO_OSC_CHAR,              // codepoint: a character of the command's text
    TERMINALIO_OSC_END,
};

struct terminalio_action_t {
    terminalio_action_kind_t kind;
    uint32_t codepoint;
    uint32_t arg1;
    uint32_t arg2;
};

typedef void (*terminalio_emit_t)(void *context, const terminalio_action_t *action);

struct terminalio_parser_t {
    uint8_t state;
    uint8_t digits;       // digits of the first argument so far
    uint8_t scanned;      // characters scanned after "r;"
    bool skipping;        // after the second ";"
    uint32_t arg1, arg2;
    char held[24];        // the sequence so far after ESC, handed back as text when refused
    uint8_t held_len;
    uint32_t utf8_codepoint;
    uint8_t utf8_remaining;
};

void terminalio_parser_reset(terminalio_parser_t *parser);
void terminalio_parser_feed(terminalio_parser_t *parser, const uint8_t *data, size_t len, terminalio_emit_t emit,
                            void *context);
// Whether an operating-system command is being received.
bool terminalio_parser_in_osc(const terminalio_parser_t *parser);
