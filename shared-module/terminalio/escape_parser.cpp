/*
 * Decodes a terminal's bytes into actions, handed to a callback as soon as each is complete.
 * terminalio_parser_feed assembles UTF-8 into codepoints, step advances the state machine by one
 * codepoint, and ground and command turn text and finished sequences into actions. What must
 * survive between bytes lives in the parser struct, which has to be reset before the first feed.
 * The characters of a sequence are also kept in held, so that a refused one can be printed.
 */
#include "shared-module/terminalio/escape_parser.h"

#include <cstring>

namespace {

constexpr uint32_t ESC = 0x1B;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint8_t MAX_ARG1_DIGITS = 5;
constexpr uint8_t MAX_SCAN_AFTER_SEMICOLON = 12;
constexpr uint32_t ARG_LIMIT = 99999; // what five digits can say

// GROUND must stay first: the reset zeroes the struct and relies on 0 being the idle state.
enum state_t : uint8_t {
    GROUND,
    ESCAPE,       // after ESC
    CSI_ARG1,     // after ESC [
    CSI_SCAN,     // after ESC [ n ;
    OSC_ARG1,     // after ESC ]
    OSC_TEXT,     // inside an operating-system command
    OSC_ESCAPE,   // ESC inside it
};

struct emitter_t {
    terminalio_emit_t emit;
    void *context;

    void send(terminalio_action_kind_t kind, uint32_t codepoint = 0, uint32_t arg1 = 0, uint32_t arg2 = 0) const {
        // The action lives on this stack frame, so the callback must copy whatever it wants to
        // keep.
        terminalio_action_t action = {kind, codepoint, arg1, arg2};
        emit(context, &action);
    }
};

bool is_digit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// The longest sequence held is "[", 5 digits, ";" and 12 scanned characters, 19 in all, which fits
// the buffer; the test guards against longer ones if the limits grow.
void hold(terminalio_parser_t *p, uint32_t c) {
    if (p->held_len < sizeof(p->held)) {
        p->held[p->held_len++] = (char)c;
    }
}

void add_digit(uint32_t *arg, uint32_t c) {
    // Clamping at each digit keeps the product small however many digits follow: 99999 and a 9
    // give 999999, stored as 99999.
    uint32_t value = *arg * 10 + (c - '0');
    *arg = value > ARG_LIMIT ? ARG_LIMIT : value;
}

void start_escape(terminalio_parser_t *p) {
    p->state = ESCAPE;
    p->digits = 0;
    p->scanned = 0;
    p->skipping = false;
    p->arg1 = 0;
    p->arg2 = 0;
    p->held_len = 0;
}

void ground(terminalio_parser_t *p, uint32_t c, const emitter_t &out) {
    // Indexed by c - 0x08. TERMINALIO_PRINT marks the two codes without an action, 0x0B and 0x0C,
    // which are dropped like the other controls below 0x20.
    static const terminalio_action_kind_t controls[] = {
        TERMINALIO_BACKSPACE, TERMINALIO_TAB, TERMINALIO_LINE_FEED, TERMINALIO_PRINT, TERMINALIO_PRINT,
        TERMINALIO_CARRIAGE_RETURN,
    };
    if (c == ESC) {
        start_escape(p);
    } else if (c >= 0x20) {
        out.send(TERMINALIO_PRINT, c);
    } else if (c >= 0x08 && c <= 0x0D && controls[c - 0x08] != TERMINALIO_PRINT) {
        out.send(controls[c - 0x08]);
    }
}

// The sequence is refused: its characters are text after all.
void hand_back(terminalio_parser_t *p, const emitter_t &out) {
    p->state = GROUND;
    // The ESC was not held, so it is lost. ESC [ ? 25 l prints "[?" from here, and "25l" follows
    // as ordinary text.
    for (uint8_t i = 0; i < p->held_len; i++) {
        out.send(TERMINALIO_PRINT, (uint8_t)p->held[i]);
    }
}

void command(terminalio_parser_t *p, uint32_t c, const emitter_t &out) {
    if (c == '?') {
        hold(p, c);
        hand_back(p, out);
        return;
    }
    p->state = GROUND;
    switch (c) {
        case 'D':
            out.send(TERMINALIO_CURSOR_LEFT, 0, p->arg1);
            break;
        case 'H':
            // Omitted arguments are still 0 from start_escape and are passed on as such; the
            // receiver has to clamp them.
            out.send(TERMINALIO_CURSOR_TO, 0, p->arg1, p->arg2);
            break;
        case 'J':
            if (p->arg1 == 2) {
                out.send(TERMINALIO_CLEAR_SCREEN);
            }
            break;
        case 'K':
            out.send(TERMINALIO_CLEAR_TO_END_OF_LINE);
            break;
        default:
            break; // consumed, no effect
    }
}

void step(terminalio_parser_t *p, uint32_t c, const emitter_t &out) {
    switch (p->state) {
        case GROUND:
            ground(p, c, out);
            break;
        case ESCAPE:
            if (c == '[' || c == ']') {
                hold(p, c);
                p->state = c == '[' ? CSI_ARG1 : OSC_ARG1;
            } else {
                p->state = GROUND; // only the ESC is dropped
                ground(p, c, out);
            }
            break;
        case CSI_ARG1:
            // A sixth digit falls through to command, which consumes it as an unknown letter:
            // after ESC [ 123456 D the "D" is printed as text.
            if (is_digit(c) && p->digits < MAX_ARG1_DIGITS) {
                hold(p, c);
                add_digit(&p->arg1, c);
                p->digits++;
            } else if (c == ';') {
                hold(p, c);
                p->state = CSI_SCAN;
            } else {
                command(p, c, out);
            }
            break;
        case CSI_SCAN:
            p->scanned++;
            if (is_digit(c)) {
                hold(p, c);
                if (!p->skipping) {
                    add_digit(&p->arg2, c);
                }
            } else if (c == ';' && !p->skipping) {
                // From the second ";" on, digits no longer change arg2: ESC [ 3 ; 7 ; 1 H goes to
                // row 3, column 7. A third ";" ends the sequence as an unknown command.
                hold(p, c);
                p->skipping = true;
            } else {
                command(p, c, out);
                break;
            }
            if (p->scanned == MAX_SCAN_AFTER_SEMICOLON) {
                p->state = GROUND; // no command letter: consumed without effect
            }
            break;
        case OSC_ARG1:
            if (is_digit(c) && p->digits < MAX_ARG1_DIGITS) {
                hold(p, c);
                add_digit(&p->arg1, c);
                p->digits++;
            } else if (c == ';') {
                // From here the text is passed on as it arrives, without a buffer, so its length
                // is unlimited but the command can no longer be handed back.
                p->state = OSC_TEXT;
                out.send(TERMINALIO_OSC_START, 0, p->arg1);
            } else {
                hand_back(p, out); // "]" and the digits are text; c is read afresh
                ground(p, c, out);
            }
            break;
        case OSC_TEXT:
            if (c == ESC) {
                p->state = OSC_ESCAPE;
            } else {
                out.send(TERMINALIO_OSC_CHAR, c);
            }
            break;
        case OSC_ESCAPE:
            if (c == '\\') {
                p->state = GROUND;
                out.send(TERMINALIO_OSC_END);
            } else {
                // The ESC was part of the text after all.
                out.send(TERMINALIO_OSC_CHAR, ESC);
                // The state is set before the call, so the recursion goes one level deep. A second
                // ESC may thus still begin the terminator.
                p->state = OSC_TEXT;
                step(p, c, out);
            }
            break;
    }
}

} // namespace

void terminalio_parser_reset(terminalio_parser_t *parser) {
    memset(parser, 0, sizeof(*parser));
}

// Still false while the command's number is being read, as that can yet turn out to be text.
bool terminalio_parser_in_osc(const terminalio_parser_t *parser) {
    return parser->state == OSC_TEXT || parser->state == OSC_ESCAPE;
}

void terminalio_parser_feed(terminalio_parser_t *parser, const uint8_t *data, size_t len, terminalio_emit_t emit,
                            void *context) {
    emitter_t out = {emit, context};
    for (size_t i = 0; i < len; i++) {
        uint8_t b = data[i];
        if (parser->utf8_remaining > 0) {
            if ((b & 0xC0) == 0x80) {
                // Each continuation byte adds 6 bits: E2 82 AC starts with 2, then gives 0x82 and
                // finally 0x20AC.
                parser->utf8_codepoint = (parser->utf8_codepoint << 6) | (b & 0x3F);
                if (--parser->utf8_remaining == 0) {
                    step(parser, parser->utf8_codepoint, out);
                }
                continue;
            }
            // A character cut short: say so, then read this byte afresh.
            parser->utf8_remaining = 0;
            step(parser, REPLACEMENT_CHARACTER, out);
        }
        if (b < 0x80) {
            step(parser, b, out);
        } else if (b >= 0xC2 && b <= 0xF4) {
            parser->utf8_remaining = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            // Keeps the lead byte's payload bits: mask 0x1F, 0x0F or 0x07 for 1, 2 or 3 bytes to
            // come.
            parser->utf8_codepoint = b & (0x3F >> parser->utf8_remaining);
        } else {
            // A continuation byte with no lead, or a byte that cannot start a character in UTF-8:
            // C0, C1 and F5 upwards.
            step(parser, REPLACEMENT_CHARACTER, out);
        }
    }
}
