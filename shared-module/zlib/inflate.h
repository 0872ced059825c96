// DEFLATE decoding (RFC 1951) with the zlib (RFC 1950) and gzip (RFC 1952)
// wrappers, as zlib.decompress needs it. Two decoders offer the same call:
// the installed zlib library where the build links it (TW_LIBRARY_ZLIB, the
// simulated board), and our own portable one everywhere else (the board).
#pragma once

#include "py/misc.h"

// The decompressed bytes: a heap block (never scanned) that grows as the
// decoder fills it.
struct zlib_output_t {
    byte *buf;
    size_t len; // bytes produced
    size_t alloc;
};

// Room for at least one more byte: an eighth more, and at least
// ZLIB_OUTPUT_STEP bytes. Growing in proportion keeps the number of
// reallocations (and of decoder calls) logarithmic in the output's size,
// while the buffer overshoots by at most an eighth until it is trimmed at
// the end. Raises MemoryError when the heap has no room.
constexpr size_t ZLIB_OUTPUT_STEP = 256;
void zlib_output_grow(zlib_output_t *out);

enum zlib_wrapper_t : uint8_t {
    ZLIB_WRAPPER_RAW,  // bare DEFLATE blocks
    ZLIB_WRAPPER_ZLIB, // header, blocks, Adler-32
    ZLIB_WRAPPER_GZIP, // header, blocks, CRC-32 and length
};

// The decoders' results: 0 when the stream ended with every check passed.
enum : int {
    ZLIB_STATUS_OK = 0,
    ZLIB_STATUS_DATA_ERROR = -3, // a bad header, block or checksum
    ZLIB_STATUS_TRUNCATED = -5,  // the input ended inside the stream
};

// Each decodes the stream at the start of in (bytes after its end are
// ignored), appending to out.
int zlib_library_inflate(const byte *in, size_t len, zlib_wrapper_t wrapper, zlib_output_t *out);
int portable_inflate(const byte *in, size_t len, zlib_wrapper_t wrapper, zlib_output_t *out);
