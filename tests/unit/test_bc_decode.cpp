// The interpreter's prelude and operand decoders against the emitter's
// encoders: every field the compiler writes must read back unchanged, across
// the byte boundaries of the variable-length forms.
#include <gtest/gtest.h>

#include <vector>

#include "py/bc.h"
#include "py/emitbc.h"
#include "tests/unit/errors_test_env.h" // the port stand-ins the interpreter links against

namespace {

// Collects what an encoder emits, one byte at a time, in a growing vector. A test then decodes
// straight from that vector and compares the end of its data with where the decoder stopped.
struct Bytes {
    std::vector<uint8_t> data;
    // The returned writer holds a pointer to this object, so the object must outlive it and stay
    // in place. Each call gives a fresh writer that appends to the same data.
    auto put() {
        return [this](uint8_t b) { data.push_back(b); };
    }
};

TEST(BcDecode, UnsignedIntegersRoundTrip) {
    // A byte carries seven bits of the value, so the pairs 127/128, 16383/16384 and
    // 0x1FFFFF/0x200000 sit on either side of a length change. The last value needs five bytes.
    const size_t values[] = {0, 1, 127, 128, 200, 16383, 16384, 0x1FFFFF, 0x200000, 0xFFFFFFFF};
    for (size_t v : values) {
        Bytes b;
        qv_bc_encode_uint(b.put(), v);
        const uint8_t *p = b.data.data();
        // This decoder leaves p where it is, so the next one, which advances p, can read the same
        // bytes again.
        EXPECT_EQ(qv_decode_uint_value(p), v);
        EXPECT_EQ(qv_decode_uint(&p), v);
        EXPECT_EQ(p, b.data.data() + b.data.size()) << v;
        EXPECT_EQ(qv_decode_uint_skip(b.data.data()), b.data.data() + b.data.size()) << v;

        uint8_t buf[8];
        size_t n = qv_encode_uint(buf, v);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), b.data) << v;
    }
    uint8_t buf[8];
    // The high group comes first and has its top bit set to say that more follows: 200 is 1 * 128
    // + 72, hence 0x81 and then 0x48.
    ASSERT_EQ(qv_encode_uint(buf, 200), 2u);
    EXPECT_EQ(buf[0], 0x81);
    EXPECT_EQ(buf[1], 0x48);
}

TEST(BcDecode, SignaturesRoundTrip) {
    struct Case {
        size_t n_state, n_exc, flags, pos, kwonly, defaults;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0},     {4, 0, 0, 2, 0, 0},      {16, 1, 0, 3, 0, 0},    {17, 2, 0x01, 4, 0, 1},
        {9, 0, 0x1F, 1, 1, 1},  {300, 5, 0x0E, 200, 0, 0}, {64, 3, 0x08, 5, 7, 2}, {2, 0, 0x10, 0, 0, 0},
        {1024, 40, 0x06, 255, 255, 255},
    };
    for (const Case &c : cases) {
        Bytes b;
        qv_bc_encode_signature(b.put(), c.n_state, c.n_exc, c.flags, c.pos, c.kwonly, c.defaults);
        const uint8_t *p = b.data.data();
        qv_bytecode_signature_t sig;
        qv_bytecode_decode_signature(&p, &sig);
        // The size header follows the signature directly in function data, so stopping a byte
        // early or late would spoil everything read after it.
        EXPECT_EQ(p, b.data.data() + b.data.size());
        EXPECT_EQ(sig.n_state, c.n_state);
        EXPECT_EQ(sig.n_exc_stack, c.n_exc);
        EXPECT_EQ(sig.scope_flags, c.flags);
        EXPECT_EQ(sig.n_pos_args, c.pos);
        EXPECT_EQ(sig.n_kwonly_args, c.kwonly);
        EXPECT_EQ(sig.n_def_pos_args, c.defaults);
    }
}

TEST(BcDecode, SizeHeadersRoundTrip) {
    const size_t infos[] = {0, 1, 63, 64, 4095, 4096, 100000};
    const size_t cells[] = {0, 1, 2, 3, 255};
    for (size_t info : infos) {
        // Both numbers come out of one header, so each info size is tried with each cell count to
        // show bits of one leaking into the other.
        for (size_t cell : cells) {
            Bytes b;
            qv_bc_encode_size(b.put(), info, cell);
            const uint8_t *p = b.data.data();
            size_t n_info, n_cell;
            qv_bytecode_decode_size(&p, &n_info, &n_cell);
            EXPECT_EQ(p, b.data.data() + b.data.size());
            EXPECT_EQ(n_info, info);
            EXPECT_EQ(n_cell, cell);
        }
    }
}

// A line table written as the emitter writes it, for instructions at the
// given (offset, line) points, must give each instruction its line.
TEST(BcDecode, LineNumbersFollowTheTable) {
    struct Point {
        size_t offset, line;
    };
    const std::vector<std::vector<Point>> programs = {
        {{0, 1}},
        {{0, 3}, {5, 4}, {40, 10}, {41, 2000}, {100, 2001}},
        {{0, 1}, {2, 1}, {70, 1}, {71, 9000}},
        {{10, 7}, {11, 8}, {200, 8}, {201, 9}},
    };
    for (const auto &points : programs) {
        Bytes table;
        size_t last_offset = 0;
        size_t last_line = 1;
        for (const Point &pt : points) {
            // A point that stays on the same line writes nothing and leaves last_offset alone, so
            // the next entry covers the whole distance. In the last program the point at 200 is
            // skipped, and the entry for 201 spans 190 bytes from offset 11.
            if (pt.line > last_line) {
                qv_bc_encode_line_steps(table.put(), pt.offset - last_offset, pt.line - last_line);
                last_offset = pt.offset;
                last_line = pt.line;
            }
        }
        // Taken only once the table is complete, because appending can move the vector's storage.
        const uint8_t *begin = table.data.data();
        const uint8_t *end = begin + table.data.size();
        size_t expected_line = 1;
        size_t next = 0;
        // Going 20 bytes past the last point checks that the final line holds after the table runs
        // out.
        size_t last_point_offset = points.back().offset + 20;
        for (size_t offset = 0; offset <= last_point_offset; ++offset) {
            while (next < points.size() && points[next].offset <= offset) {
                if (points[next].line > expected_line) {
                    expected_line = points[next].line;
                }
                ++next;
            }
            EXPECT_EQ(qv_bytecode_get_source_line(begin, end, offset), expected_line) << "offset " << offset;
        }
    }
}

// The prelude decoder finds every part of the function data.
TEST(BcDecode, PreludeParts) {
    Bytes b;
    qv_bc_encode_signature(b.put(), 6, 1, 0x04, 2, 1, 1);
    // Code info: name, three parameter names (positional, keyword-only, *args
    // is not named here), then a line table of two bytes.
    std::vector<uint8_t> info = {0x05, 0x06, 0x81, 0x00, 0x07, 0x22, 0x41};
    const uint8_t cells[] = {0, 2};
    qv_bc_encode_size(b.put(), info.size(), 2);
    // Kept as an index, not a pointer, since the inserts below may reallocate the data.
    size_t info_start = b.data.size();
    b.data.insert(b.data.end(), info.begin(), info.end());
    b.data.insert(b.data.end(), cells, cells + 2);
    b.data.push_back(0x51); // LOAD_CONST_NONE
    b.data.push_back(0x63); // RETURN_VALUE

    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(b.data.data(), &prelude);
    EXPECT_EQ(prelude.sig.n_state, 6u);
    EXPECT_EQ(prelude.qstr_names, b.data.data() + info_start);
    // The function name and three parameter names are four numbers but five bytes, because 0x81
    // 0x00 is a single number. Counting bytes instead of numbers would end at offset 4.
    EXPECT_EQ(prelude.line_info, b.data.data() + info_start + 5);
    EXPECT_EQ(prelude.line_info_end, b.data.data() + info_start + info.size());
    EXPECT_EQ(prelude.n_cells, 2u);
    EXPECT_EQ(prelude.cells[1], 2);
    EXPECT_EQ(prelude.bytecode[0], 0x51);
    EXPECT_EQ(qv_bytecode_get_source_line(prelude.line_info, prelude.line_info_end, 0), 1u);
    EXPECT_EQ(qv_bytecode_get_source_line(prelude.line_info, prelude.line_info_end, 2), 2u);
    EXPECT_EQ(qv_bytecode_get_source_line(prelude.line_info, prelude.line_info_end, 3), 4u);
}

} // namespace
