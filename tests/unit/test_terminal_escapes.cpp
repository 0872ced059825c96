// The terminal's input decoder: which actions a byte stream becomes. Every
// case is also fed one byte per write, which must give the same actions.
#include <gtest/gtest.h>

#include <string>

#include "shared-module/terminalio/escape_parser.h"

namespace {

void record(void *context, const terminalio_action_t *a) {
    std::string &out = *(std::string *)context;
    static const char *const names[] = {"", "BS", "TAB", "LF", "CR", "LEFT", "TO", "CLEAR", "EOL",
                                        "OSC", "", "END"};
    if (!out.empty()) {
        out += ' ';
    }
    switch (a->kind) {
        case TERMINALIO_PRINT:
        case TERMINALIO_OSC_CHAR: {
            std::string prefix = a->kind == TERMINALIO_OSC_CHAR ? "o" : "";
            if (a->codepoint >= 0x21 && a->codepoint < 0x7F) {
                out += prefix + (char)a->codepoint;
            } else {
                char hex[16];
                snprintf(hex, sizeof(hex), "U+%X", a->codepoint);
                out += prefix + hex;
            }
            break;
        }
        case TERMINALIO_CURSOR_LEFT:
        case TERMINALIO_OSC_START:
            out += names[a->kind] + std::to_string(a->arg1);
            break;
        case TERMINALIO_CURSOR_TO:
            out += "TO" + std::to_string(a->arg1) + "," + std::to_string(a->arg2);
            break;
        default:
            out += names[a->kind];
    }
}

std::string decode(const std::string &input, bool byte_at_a_time) {
    terminalio_parser_t parser;
    terminalio_parser_reset(&parser);
    std::string out;
    const uint8_t *data = (const uint8_t *)input.data();
    if (byte_at_a_time) {
        for (size_t i = 0; i < input.size(); i++) {
            terminalio_parser_feed(&parser, data + i, 1, record, &out);
        }
    } else {
        terminalio_parser_feed(&parser, data, input.size(), record, &out);
    }
    return out;
}

} // namespace

TEST(TerminalEscapes, ActionsOfEachSequence) {
    struct {
        const char *input;
        const char *actions;
    } cases[] = {
        {"A\r\nB", "A CR LF B"},
        {"\b\t\x7f", "BS TAB U+7F"},
        {"\x01\x07\x0b\x0c\x1f", ""}, // other controls are ignored
        {"\x1b[2J", "CLEAR"},
        {"\x1b[J\x1b[0J\x1b[3J", ""}, // only 2 clears
        {"\x1b[5D", "LEFT5"},
        {"\x1b[D", "LEFT0"},
        {"\x1b[3;7H", "TO3,7"},
        {"\x1b[H", "TO0,0"},
        {"\x1b[;5H", "TO0,5"},
        {"\x1b[3;7;99H", "TO3,7"},     // digits after a second ";" are skipped
        {"\x1b[K", "EOL"},
        {"\x1b[7m", ""},               // unknown letters are consumed
        {"\x1b[123456D", "D"},          // five digits, then the sixth is the command
        {"\x1b[1;123456789012H", "H"},  // the scan after ";" gives up after 12
        {"\x1b[1;12345678901H", "TO1,99999"},
        {"\x1b[?25l", "[ ? 2 5 l"},     // "?" hands the sequence back as text
        {"\x1b[1;?", "[ 1 ; ?"},
        {"\x1bx", "x"},                // only the ESC is dropped
        {"\x1b\x1b[K", "EOL"},
        {"\x1b]0;hi\x1b\\Z", "OSC0 oh oi END Z"},
        {"\x1b]2;a\x1b" "b\x1b\\", "OSC2 oa oU+1B ob END"},
        {"\x1b]7x", "] 7 x"},          // not an operating-system command after all
        {"\x1b]0\x1b[K", "] 0 EOL"},
        {"\x1b]0;\xf0\x9f\x90\x8d\x1b\\", "OSC0 oU+1F40D END"},
        {"\xc3\xa9\xe2\x94\x80", "U+E9 U+2500"},
        {"\xc3" "A\x80\xff", "U+FFFD A U+FFFD U+FFFD"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode(c.input, false), c.actions) << c.input;
        EXPECT_EQ(decode(c.input, true), c.actions) << c.input;
    }
}

TEST(TerminalEscapes, ReportsWhileInsideAnOperatingSystemCommand) {
    terminalio_parser_t parser;
    terminalio_parser_reset(&parser);
    std::string out;
    auto feed = [&](const char *s) { terminalio_parser_feed(&parser, (const uint8_t *)s, strlen(s), record, &out); };
    feed("\x1b]0;title");
    EXPECT_TRUE(terminalio_parser_in_osc(&parser));
    feed("\x1b");
    EXPECT_TRUE(terminalio_parser_in_osc(&parser));
    feed("\\");
    EXPECT_FALSE(terminalio_parser_in_osc(&parser));
}
