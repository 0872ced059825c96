// Compressed messages: the interpreter's texts and the firmware's.
//
// Every human-readable message of the firmware (exception texts, argument
// errors, supervisor notices) is stored compressed and handed around as a
// pointer to its record, qv_rom_error_text_t. It is expanded only when it is
// printed ("%S") or turned into an exception's text.
//
// Declaring a message: write QV_ERROR_TEXT("text") with one string literal (or
// several adjacent literals) as the argument; no macros or variables, because
// the build-time encoder (tools/gen_messages.py) finds messages by reading the
// sources. The macro names a record that the encoder defines in the generated
// messages.generated.cpp, so a message the encoder did not see fails at link
// time instead of printing garbage. Texts may hold ASCII (no byte 0x01) and the
// code points U+00D0 .. U+00FF, at most 255 bytes once expanded.
//
// Record layout (one byte `data`, then `tail`):
//     data      length in bytes of the expanded UTF-8 text (0 .. 255)
//     tail      bit stream of canonical Huffman codes, read from the most
//               significant bit of each byte; trailing bits are padding
// Symbols of the code:
//     1           next 11 bits = interned-string number - 1; its text follows
//     128 .. 207  dictionary word number symbol - 128 (words may nest)
//     otherwise   a code point, appended as UTF-8 (208 .. 255 give two bytes)
// Shared tables (qv_message_tables, one set per build):
//     lengths[13]   entry i = number of codes of i + 1 bits (entry 0 is 0)
//     values[]      symbols in canonical code order
//     wlencount[10] entry k = number of dictionary words of k + 2 bytes
//     words[]       the words, concatenated, shortest first
#pragma once

#include <stddef.h>
#include <stdint.h>

// The first byte of a record; the bit stream follows it in memory.
struct compressed_string {
    uint8_t data;
};
typedef const compressed_string *qv_rom_error_text_t;

inline const uint8_t *compressed_string_tail(qv_rom_error_text_t msg) {
    return reinterpret_cast<const uint8_t *>(msg) + 1;
}

// The text of a message as a template argument: each message's record is a
// distinct symbol named after its text, defined once by the encoder's output.
template <size_t N> struct qv_message_text {
    char text[N];
    consteval qv_message_text(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) {
            text[i] = s[i];
        }
    }
};
#if defined(__clang__)
// The records are defined in the generated file, never in the using file.
#pragma clang diagnostic ignored "-Wundefined-var-template"
#endif
template <qv_message_text T> struct qv_message {
    static const compressed_string record[];
};

#define QV_ERROR_TEXT(s) (&qv_message<qv_message_text(s)>::record[0])

struct qv_message_tables_t {
    const uint8_t *lengths;   // 13 entries
    const uint8_t *values;    // one per code
    const uint8_t *wlencount; // 10 entries
    const uint8_t *words;
};
// The tables of this build (generated).
extern const qv_message_tables_t qv_message_tables;

// Bytes a buffer needs for the expanded text and its NUL.
inline size_t decompress_length(qv_rom_error_text_t msg) {
    return (size_t)msg->data + 1;
}
// Expands msg into buf (at least decompress_length(msg) bytes), NUL-terminated;
// returns buf.
char *decompress(qv_rom_error_text_t msg, char *buf);
// The same with other tables (tests of the decoder).
char *decompress_with_tables(const qv_message_tables_t *tables, qv_rom_error_text_t msg, char *buf);
