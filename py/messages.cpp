// Decoder of the compressed message store (see py/messages.h for the format).
// Needs no heap: the output size is the record's first byte, so callers put
// the buffer on the machine stack, and decoding keeps only a bit cursor.
#include "py/messages.h"

#include "py/qstr.h"
#include "py/vstr.h"

namespace {

constexpr uint8_t QSTR_SYMBOL = 1;
constexpr unsigned QSTR_BITS = 11;
constexpr uint8_t WORD_FIRST = 128;
constexpr uint8_t WORD_LAST = 207;
constexpr unsigned MIN_WORD_LEN = 2;
constexpr unsigned WORD_LENGTHS = 10; // 2 .. 11 bytes
constexpr unsigned MAX_CODE_BITS = 13;

struct bit_cursor_t {
    const uint8_t *bytes;
    size_t pos; // in bits from the first byte's most significant bit
};

unsigned next_bit(bit_cursor_t *cursor) {
    unsigned bit = (cursor->bytes[cursor->pos >> 3] >> (7 - (cursor->pos & 7))) & 1;
    cursor->pos++;
    return bit;
}

// Appends symbol u: a dictionary word (expanded byte by byte, so words may
// hold words) or a code point.
void put_utf8(const qv_message_tables_t *tables, vstr_t *vstr, unsigned u) {
    if (u < WORD_FIRST || u > WORD_LAST) {
        vstr_add_char(vstr, u);
        return;
    }
    unsigned n = u - WORD_FIRST;
    const uint8_t *pos = tables->words;
    unsigned len = MIN_WORD_LEN;
    for (unsigned k = 0; k < WORD_LENGTHS && n >= tables->wlencount[k]; ++k, ++len) {
        n -= tables->wlencount[k];
        pos += tables->wlencount[k] * len;
    }
    pos += n * len;
    for (unsigned i = 0; i < len; ++i) {
        put_utf8(tables, vstr, pos[i]);
    }
}

// One canonical Huffman symbol: codes of each length are consecutive
// numbers, shorter codes first.
uint8_t next_symbol(const qv_message_tables_t *tables, bit_cursor_t *cursor) {
    unsigned code = 0, limit = 0, index = 0;
    for (unsigned length = 1;; ++length) {
        code = 2 * code + next_bit(cursor);
        if (code < limit) {
            break;
        }
        if (length == MAX_CODE_BITS) {
            // The encoder writes no longer codes; never read past the tables.
            QV_ASSERT(!"message code longer than the tables allow");
            return '?';
        }
        limit = 2 * limit + tables->lengths[length];
        index += tables->lengths[length];
    }
    return tables->values[index + code - limit];
}

} // namespace

char *decompress_with_tables(const qv_message_tables_t *tables, qv_rom_error_text_t msg, char *buf) {
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, decompress_length(msg), buf);
    bit_cursor_t cursor = {compressed_string_tail(msg), 0};
    // The encoder guarantees that its symbols give exactly `data` bytes.
    while (vstr.len < msg->data) {
        uint8_t symbol = next_symbol(tables, &cursor);
        if (symbol == QSTR_SYMBOL) {
            qstr q = 0;
            for (unsigned i = 0; i < QSTR_BITS; ++i) {
                q = (q << 1) | next_bit(&cursor);
            }
            vstr_add_str(&vstr, qstr_str(q + 1));
        } else {
            put_utf8(tables, &vstr, symbol);
        }
    }
    vstr_null_terminated_str(&vstr);
    return buf;
}

char *decompress(qv_rom_error_text_t msg, char *buf) {
    return decompress_with_tables(&qv_message_tables, msg, buf);
}
