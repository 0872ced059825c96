// Our own DEFLATE decoder (RFC 1951) with the zlib (RFC 1950) and gzip
// (RFC 1952) wrappers, for builds without the zlib library.
//
// The whole output stays in memory, so it is the back-reference window and
// no separate window is kept. Huffman codes are canonical and decoded one bit
// at a time from per-length counts, which needs no tables beyond the code
// lengths (a few hundred bytes). Input is read a byte at a time as bits are
// needed; bits asked for past the end read as zeros and mark the input as
// overrun, and every symbol is checked for that before it is used, so a
// truncated stream ends with ZLIB_STATUS_TRUNCATED rather than with output
// decoded from padding. Which malformed streams are refused follows the zlib
// library, so that both decoders accept exactly the same inputs.
#include <string.h>

#include "shared-module/zlib/inflate.h"

#include "shared-module/byteorder.h"

namespace {

constexpr unsigned MAX_BITS = 15;
constexpr unsigned NUM_LITLEN = 288; // 286 used, 2 more in the fixed code
constexpr unsigned NUM_DIST = 32;    // 30 used, 2 more in the fixed code
constexpr unsigned NUM_CODELEN = 19;

struct huffman_t {
    uint16_t count[MAX_BITS + 1]; // codes of each length
    uint16_t symbol[NUM_LITLEN];  // symbols in canonical order
};

struct decoder_t {
    const byte *in;
    const byte *end;
    uint32_t bitbuf;
    unsigned bitcnt;
    bool overrun; // bits past the end of the input were asked for
    zlib_output_t *out;
    huffman_t litlen;
    huffman_t dist;
};

uint32_t bits(decoder_t *d, unsigned n) {
    uint32_t v = d->bitbuf;
    while (d->bitcnt < n) {
        uint32_t b = 0;
        if (d->in < d->end) {
            b = *d->in++;
        } else {
            d->overrun = true;
        }
        v |= b << d->bitcnt;
        d->bitcnt += 8;
    }
    d->bitbuf = v >> n;
    d->bitcnt -= n;
    return v & ((1u << n) - 1);
}

// Builds the canonical code for n code lengths. Returns how incomplete it
// is: negative for an over-subscribed set, 0 for a complete one.
int build(huffman_t *h, const uint8_t *lengths, unsigned n) {
    memset(h->count, 0, sizeof(h->count));
    for (unsigned sym = 0; sym < n; ++sym) {
        h->count[lengths[sym]]++;
    }
    if (h->count[0] == n) {
        return 0; // no codes: decoding any symbol fails
    }
    int left = 1;
    for (unsigned len = 1; len <= MAX_BITS; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) {
            return left;
        }
    }
    uint16_t offset[MAX_BITS + 1];
    offset[1] = 0;
    for (unsigned len = 1; len < MAX_BITS; ++len) {
        offset[len + 1] = offset[len] + h->count[len];
    }
    for (unsigned sym = 0; sym < n; ++sym) {
        if (lengths[sym] != 0) {
            h->symbol[offset[lengths[sym]]++] = (uint16_t)sym;
        }
    }
    return left;
}

// An incomplete literal/length or distance code is usable only when it is a
// single code of one bit.
bool acceptable(const huffman_t *h, int left) {
    if (left == 0) {
        return true;
    }
    if (left < 0 || h->count[1] != 1) {
        return false;
    }
    for (unsigned len = 2; len <= MAX_BITS; ++len) {
        if (h->count[len] != 0) {
            return false;
        }
    }
    return true;
}

// The next symbol, or -1 for a bit sequence that is no code.
int decode(decoder_t *d, const huffman_t *h) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= MAX_BITS; ++len) {
        code |= (int)bits(d, 1);
        int count = h->count[len];
        if (code - count < first) {
            return h->symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

void ensure_room(zlib_output_t *out, size_t n) {
    while (out->alloc - out->len < n) {
        zlib_output_grow(out);
    }
}

const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbols of one compressed block, up to its end-of-block code.
int inflate_codes(decoder_t *d) {
    zlib_output_t *out = d->out;
    for (;;) {
        int sym = decode(d, &d->litlen);
        if (d->overrun) {
            return ZLIB_STATUS_TRUNCATED;
        }
        if (sym < 0) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        if (sym < 256) {
            ensure_room(out, 1);
            out->buf[out->len++] = (byte)sym;
            continue;
        }
        if (sym == 256) {
            return ZLIB_STATUS_OK;
        }
        sym -= 257;
        if (sym >= 29) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        size_t len = length_base[sym] + bits(d, length_extra[sym]);
        int dsym = decode(d, &d->dist);
        if (d->overrun) {
            return ZLIB_STATUS_TRUNCATED;
        }
        if (dsym < 0 || dsym >= 30) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        size_t dist = dist_base[dsym] + bits(d, dist_extra[dsym]);
        if (d->overrun) {
            return ZLIB_STATUS_TRUNCATED;
        }
        if (dist > out->len) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        ensure_room(out, len);
        // Byte by byte: a match may overlap the bytes it produces.
        byte *dst = out->buf + out->len;
        const byte *src = dst - dist;
        for (size_t i = 0; i < len; ++i) {
            dst[i] = src[i];
        }
        out->len += len;
    }
}

int inflate_stored(decoder_t *d) {
    d->bitbuf = 0; // to the byte boundary: no whole byte is ever buffered
    d->bitcnt = 0;
    if (d->end - d->in < 4) {
        return ZLIB_STATUS_TRUNCATED;
    }
    size_t len = d->in[0] | d->in[1] << 8;
    size_t nlen = d->in[2] | d->in[3] << 8;
    d->in += 4;
    if (len != (~nlen & 0xFFFF)) {
        return ZLIB_STATUS_DATA_ERROR;
    }
    if ((size_t)(d->end - d->in) < len) {
        return ZLIB_STATUS_TRUNCATED;
    }
    if (len != 0) {
        ensure_room(d->out, len);
        memcpy(d->out->buf + d->out->len, d->in, len);
        d->out->len += len;
        d->in += len;
    }
    return ZLIB_STATUS_OK;
}

int inflate_fixed(decoder_t *d) {
    uint8_t lengths[NUM_LITLEN];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 256 - 144);
    memset(lengths + 256, 7, 280 - 256);
    memset(lengths + 280, 8, NUM_LITLEN - 280);
    build(&d->litlen, lengths, NUM_LITLEN);
    memset(lengths, 5, NUM_DIST);
    build(&d->dist, lengths, NUM_DIST);
    return inflate_codes(d);
}

int inflate_dynamic(decoder_t *d) {
    static const uint8_t order[NUM_CODELEN] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[NUM_LITLEN + NUM_DIST];
    unsigned nlen = bits(d, 5) + 257;
    unsigned ndist = bits(d, 5) + 1;
    unsigned ncode = bits(d, 4) + 4;
    if (d->overrun) {
        return ZLIB_STATUS_TRUNCATED;
    }
    if (nlen > 286 || ndist > 30) {
        return ZLIB_STATUS_DATA_ERROR;
    }
    memset(lengths, 0, NUM_CODELEN);
    for (unsigned i = 0; i < ncode; ++i) {
        lengths[order[i]] = (uint8_t)bits(d, 3);
    }
    if (d->overrun) {
        return ZLIB_STATUS_TRUNCATED;
    }
    // The code-length code itself must be complete.
    if (build(&d->litlen, lengths, NUM_CODELEN) != 0) {
        return ZLIB_STATUS_DATA_ERROR;
    }
    for (unsigned index = 0; index < nlen + ndist;) {
        int sym = decode(d, &d->litlen);
        if (d->overrun) {
            return ZLIB_STATUS_TRUNCATED;
        }
        if (sym < 0) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        if (sym < 16) {
            lengths[index++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (index == 0) {
                return ZLIB_STATUS_DATA_ERROR;
            }
            value = lengths[index - 1];
            repeat = 3 + bits(d, 2);
        } else if (sym == 17) {
            repeat = 3 + bits(d, 3);
        } else {
            repeat = 11 + bits(d, 7);
        }
        if (d->overrun) {
            return ZLIB_STATUS_TRUNCATED;
        }
        if (index + repeat > nlen + ndist) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        memset(lengths + index, value, repeat);
        index += repeat;
    }
    if (lengths[256] == 0) {
        return ZLIB_STATUS_DATA_ERROR; // no end-of-block code
    }
    if (!acceptable(&d->litlen, build(&d->litlen, lengths, nlen)) ||
        !acceptable(&d->dist, build(&d->dist, lengths + nlen, ndist))) {
        return ZLIB_STATUS_DATA_ERROR;
    }
    return inflate_codes(d);
}

int inflate_blocks(decoder_t *d) {
    for (;;) {
        unsigned last = bits(d, 1);
        unsigned type = bits(d, 2);
        if (d->overrun) {
            return ZLIB_STATUS_TRUNCATED;
        }
        int status;
        switch (type) {
            case 0:
                status = inflate_stored(d);
                break;
            case 1:
                status = inflate_fixed(d);
                break;
            case 2:
                status = inflate_dynamic(d);
                break;
            default:
                return ZLIB_STATUS_DATA_ERROR;
        }
        if (status != ZLIB_STATUS_OK || last) {
            d->bitbuf = 0; // the trailer starts at the next byte
            d->bitcnt = 0;
            return status;
        }
    }
}

// ---- checksums and wrappers ---------------------------------------------------------------

uint32_t adler32(const byte *p, size_t len) {
    constexpr uint32_t MOD = 65521;
    constexpr size_t RUN = 5552; // the most bytes before the sums can overflow
    uint32_t a = 1;
    uint32_t b = 0;
    while (len > 0) {
        size_t n = len < RUN ? len : RUN;
        len -= n;
        while (n-- > 0) {
            a += *p++;
            b += a;
        }
        a %= MOD;
        b %= MOD;
    }
    return b << 16 | a;
}

struct crc32_table_t {
    uint32_t entry[256];
    constexpr crc32_table_t() : entry() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entry[i] = c;
        }
    }
};
constexpr crc32_table_t crc32_table;

uint32_t crc32(uint32_t crc, const byte *p, size_t len) {
    crc = ~crc;
    while (len-- > 0) {
        crc = crc32_table.entry[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t read_le32(const byte *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int zlib_header(decoder_t *d) {
    if (d->end - d->in < 2) {
        return ZLIB_STATUS_TRUNCATED;
    }
    unsigned cmf = d->in[0];
    unsigned flg = d->in[1];
    d->in += 2;
    bool bad = (cmf << 8 | flg) % 31 != 0 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0;
    return bad ? ZLIB_STATUS_DATA_ERROR : ZLIB_STATUS_OK; // a preset dictionary (0x20) is not offered
}

int zlib_trailer(decoder_t *d) {
    if (d->end - d->in < 4) {
        return ZLIB_STATUS_TRUNCATED;
    }
    return load_be32(d->in) == adler32(d->out->buf, d->out->len) ? ZLIB_STATUS_OK : ZLIB_STATUS_DATA_ERROR;
}

// Skips past the NUL ending a name or comment; false when the input ends first.
bool skip_text(decoder_t *d) {
    const byte *nul = (const byte *)memchr(d->in, 0, d->end - d->in);
    if (nul == nullptr) {
        return false;
    }
    d->in = nul + 1;
    return true;
}

int gzip_header(decoder_t *d) {
    enum : unsigned { FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10, FRESERVED = 0xE0 };
    const byte *start = d->in;
    if (d->end - d->in < 10) {
        return ZLIB_STATUS_TRUNCATED;
    }
    unsigned flags = d->in[3];
    if (d->in[0] != 0x1F || d->in[1] != 0x8B || d->in[2] != 8 || (flags & FRESERVED) != 0) {
        return ZLIB_STATUS_DATA_ERROR;
    }
    d->in += 10;
    if (flags & FEXTRA) {
        if (d->end - d->in < 2) {
            return ZLIB_STATUS_TRUNCATED;
        }
        size_t extra = d->in[0] | d->in[1] << 8;
        d->in += 2;
        if ((size_t)(d->end - d->in) < extra) {
            return ZLIB_STATUS_TRUNCATED;
        }
        d->in += extra;
    }
    if (((flags & FNAME) && !skip_text(d)) || ((flags & FCOMMENT) && !skip_text(d))) {
        return ZLIB_STATUS_TRUNCATED;
    }
    if (flags & FHCRC) {
        if (d->end - d->in < 2) {
            return ZLIB_STATUS_TRUNCATED;
        }
        uint32_t check = d->in[0] | d->in[1] << 8;
        if (check != (crc32(0, start, d->in - start) & 0xFFFF)) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        d->in += 2;
    }
    return ZLIB_STATUS_OK;
}

int gzip_trailer(decoder_t *d) {
    if (d->end - d->in < 8) {
        return ZLIB_STATUS_TRUNCATED;
    }
    bool good = read_le32(d->in) == crc32(0, d->out->buf, d->out->len) && read_le32(d->in + 4) == (uint32_t)d->out->len;
    return good ? ZLIB_STATUS_OK : ZLIB_STATUS_DATA_ERROR;
}

int no_wrapper(decoder_t *d) {
    return ZLIB_STATUS_OK;
}

} // namespace

int portable_inflate(const byte *in, size_t len, zlib_wrapper_t wrapper, zlib_output_t *out) {
    static const struct {
        int (*header)(decoder_t *d);
        int (*trailer)(decoder_t *d);
    } wrappers[] = {
        {no_wrapper, no_wrapper},
        {zlib_header, zlib_trailer},
        {gzip_header, gzip_trailer},
    };
    // The Huffman tables are larger than the rest of a typical frame: keep
    // them off the interpreter's stack.
    decoder_t *d = m_new_obj(decoder_t);
    d->in = in;
    d->end = in + len;
    d->bitbuf = 0;
    d->bitcnt = 0;
    d->overrun = false;
    d->out = out;
    int status = wrappers[wrapper].header(d);
    if (status == ZLIB_STATUS_OK) {
        status = inflate_blocks(d);
    }
    if (status == ZLIB_STATUS_OK) {
        status = wrappers[wrapper].trailer(d);
    }
    m_del_obj(decoder_t, d);
    return status;
}
