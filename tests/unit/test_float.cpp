// Floats, complex numbers and the math module. CPython is the oracle where
// single precision can be compared with it: values are rounded to single
// precision (and to what a float object keeps) on the Python side. Where the
// system fixes its own text (repr of single-precision values, at most 9
// computed digits) the expectations are checked in.
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "py/formatfloat.h"
#include "py/parsenum.h"
#include "tests/unit/errors_test_env.h"
#include "tests/unit/python_oracle.h"

namespace {

// Tests reading, printing and computing with single-precision floats and complex numbers, along
// with the math module. Some tests compare results with tables of checked-in texts. Others run
// PY_COMMON plus one script through run_python_oracle, split its output into lines and fields, and
// repeat each case here. Binary values travel between the two sides as decimal bit patterns, so
// signed zeros and subnormals survive the trip. Each script seeds its random generator with a
// constant, so a failing case comes back on the next run. The oracle tests count mismatches, print
// the first ten and then require the count to be zero.
class FloatTest : public ErrorsHeapTest {
protected:
    void SetUp() override {
        // The base fixture has to be ready before the first object is created below.
        ErrorsHeapTest::SetUp();
        // Links the complex type itself rather than the shared stand-in.
        qv_float_t re, im;
        // Nothing is checked here and re and im are not read; the calls matter for the references
        // they make to the complex code.
        qv_obj_complex_get(qv_obj_new_complex(1, 2), &re, &im);
    }
};

// Copies the representation instead of converting the value, so 1.0f gives 0x3F800000. Comparing
// these words tells 0.0 from -0.0, which == on floats would treat as equal. The fixed size of 4
// requires qv_float_t to be a 32-bit type.
uint32_t bits_of(qv_float_t f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
// Inverse of bits_of, used to rebuild the exact operands that a script names by their bits. Small
// arguments give subnormals: float_of(1) is 2 to the power -149, about 1.4e-45.
qv_float_t float_of(uint32_t u) {
    qv_float_t f;
    memcpy(&f, &u, 4);
    return f;
}

// Keeps empty fields, so callers can rely on positions: "a  b" with two spaces gives three parts,
// the middle one empty, and an empty line still gives one empty part, which makes f[0] valid.
std::vector<std::string> split(const std::string &line, char sep = ' ') {
    std::vector<std::string> parts;
    size_t pos = 0;
    // The comparison includes pos equal to the size, so that a separator at the very end yields a
    // last empty part. After the final part pos becomes size + 1, which ends the loop.
    while (pos <= line.size()) {
        size_t end = line.find(sep, pos);
        if (end == std::string::npos) {
            end = line.size();
        }
        parts.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// Expects the last line to end in a newline too, as the scripts here write it. "a\nb\n" gives "a"
// and "b" with no empty entry after them, so the tests need no check for a blank last line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// Formats into a buffer roomy enough for the longest text in the tables, the 34 characters of 1e30
// with two decimals. A sign of 0 adds nothing to non-negative values, while '+' or ' ' puts that
// character in front of them. The length returned must agree with the position of the terminator.
std::string format(qv_float_t f, char fmt, int prec, char sign = 0) {
    char buf[64];
    int len = qv_format_float(f, buf, sizeof(buf), fmt, prec, sign);
    EXPECT_EQ((size_t)len, strlen(buf));
    return std::string(buf, (size_t)len);
}

// The Python helpers every oracle here shares: values kept as a float object
// keeps them, and correct rounding of exact values to single precision.
const char *const PY_COMMON = R"PY(
import math, random, struct, sys
from decimal import Decimal, localcontext, ROUND_FLOOR, ROUND_CEILING
from fractions import Fraction

def as_object(bits):
    # A float object keeps the nearest value whose two lowest mantissa bits
    # are zero (ties to even; a carry runs on into the exponent).
    u = bits & ~3
    if (bits & 3) > 2 or ((bits & 3) == 2 and u & 4):
        u += 4
    return u

def value(bits):
    return struct.unpack('<f', struct.pack('<I', bits))[0]

def bits_of(f):
    return struct.unpack('<I', struct.pack('<f', f))[0]

def f32(q):
    # The exact value q (int, Fraction or float) correctly rounded to single
    # precision, as bits.
    if isinstance(q, float):
        if q != q:
            return 0x7fc00000
        if q in (float('inf'), float('-inf')):
            return bits_of(q)
        sign = math.copysign(1.0, q) < 0
    else:
        sign = q < 0
    q = abs(Fraction(q))
    if q == 0:
        return 0x80000000 if sign else 0
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while Fraction(2) ** e > q: e -= 1
    while Fraction(2) ** (e + 1) <= q: e += 1
    p = 24 if e >= -126 else 24 - (-126 - e)
    scaled = q * Fraction(2) ** (p - 1 - e)
    n, r = divmod(scaled.numerator, scaled.denominator)
    if 2 * r > scaled.denominator or (2 * r == scaled.denominator and n & 1):
        n += 1
    f = Fraction(n) / Fraction(2) ** (p - 1 - e)
    result = float('inf') if f >= 2 ** 128 else float(f)
    return bits_of(-result if sign else result)

def random_object_bits(rng):
    while True:
        b = as_object(rng.getrandbits(32))
        if (b >> 23) & 0xFF != 0xFF:
            return b
)PY";

// ---- the reader ------------------------------------------------------------------------------

const char *const READER_ORACLE = R"PY(
rng = random.Random(5)
out = []
def emit(text, strict=None):
    text = text.lstrip('-')
    if strict is None:
        # The reader keeps the digits without leading and trailing zeros as
        # its mantissa; one rounding only when that fits a float exactly and
        # the power of ten is one that floats hold exactly.
        sign, digits, exponent = Decimal(text.replace('_', '')).normalize().as_tuple()
        mantissa = int(''.join(map(str, digits)))
        strict = mantissa < 2 ** 24 and -10 <= exponent <= 10
    out.append('%s %d %d' % (text, f32(Fraction(text.replace('_', ''))), strict))
for _ in range(3000):
    digits = str(rng.randrange(1, 10 ** rng.randint(1, 8)))
    point = rng.randint(0, len(digits))
    text = digits[:point] + '.' + digits[point:] if point < len(digits) else digits
    emit(text + 'e%d' % rng.randint(-12, 12))
for _ in range(3000):
    emit(repr(value(random_object_bits(rng))))
for _ in range(1000):
    emit('%.*e' % (rng.randint(0, 12), value(random_object_bits(rng))))
for k in range(-46, 39):
    emit('1e%d' % k, 1)  # 2**k times a correctly rounded 5**k: one rounding
for text in ('0', '0.0', '000123.4500', '1_000.5', '.5', '5.', '1e0', '1E+2', '1e-0', '123456789012',
             '0.000000000000000000000000000000000000000000001', '3.4028235e38', '3.4028236e38', '1e39',
             '1.17549435e-38', '1.4e-45', '7e-46', '1e-50', '9' * 40, '0.' + '0' * 50 + '1e60'):
    emit(text)
# Exponents far beyond the range (too far for exact arithmetic here).
out.append('1e-1000000000 0 1')
out.append('-0e99999999999 0 0'.replace('-', ''))
out.append('1e1000000000 %d 1' % bits_of(float('inf')))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Each line holds a number text, the bits of its correctly rounded value and a flag. Flag 1
// demands those exact bits and flag 0 allows a difference of two, for texts whose conversion needs
// more than one rounding.
TEST_F(FloatTest, ReaderMatchesCorrectRounding) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(std::string(PY_COMMON) + READER_ORACLE, "", &output)) << output;
    int failures = 0;
    size_t checked = 0;
    for (const std::string &line : lines_of(output)) {
        std::vector<std::string> f = split(line);
        // The texts carry no sign, so -1 can never be a right answer; a reader that returned
        // without storing a value would be noticed.
        qv_float_t got = -1;
        const char *end = qv_parse_float_internal(f[0].data(), f[0].size(), &got);
        uint32_t want = (uint32_t)std::stoul(f[1]);
        // For non-negative floats neighbouring values have neighbouring bit patterns, even across
        // a power of two: 0x3F7FFFFF is followed by 0x3F800000, which is 1.0. The difference of
        // the patterns is therefore the error in units in the last place. Widening to 64 bits
        // first lets it go negative instead of wrapping.
        int64_t diff = (int64_t)bits_of(got) - (int64_t)want;
        // Exactly one rounding is exact; otherwise (two roundings, through
        // powers of five that floats do not hold exactly) within two units
        // in the last place.
        bool ok = end == f[0].data() + f[0].size() && (f[2] == "1" ? diff == 0 : diff >= -2 && diff <= 2);
        ++checked;
        // The increment sits behind the test of ok, so failures counts each mismatch while
        // messages stop after ten.
        if (!ok && failures++ < 10) {
            ADD_FAILURE() << f[0] << ": got bits " << bits_of(got) << ", correctly rounded " << want;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << checked;
}

// The reader consumes the longest valid number and leaves the rest to its caller: "1e5j" stops
// before the j, and "1.2.3" before the second point. An exponent mark without digits spoils the
// whole number, so "1e" is rejected instead of being read as 1. Signs are not accepted either,
// which is why other tests strip a leading minus before calling it.
TEST_F(FloatTest, ReaderStopsAtTheEndOfTheNumber) {
    struct case_t {
        const char *text;
        int used; // -1: not a number
    };
    const case_t cases[] = {
        {"1.5x", 3}, {"1e5j", 3}, {"1.2.3", 3}, {"e5", -1}, {"1e", -1}, {"1e+", -1}, {".", -1},
        {"", -1},    {"_", -1},   {"1_0.5", 5}, {"1e1_0", 5}, {"-1", -1}, {"12 ", 2},
    };
    for (const case_t &c : cases) {
        qv_float_t v;
        const char *end = qv_parse_float_internal(c.text, strlen(c.text), &v);
        // Folds both outcomes into one integer: a null result becomes -1, anything else the number
        // of characters consumed.
        EXPECT_EQ(end == nullptr ? -1 : (int)(end - c.text), c.used) << c.text;
    }
    qv_float_t v;
    // The count of 5 shows just that the underscore was passed over; the value shows that it did
    // not disturb the digits. 10.5 is exact in binary, so a direct comparison is sound.
    qv_parse_float_internal("1_0.5", 5, &v);
    EXPECT_EQ(v, 10.5f);
}

// The object-making readers: signs, specials, imaginary numbers, white space
// and errors. Printed results are ours (single precision), so checked in.
TEST_F(FloatTest, DecimalAndComplexReaders) {
    struct case_t {
        const char *text;
        // The two flags act separately. allow_imag admits a j suffix, so "2j" works but "1+2j"
        // still fails; force_complex also admits a sum and makes the result complex even for a
        // plain "7", which prints as (7+0j).
        bool allow_imag, force_complex;
        const char *want;
    };
    // A sum must have its real part first and end in j, hence the errors for "2j+1", "1+2" and
    // "1+2j+3j". A j without digits counts as 1, so "1+j" reads as (1+1j).
    const case_t cases[] = {
        {"1.5", false, false, "1.5"},
        {"  -2.5e3\t", false, false, "-2500.0"},
        {"+.5", false, false, "0.5"},
        {"inf", false, false, "inf"},
        {"-Infinity", false, false, "-inf"},
        {"nAn", false, false, "nan"},
        {"-0", false, false, "-0.0"},
        {"1_0.5", false, false, "10.5"},
        {"1e", false, false, "ValueError: invalid syntax for number"},
        {"1.2.3", false, false, "ValueError: invalid syntax for number"},
        {"e5", false, false, "ValueError: invalid syntax for number"},
        {"infinit", false, false, "ValueError: invalid syntax for number"},
        {"1j", false, false, "ValueError: invalid syntax for number"},
        {"", false, false, "ValueError: invalid syntax for number"},
        {"2j", true, false, "2j"},
        {"1.5J", true, false, "1.5j"},
        {"j", true, false, "1j"},
        {"1+2j", true, false, "ValueError: invalid syntax for number"},
        {"1+2j", true, true, "(1+2j)"},
        {" 3-4.5j ", true, true, "(3-4.5j)"},
        {"-j", true, true, "-1j"},
        {"1+j", true, true, "(1+1j)"},
        {"7", true, true, "(7+0j)"},
        {"infj", true, true, "infj"},
        {"1+nanj", true, true, "(1+nanj)"},
        {"1+2", true, true, "ValueError: invalid syntax for number"},
        {"2j+1", true, true, "ValueError: invalid syntax for number"},
        {"1+2j+3j", true, true, "ValueError: invalid syntax for number"},
    };
    for (const case_t &c : cases) {
        // Stays null when the reader raises, because the assignment inside the lambda is then
        // never reached. That decides below whether got keeps the error text or is replaced by the
        // printed value.
        qv_obj_t result = QV_OBJ_NULL;
        std::string got = raised_by([&] {
            result = qv_parse_num_decimal(c.text, strlen(c.text), c.allow_imag, c.force_complex, nullptr);
        });
        if (result != QV_OBJ_NULL) {
            got = print_to_string(result, PRINT_REPR);
        }
        EXPECT_EQ(got, c.want) << "'" << c.text << "'";
    }
    // In source text a bad number is a SyntaxError.
    const char *src = "x = 1e\n";
    // The text "1e" raised ValueError in the table, where the last argument was null; passing a
    // lexer selects the other exception type. The source is a string literal, so the reader is
    // told that it does not own the memory, and the test frees the lexer itself at the end.
    qv_lexer_t *lex = qv_lexer_new_from_str_len(qstr_from_str("<f>"), src, strlen(src), QV_READER_MEM_NOT_OWNED);
    qv_obj_t exc = catch_exception([&] { qv_parse_num_decimal("1e", 2, true, false, lex); });
    // An ASSERT, because the next line asks for the type of the exception and needs one to exist.
    ASSERT_NE(exc, QV_OBJ_NULL);
    EXPECT_EQ(qv_obj_get_type(exc), &qv_type_SyntaxError);
    qv_lexer_free(lex);
}

// qv_decimal_exp saturates instead of wrapping the exponent field.
TEST_F(FloatTest, ScalingSaturates) {
    // The decimal exponent comes first and the value to scale second. Single precision spans
    // roughly 1.4e-45 to 3.4e38, so the exponents here lie far enough outside to force zero or
    // infinity.
    EXPECT_EQ(qv_decimal_exp(-128, 1.0f), 0.0f);
    EXPECT_EQ(qv_decimal_exp(300, 1.0f), INFINITY);
    EXPECT_EQ(qv_decimal_exp(-200, 1.0f), 0.0f);
    // The equality above would also accept -0.0, so the sign of the underflowed result is checked
    // on its own.
    EXPECT_FALSE(signbit(qv_decimal_exp(-200, 1.0f)));
    EXPECT_EQ(qv_decimal_exp(500, 0.0f), 0.0f); // not 0 * inf
    EXPECT_EQ(qv_decimal_exp(-107374180, 123.0f), 0.0f);
    EXPECT_EQ(qv_decimal_exp(107374180, -123.0f), -INFINITY);
    // 1e-45 lies between zero and the smallest subnormal, about 1.4e-45. It is above the halfway
    // point of about 0.7e-45, so it must round up and not vanish.
    EXPECT_EQ(qv_decimal_exp(-45, 1.0f), float_of(1)); // the smallest subnormal
}

// ---- the formatter ---------------------------------------------------------------------------

// Texts the formatting rules fix, for values as float objects hold them.
TEST_F(FloatTest, FormatterFixedTexts) {
    struct case_t {
        qv_float_t value;
        char fmt;
        // Precision 99 does not pad a "g" text: 0.1f gives "0.1" and a third gives seven digits. A
        // negative precision means the default of six, so 1234567.0f becomes 1.23457e+06, and 0
        // counts as one digit for "g", so 100.0f becomes 1e+02.
        int prec;
        char sign;
        const char *want;
    };
    // Several rows pin down rounding. Exact ties go to the even digit: 2.5 gives 2, 3.5 gives 4
    // and 0.125 gives 0.12. A carry may lengthen the integer part or raise the exponent: 9.96
    // becomes 10.0 with one decimal and 1e+01 in the "e" layout. An upper-case format letter also
    // turns INF, NAN and the exponent mark to upper case.
    const case_t cases[] = {
        {0.1f, 'g', 99, 0, "0.1"},
        {1.0f, 'g', 99, 0, "1"},
        {1e16f, 'g', 99, 0, "1e+16"},
        {1e15f, 'g', 99, 0, "1000000000000000"},
        {1e-5f, 'g', 99, 0, "1e-05"},
        {0.0001f, 'g', 99, 0, "0.0001"},
        {-0.0f, 'g', 99, 0, "-0"},
        {INFINITY, 'g', 99, 0, "inf"},
        {-INFINITY, 'G', 99, 0, "-INF"},
        {NAN, 'g', 99, 0, "nan"},
        {NAN, 'F', 6, '+', "+NAN"},
        {1.0f / 3.0f, 'g', 99, 0, "0.3333334"},
        {2.0f / 3.0f, 'g', 99, 0, "0.6666668"}, // the object keeps 0.6666668 (rounded up)
        {123456789.0f, 'g', 99, 0, "123456800"},
        {3.4028235e38f, 'g', 99, 0, "inf"}, // nearer 2**128 than the largest value a word holds
        {float_of(5), 'g', 99, 0, "5.60519e-45"}, // rounded to float_of(4), the smallest subnormal a word holds
        {12345.678f, 'e', 3, 0, "1.235e+04"},
        {1.0f / 3.0f, 'f', 12, 0, "0.333333400000"},
        {0.1f, 'f', 9, 0, "0.100000000"},
        {2.0f, 'f', 0, 0, "2"},
        {1.0f, 'e', 0, 0, "1e+00"},
        {0.001f, 'f', 1, 0, "0.0"},
        {0.06f, 'f', 1, 0, "0.1"},
        {9.96f, 'f', 1, 0, "10.0"},
        {9.96f, 'e', 0, 0, "1e+01"},
        {2.5f, 'f', 0, 0, "2"},
        {3.5f, 'f', 0, 0, "4"},
        {0.125f, 'f', 2, 0, "0.12"},
        {0.0f, 'e', 6, 0, "0.000000e+00"},
        {0.0f, 'f', -1, ' ', " 0.000000"},
        {1234567.0f, 'g', -1, 0, "1.23457e+06"},
        {123456.0f, 'g', 6, '+', "+123456"},
        {100.0f, 'g', 0, 0, "1e+02"},
        {0.00001234f, 'G', 3, 0, "1.23E-05"},
        {1e30f, 'f', 2, 0, "1000000000000000000000000000000.00"},
        {1.5f, 'f', 30, 0, "1.500000000000000000000000000000"},
    };
    for (const case_t &c : cases) {
        // Passing through an object first applies its coarser rounding. One third has the bits
        // 0x3EAAAAAB; the two lowest are both set, so the object holds 0x3EAAAAAC, about
        // 0.33333337, and the text is 0.3333334.
        qv_float_t v = qv_obj_float_get(qv_obj_new_float(c.value));
        EXPECT_EQ(format(v, c.fmt, c.prec, c.sign), c.want) << c.value << " %" << c.fmt << " " << c.prec;
    }
}

// The text always fits the buffer: the precision shrinks, and "f" turns into
// the general layout when the integer part alone is too long.
TEST_F(FloatTest, FormatterKeepsToTheBuffer) {
    // Room for 18 characters and the terminator. In the "f" layout 1e30 needs 31 digits before the
    // point, so the loops do reach the case where the plain layout cannot fit.
    char buf[19];
    for (char fmt : {'e', 'f', 'g'}) {
        for (int prec : {0, 6, 12, 40, 99}) {
            for (qv_float_t v : {1e30f, -3.4e38f, 1.5f, -1e-40f, 0.0f, 123456.789f}) {
                // Filling with 'X' makes a missing terminator visible; leftovers from the previous
                // round might contain a zero byte in the right place.
                memset(buf, 'X', sizeof(buf));
                int len = qv_format_float(v, buf, sizeof(buf), fmt, prec, '+');
                EXPECT_LT((size_t)len, sizeof(buf));
                EXPECT_EQ(buf[len], '\0');
                qv_float_t back;
                // The format call asks for a sign, but the reader accepts none, so it is skipped
                // before reading back.
                const char *text = buf[0] == '+' || buf[0] == '-' ? buf + 1 : buf;
                // A text cut off in the middle of an exponent, such as "1e+", would be refused
                // here. This shows that the formatter shortens the number itself and not merely
                // the string.
                ASSERT_NE(qv_parse_float_internal(text, strlen(text), &back), nullptr) << buf;
            }
        }
    }
    // The same value in both sizes: the 64-byte buffer of format has room for the full integer
    // part, while the 19 bytes used next force the general layout.
    EXPECT_EQ(format(1e30f, 'f', 2), "1000000000000000000000000000000.00");
    int len = qv_format_float(1e30f, buf, sizeof(buf), 'f', 6, 0);
    EXPECT_EQ(std::string(buf, (size_t)len), "1e+30");
}

// repr: the text reads back to the same float object; when CPython's
// shortest text for the value (in single precision) has at most 6 digits,
// ours is that text (or has 7 digits); it never has more than 9 digits.
const char *const REPR_ORACLE = R"PY(
rng = random.Random(11)
out = []
cases = [random_object_bits(rng) for _ in range(4000)]
cases += [as_object(bits_of(float(x))) for x in (0.5, 2.0, 1e10, 1e-10, 123.0, 1e38, 3e-39, 65504.0, 0.2, 0.3)]
for b in cases:
    v = value(b)
    shortest = None
    for p in range(1, 10):
        t = '%.*g' % (p, v)
        if bits_of(float(t)) == b:
            shortest = t
            break
    out.append('%d %s' % (b, repr(float(shortest)) if shortest and p <= 6 else '-'))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Digits from the first non-zero one to the last non-zero one.
size_t significant_digits(const std::string &text) {
    std::string digits;
    // Leaves out the exponent, whose digits do not count. Without an 'e', find returns npos and
    // substr then takes the whole text.
    for (char c : text.substr(0, text.find('e'))) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    size_t first = digits.find_first_not_of('0'), last = digits.find_last_not_of('0');
    // "0.0012300" collects the digits 00012300; the first non-zero one is at index 3 and the last
    // at 5, so the result is 3. Texts without a non-zero digit, such as "0.0" or "inf", give 0.
    return first == std::string::npos ? 0 : last - first + 1;
}

TEST_F(FloatTest, ReprIsShortAndReadsBack) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(std::string(PY_COMMON) + REPR_ORACLE, "", &output)) << output;
    int failures = 0;
    for (const std::string &line : lines_of(output)) {
        // The fields are the bits of the value and CPython's shortest text, or "-" when that text
        // needs more than six digits and just the general limits apply.
        std::vector<std::string> f = split(line);
        qv_obj_t o = qv_obj_new_float(float_of((uint32_t)std::stoul(f[0])));
        std::string text = print_to_string(o, PRINT_REPR);
        const char *digits = text[0] == '-' ? text.c_str() + 1 : text.c_str();
        qv_float_t back;
        // Reading back is judged on objects, not on the floats: the parsed value, with its sign
        // restored, is made into an object again and must give the same word. A small reading
        // error that the object's rounding absorbs is therefore harmless.
        bool ok = qv_parse_float_internal(digits, strlen(digits), &back) != nullptr &&
                  qv_obj_new_float(text[0] == '-' ? -back : back) == o && significant_digits(text) <= 9;
        // Our reader is not always correctly rounded, so the 6-digit text may
        // fail to read back; then 7 digits do.
        if (f[1] != "-") {
            ok = ok && (text == f[1] || significant_digits(text) <= 7);
        }
        if (!ok && failures++ < 10) {
            ADD_FAILURE() << "bits " << f[0] << ": repr " << text << ", CPython's shortest " << f[1];
        }
    }
    EXPECT_EQ(failures, 0);
}

// %e, %f and %g with at most 6 significant digits are correctly rounded, as
// CPython formats the exact value; where the value lies within two units in
// the last place of the float from the rounding boundary, single precision
// cannot tell the side, and either neighbour is accepted. A text that reads
// back to the same float object (which keeps all but two bits) also ends the
// search, so it is accepted too.
const char *const EXPLICIT_ORACLE = R"PY(
rng = random.Random(17)
out = []
def neighbours(v, kind, prec):
    d = Decimal(v)
    texts = []
    for rounding in (ROUND_FLOOR, ROUND_CEILING):
        with localcontext() as ctx:
            ctx.rounding = rounding
            if kind == 'f':
                q = d.quantize(Decimal(1).scaleb(-prec), rounding=rounding)
            else:
                digits = prec + 1 if kind == 'e' else max(prec, 1)
                ctx.prec = digits
                q = +d
            texts.append(('%.*' + kind) % (prec, q) if kind != 'f' else format(q, '.%df' % prec))
    return texts
for _ in range(6000):
    b = random_object_bits(rng)
    v = value(b)
    kind = rng.choice('efg')
    if kind == 'f':
        if v == 0:
            continue
        e = math.floor(math.log10(abs(v)))
        if e > 6:
            continue
        prec = rng.randint(max(0, -e - 1), max(0, 5 - e))
        digits = prec + e + 1
    else:
        prec = rng.randint(0, 5)
        digits = prec + 1 if kind == 'e' else max(prec, 1)
    want = ('%.*' + kind) % (prec, v)
    # Near a boundary: the exact value is within two float ulps of the
    # midpoint between the neighbouring texts.
    lo, hi = neighbours(v, kind, prec)
    loose = 0
    if lo != hi:
        mid = (Fraction(Decimal(lo.replace('E', 'e'))) + Fraction(Decimal(hi.replace('E', 'e')))) / 2
        ulp = Fraction(2) ** (max(math.frexp(v)[1] - 1, -126) - 23)
        if abs(Fraction(v) - mid) <= 2 * ulp:
            loose = 1
    out.append('%d %s %d %s %d %s %s' % (b, kind, prec, want, loose, lo, hi))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

TEST_F(FloatTest, ExplicitFormatsAreCorrectlyRounded) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(std::string(PY_COMMON) + EXPLICIT_ORACLE, "", &output)) << output;
    int failures = 0, loose_used = 0;
    size_t checked = 0;
    for (const std::string &line : lines_of(output)) {
        // The fields are bits, format letter, precision, CPython's text, the near-a-boundary flag,
        // and the texts rounded down and up.
        std::vector<std::string> f = split(line);
        std::string got = format(float_of((uint32_t)std::stoul(f[0])), f[1][0], std::stoi(f[2]));
        bool ok = got == f[3];
        // The neighbouring texts count just when the script flagged the case as too close to call;
        // elsewhere they get no credit at this step.
        if (!ok && f[4] == "1" && (got == f[5] || got == f[6])) {
            ok = true;
            ++loose_used;
        }
        if (!ok) {
            // Second chance for a text that matched none of the accepted ones: it passes if it
            // reads back to the same object. The sign is removed for the reader and put back
            // afterwards.
            const char *digits = got[0] == '-' ? got.c_str() + 1 : got.c_str();
            qv_float_t back;
            qv_parse_float_internal(digits, strlen(digits), &back);
            qv_obj_t value = qv_obj_new_float(float_of((uint32_t)std::stoul(f[0])));
            ok = qv_obj_new_float(got[0] == '-' ? -back : back) == value;
            // Adds one when the second chance succeeded, so both kinds of leniency share one
            // tally.
            loose_used += ok;
        }
        ++checked;
        if (!ok && failures++ < 10) {
            ADD_FAILURE() << line << "\n  got " << got;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << checked;
    // Caps the leniency at under one percent of the cases: 5000 lines would allow at most 49.
    // Without this limit, a formatter that often picked the wrong neighbour could still pass.
    EXPECT_LT(loose_used, (int)checked / 100);
}

// ---- float and complex objects ------------------------------------------------------------

// Arithmetic of single-precision operands against CPython: + - * / of two
// floats is correctly rounded in double and so again in single precision;
// floor division and modulo follow the same algorithm in both.
const char *const ARITH_ORACLE = R"PY(
rng = random.Random(23)
out = []
specials = [0.0, -0.0, 1.0, -1.0, 2.5, -7.5, 0.1, 3.0, 1e30, -1e-30, float('inf'), float('-inf'), float('nan'),
            1e-40, 16777216.0, 7.0, -2.0]
vals = [as_object(bits_of(x)) for x in specials] + [random_object_bits(rng) for _ in range(30)]
for i, b in enumerate(vals):
    out.append('V %d %d' % (i, b))
def res(x):
    if isinstance(x, bool):
        return 'B%d' % x
    return 'F%d' % as_object(f32(x))
for i, a in enumerate(vals):
    for j, b in enumerate(vals):
        x, y = value(a), value(b)
        for name, fn in (('add', lambda: x + y), ('sub', lambda: x - y), ('mul', lambda: x * y),
                         ('truediv', lambda: x / y), ('floordiv', lambda: x // y), ('mod', lambda: x % y),
                         ('lt', lambda: x < y), ('le', lambda: x <= y), ('eq', lambda: x == y),
                         ('gt', lambda: x > y), ('ge', lambda: x >= y)):
            try:
                r = res(fn())
            except ZeroDivisionError:
                r = 'E:ZeroDivisionError'
            except OverflowError:
                continue
            out.append('B %s %d %d %s' % (name, i, j, r))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

TEST_F(FloatTest, ArithmeticMatchesCPython) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(std::string(PY_COMMON) + ARITH_ORACLE, "", &output)) << output;
    // Keys are the operation names the script writes. The lookup uses at(), so a name added to the
    // script but missing here throws instead of silently running some other operation.
    const std::map<std::string, qv_binary_op_t> ops = {
        {"add", QV_BINARY_OP_ADD},           {"sub", QV_BINARY_OP_SUBTRACT},     {"mul", QV_BINARY_OP_MULTIPLY},
        {"truediv", QV_BINARY_OP_TRUE_DIVIDE}, {"floordiv", QV_BINARY_OP_FLOOR_DIVIDE}, {"mod", QV_BINARY_OP_MODULO},
        {"lt", QV_BINARY_OP_LESS},           {"le", QV_BINARY_OP_LESS_EQUAL},    {"eq", QV_BINARY_OP_EQUAL},
        {"gt", QV_BINARY_OP_MORE},           {"ge", QV_BINARY_OP_MORE_EQUAL},
    };
    std::vector<qv_obj_t> vals;
    int failures = 0;
    size_t checked = 0;
    for (const std::string &line : lines_of(output)) {
        std::vector<std::string> f = split(line);
        // Operand lines come before the operation lines and in index order, so the position in
        // vals is the index the later lines use; the index field itself is not read.
        if (f[0] == "V") {
            vals.push_back(qv_obj_new_float(float_of((uint32_t)std::stoul(f[2]))));
            continue;
        }
        qv_obj_t a = vals[std::stoul(f[2])], b = vals[std::stoul(f[3])];
        qv_obj_t r = QV_OBJ_NULL;
        // r is assigned just when the operation returns, so exc has to be examined before r is
        // used.
        qv_obj_t exc = catch_exception([&] { r = qv_binary_op(ops.at(f[1]), a, b); });
        std::string got;
        if (exc != QV_OBJ_NULL) {
            // Results are turned into the script's own notation, E: with the exception's name, B
            // for a truth value and F with the bits of a float, so that one string comparison
            // covers value and type. Comparing bits also catches a wrong sign on zero.
            got = std::string("E:") + qstr_str(qv_obj_get_type(exc)->name);
        } else if (qv_obj_is_bool(r)) {
            got = r == qv_const_true ? "B1" : "B0";
        } else {
            // NaN is one word; compare its bits as CPython's quiet NaN.
            got = "F" + std::to_string(r == QV_OBJ_FLOAT_NAN ? 0x7fc00000u : bits_of(qv_obj_float_get(r)));
        }
        std::string want = f[4];
        // Any NaN pattern in the expected field is brought to the one that got uses, since a NaN's
        // sign and payload are not part of what is compared.
        if (want.rfind("F", 0) == 0 && isnan(float_of((uint32_t)std::stoul(want.substr(1))))) {
            want = "F" + std::to_string(0x7fc00000u);
        }
        ++checked;
        if (got != want && failures++ < 10) {
            ADD_FAILURE() << line << "\n  got " << got;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << checked;
}

qv_obj_t f_obj(qv_float_t f) {
    return qv_obj_new_float(f);
}

// The Part's own cases and the rules CPython shares in spirit but not in
// precision.
TEST_F(FloatTest, FloatRules) {
    auto repr = [](qv_obj_t o) { return print_to_string(o, PRINT_REPR); };
    // Floor division rounds towards minus infinity: -7.5 / 2 is -3.75, so the quotient is -4 and
    // the remainder -7.5 + 8 = 0.5. The remainder takes the divisor's sign, as the next two cases
    // show with a divisor of -2.
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_FLOOR_DIVIDE, f_obj(-7.5f), QV_OBJ_NEW_SMALL_INT(2))), "-4.0");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_MODULO, f_obj(-7.5f), QV_OBJ_NEW_SMALL_INT(2))), "0.5");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_MODULO, f_obj(7.5f), QV_OBJ_NEW_SMALL_INT(-2))), "-0.5");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_DIVMOD, f_obj(7.0f), f_obj(-2.0f))), "(-4.0, -1.0)");
    EXPECT_EQ(raised_by([] { qv_binary_op(QV_BINARY_OP_DIVMOD, f_obj(1.0f), f_obj(0.0f)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised_by([] { qv_binary_op(QV_BINARY_OP_POWER, f_obj(0.0f), QV_OBJ_NEW_SMALL_INT(-1)); }),
              "ZeroDivisionError: 0.0 cannot be raised to a negative power");
    // An infinite negative exponent on zero gives infinity, unlike the finite one above, which
    // raises.
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, f_obj(0.0f), f_obj(-INFINITY))), "inf");
    // A negative base with a fractional exponent leaves the real numbers and gives the principal
    // root: the cube root of -8 is 2 at an angle of 60 degrees, or 1 + 1.732j. With the whole
    // exponent 3 in the next case the result stays a float.
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, f_obj(-8.0f), f_obj(1.0f / 3.0f))), "(1+1.7320512j)");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, f_obj(-2.0f), f_obj(3.0f))), "-8.0");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, f_obj(-2.0f), f_obj(INFINITY))), "inf");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_ADD, QV_OBJ_NEW_SMALL_INT(1), f_obj(0.5f))), "1.5");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_TRUE_DIVIDE, QV_OBJ_NEW_SMALL_INT(1), QV_OBJ_NEW_SMALL_INT(3))),
              "0.3333334");
    EXPECT_TRUE(qv_obj_equal(f_obj(1.0f), QV_OBJ_NEW_SMALL_INT(1)));
    EXPECT_TRUE(qv_obj_equal(QV_OBJ_NEW_SMALL_INT(1), f_obj(1.0f)));
    EXPECT_TRUE(qv_obj_equal(qv_const_true, f_obj(1.0f)));
    qv_obj_t nan = f_obj(NAN);
    // Both operands are the same word, so equality must not take a shortcut on identity for
    // floats.
    EXPECT_FALSE(qv_obj_equal(nan, nan));
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_BOOL, nan), qv_const_true);
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_BOOL, f_obj(-0.0f)), qv_const_false);
    EXPECT_EQ(repr(qv_unary_op(QV_UNARY_OP_ABS, f_obj(-0.0f))), "0.0");
    EXPECT_EQ(repr(qv_unary_op(QV_UNARY_OP_NEGATIVE, f_obj(0.0f))), "-0.0");
    // Equal numbers hash alike, and the hash truncates.
    for (qv_float_t v : {2.0f, -3.0f, 1099511627776.0f, -1e30f, 0.0f}) {
        // Numbers that compare equal must hash equal, or a dict would miss a key looked up as the
        // other type. 2 to the power 40 and -1e30 carry the rule beyond the range of small
        // integers.
        qv_obj_t as_int = qv_obj_new_int_from_float(v);
        EXPECT_EQ(qv_unary_op(QV_UNARY_OP_HASH, f_obj(v)), qv_unary_op(QV_UNARY_OP_HASH, as_int)) << v;
    }
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_HASH, f_obj(2.5f)), QV_OBJ_NEW_SMALL_INT(2));
    // float() and its errors.
    // Plain arrays: an exception jumps over these frames.
    auto make = [](std::initializer_list<qv_obj_t> args) {
        // Calls the constructor slot directly with no keyword arguments. The list's backing array
        // lives until the call is over and needs no destructor, so a raised exception may jump
        // past it.
        return QV_OBJ_TYPE_GET_SLOT(&qv_type_float, make_new)(&qv_type_float, args.size(), 0, args.begin());
    };
    EXPECT_EQ(repr(make({})), "0.0");
    EXPECT_EQ(repr(make({QV_OBJ_NEW_SMALL_INT(7)})), "7.0");
    EXPECT_EQ(repr(make({qv_const_true})), "1.0");
    EXPECT_EQ(raised_by([&] { make({qv_const_none}); }).rfind("TypeError", 0), 0u);
    EXPECT_EQ(raised_by([&] { make({f_obj(1), f_obj(2)}); }).rfind("TypeError", 0), 0u);
}

TEST_F(FloatTest, ComplexRules) {
    auto repr = [](qv_obj_t o) { return print_to_string(o, PRINT_REPR); };
    auto c = [](qv_float_t re, qv_float_t im) { return qv_obj_new_complex(re, im); };
    auto make = [](std::initializer_list<qv_obj_t> args) {
        return QV_OBJ_TYPE_GET_SLOT(&qv_type_complex, make_new)(&qv_type_complex, args.size(), 0, args.begin());
    };
    EXPECT_EQ(repr(make({QV_OBJ_NEW_SMALL_INT(1), QV_OBJ_NEW_SMALL_INT(2)})), "(1+2j)");
    // A zero real part is left out together with the parentheses, so the empty call prints 0j and
    // not (0+0j).
    EXPECT_EQ(repr(make({})), "0j");
    EXPECT_EQ(repr(make({c(1, 2), c(3, 4)})), "(-3+5j)"); // (1+2j) + (3+4j) * 1j
    EXPECT_EQ(repr(make({qv_obj_new_str("1-2.5j", 6)})), "(1-2.5j)");
    EXPECT_EQ(repr(c(0, 2)), "2j");
    EXPECT_EQ(repr(c(-1.5f, -0.5f)), "(-1.5-0.5j)");
    EXPECT_EQ(repr(c(1, INFINITY)), "(1+infj)");
    EXPECT_EQ(repr(qv_unary_op(QV_UNARY_OP_ABS, c(3, 4))), "5.0");
    // (1+2j) * (3-4j) = 3 - 4j + 6j + 8 = 11+2j, and the division below undoes it. The printed
    // texts must come out clean, so rounding errors may not show in the digits.
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_MULTIPLY, c(1, 2), c(3, -4))), "(11+2j)");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_TRUE_DIVIDE, c(11, 2), c(3, -4))), "(1+2j)");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, c(1, 2), QV_OBJ_NEW_SMALL_INT(2))), "(-3+4j)");
    // 1 / (1+2j) = (1-2j) / 5 = 0.2-0.4j, so a negative integer exponent takes the reciprocal.
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, c(1, 2), QV_OBJ_NEW_SMALL_INT(-1))), "(0.2-0.4j)");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_POWER, c(0, 0), QV_OBJ_NEW_SMALL_INT(0))), "(1+0j)");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_ADD, QV_OBJ_NEW_SMALL_INT(1), c(0, 1))), "(1+1j)");
    EXPECT_EQ(repr(qv_binary_op(QV_BINARY_OP_SUBTRACT, f_obj(0.5f), c(0, 1))), "(0.5-1j)");
    EXPECT_EQ(raised_by([&] { qv_binary_op(QV_BINARY_OP_TRUE_DIVIDE, c(1, 1), QV_OBJ_NEW_SMALL_INT(0)); }),
              "ZeroDivisionError: complex division by zero");
    EXPECT_EQ(raised_by([&] { qv_binary_op(QV_BINARY_OP_POWER, c(0, 0), c(-1, 0)); }),
              "ZeroDivisionError: 0.0 cannot be raised to a negative or complex power");
    EXPECT_EQ(raised_by([&] { qv_binary_op(QV_BINARY_OP_LESS, c(1, 0), c(2, 0)); }).rfind("TypeError", 0), 0u);
    // A complex number equals a real one when its imaginary part is zero, whichever side it stands
    // on. That is why c(2, 0) must also hash like the integer 2 further down.
    EXPECT_TRUE(qv_obj_equal(c(2, 0), QV_OBJ_NEW_SMALL_INT(2)));
    EXPECT_TRUE(qv_obj_equal(f_obj(2), c(2, 0)));
    EXPECT_FALSE(qv_obj_equal(c(2, 1), f_obj(2)));
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_HASH, c(2, 0)), qv_unary_op(QV_UNARY_OP_HASH, QV_OBJ_NEW_SMALL_INT(2)));
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_BOOL, c(0, 0)), qv_const_false);
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_BOOL, c(0, -1)), qv_const_true);
    EXPECT_EQ(repr(qv_load_attr(c(1.5f, -2), QV_QSTR_real)), "1.5");
    EXPECT_EQ(repr(qv_load_attr(c(1.5f, -2), QV_QSTR_imag)), "-2.0");
    EXPECT_EQ(raised_by([&] { qv_store_attr(c(1, 2), QV_QSTR_real, f_obj(3)); }).rfind("AttributeError", 0), 0u);
}

// ---- the math module ------------------------------------------------------------------------

qv_obj_t math_function(const char *name) {
    // Reads the module's table directly, so constants such as pi can be fetched as well as
    // functions. A missing name is reported as a failure, and None is returned in its place so
    // that the caller has an object to go on with.
    qv_map_t *globals = &qv_module_math.globals->map;
    qv_map_elem_t *elem = qv_map_lookup(globals, QV_OBJ_NEW_QSTR(qstr_from_str(name)), QV_MAP_LOOKUP);
    EXPECT_NE(elem, nullptr) << name;
    return elem != nullptr ? elem->value : qv_const_none;
}

// Each function against CPython's math on the same single-precision inputs:
// the results must be within 4 units in the last place of CPython's
// (correctly rounded) result, as the single-precision library is not always
// correctly rounded.
const char *const MATH_ORACLE = R"PY(
rng = random.Random(31)
one = ['sqrt', 'exp', 'cos', 'sin', 'tan', 'acos', 'asin', 'atan', 'fabs', 'log']
two = ['pow', 'atan2', 'copysign', 'fmod']
out = []
def emit(name, args):
    xs = [value(a) for a in args]
    try:
        r = getattr(math, name)(*xs)
        r = 'F%d' % as_object(f32(r))
    except ValueError:
        # Only sqrt and log check their domain; elsewhere the library's NaN.
        r = 'E:ValueError' if name in ('sqrt', 'log') else 'F%d' % 0x7fc00000
    except (OverflowError, ZeroDivisionError):
        return
    out.append('%s %s %s' % (name, ' '.join(str(a) for a in args), r))
for name in one:
    for _ in range(60):
        x = rng.choice([rng.uniform(-3, 3), rng.uniform(-100, 100), rng.uniform(0, 1), rng.uniform(-1, 1)])
        emit(name, [as_object(bits_of(x))])
for name in two:
    for _ in range(60):
        emit(name, [as_object(bits_of(rng.uniform(-10, 10))), as_object(bits_of(rng.uniform(-4, 4)))])
sys.stdout.write('\n'.join(out) + '\n')
)PY";

TEST_F(FloatTest, MathMatchesCPython) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(std::string(PY_COMMON) + MATH_ORACLE, "", &output)) << output;
    int failures = 0;
    for (const std::string &line : lines_of(output)) {
        std::vector<std::string> f = split(line);
        std::vector<qv_obj_t> args;
        // The first field is the function name and the last the expected result; whatever lies
        // between is an argument, so functions of one and two arguments share this loop.
        for (size_t i = 1; i + 1 < f.size(); ++i) {
            args.push_back(f_obj(float_of((uint32_t)std::stoul(f[i]))));
        }
        qv_obj_t fun = math_function(f[0].c_str());
        qv_obj_t r = QV_OBJ_NULL;
        qv_obj_t exc = catch_exception([&] { r = qv_call_function_n_kw(fun, args.size(), 0, args.data()); });
        const std::string &want = f.back();
        bool ok;
        // If either side raised, both must have, and with the same exception name; r is not looked
        // at in that case.
        if (exc != QV_OBJ_NULL || want.rfind("E:", 0) == 0) {
            ok = exc != QV_OBJ_NULL && want == std::string("E:") + qstr_str(qv_obj_get_type(exc)->name);
        } else {
            qv_float_t w = float_of((uint32_t)std::stoul(want.substr(1)));
            qv_float_t g = qv_obj_float_get(r);
            // The step from w to the next float is one unit in the last place; near 1.0 four of
            // them are about 4.8e-7. Objects drop two mantissa bits, so within one power of two
            // this admits just the neighbouring object value. The w == g test is needed for
            // infinities, where the subtraction gives NaN and the comparison would fail.
            ok = (isnan(w) && isnan(g)) || w == g || fabsf(g - w) <= 4 * fabsf(nextafterf(w, INFINITY) - w);
        }
        if (!ok && failures++ < 10) {
            ADD_FAILURE() << line << "\n  got " << (exc != QV_OBJ_NULL ? print_to_string(exc, PRINT_EXC)
                                                                       : print_to_string(r, PRINT_REPR));
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(FloatTest, MathRules) {
    auto call = [](const char *name, std::initializer_list<qv_obj_t> args) {
        return qv_call_function_n_kw(math_function(name), args.size(), 0, args.begin());
    };
    auto repr = [](qv_obj_t o) { return print_to_string(o, PRINT_REPR); };
    qv_map_t *globals = &qv_module_math.globals->map;
    // The expected names in table order. An entry added to the module has to be added here at the
    // same place, or the count or the names stop matching.
    const char *order[] = {"__name__", "e",     "pi",    "sqrt",     "pow",      "exp",   "log",   "cos",
                           "sin",      "tan",   "acos",  "asin",     "atan",     "atan2", "ceil",  "copysign",
                           "fabs",     "floor", "fmod",  "frexp",    "ldexp",    "modf",  "isfinite", "isinf",
                           "isnan",    "trunc", "radians", "degrees"};
    // Stops the test if the sizes differ, because the loop below indexes both arrays with one
    // counter.
    ASSERT_EQ(globals->used, QV_ARRAY_SIZE(order));
    for (size_t i = 0; i < QV_ARRAY_SIZE(order); ++i) {
        EXPECT_STREQ(qstr_str(QV_OBJ_QSTR_VALUE(globals->table[i].key)), order[i]);
    }
    // The nearest values a float object holds: 3.1415925 and 2.7182817.
    EXPECT_EQ(repr(math_function("pi")), "3.141593");
    EXPECT_EQ(repr(math_function("e")), "2.718282");
    EXPECT_EQ(repr(call("floor", {f_obj(-1.5f)})), "-2");
    // The result must be an integer object and not a float that happens to be whole. The case of 2
    // to the power 70 below shows that large values convert exactly too.
    EXPECT_TRUE(qv_obj_is_small_int(call("floor", {f_obj(-1.5f)})));
    EXPECT_EQ(repr(call("ceil", {f_obj(-1.5f)})), "-1");
    EXPECT_EQ(repr(call("trunc", {f_obj(-1.5f)})), "-1");
    EXPECT_EQ(repr(call("floor", {f_obj(1180591620717411303424.0f)})), "1180591620717411303424"); // 2**70
    EXPECT_EQ(repr(call("log", {QV_OBJ_NEW_SMALL_INT(8), QV_OBJ_NEW_SMALL_INT(2)})), "3.0");
    // A float exponent is truncated, not rounded: 3.9 becomes 3, and 1 * 2**3 is 8. One far too
    // large for an integer, as in the next case, gives infinity.
    EXPECT_EQ(repr(call("ldexp", {QV_OBJ_NEW_SMALL_INT(1), f_obj(3.9f)})), "8.0");
    EXPECT_EQ(repr(call("ldexp", {f_obj(1), f_obj(1e30f)})), "inf");
    // The mantissa lies from 0.5 up to but not including 1: 12 = 0.75 * 2**4.
    EXPECT_EQ(repr(call("frexp", {f_obj(12.0f)})), "(0.75, 4)");
    EXPECT_EQ(repr(call("modf", {f_obj(-2.5f)})), "(-0.5, -2.0)");
    EXPECT_EQ(repr(call("isinf", {f_obj(-INFINITY)})), "True");
    EXPECT_EQ(repr(call("isnan", {QV_OBJ_NEW_SMALL_INT(1)})), "False");
    EXPECT_EQ(repr(call("isfinite", {f_obj(NAN)})), "False");
    EXPECT_EQ(repr(call("radians", {QV_OBJ_NEW_SMALL_INT(180)})), "3.141593");
    EXPECT_EQ(repr(call("degrees", {QV_OBJ_NEW_SMALL_INT(1)})), "57.29578");
    for (const char *bad : {"sqrt", "log"}) {
        EXPECT_EQ(raised_by([&] { call(bad, {f_obj(-1)}); }), "ValueError: math domain error") << bad;
    }
    EXPECT_EQ(raised_by([&] { call("log", {f_obj(0)}); }), "ValueError: math domain error");
    // Base 1 has the logarithm 0, which would become the divisor; it is reported as a domain
    // error.
    EXPECT_EQ(raised_by([&] { call("log", {f_obj(2), QV_OBJ_NEW_SMALL_INT(1)}); }), "ValueError: math domain error");
    EXPECT_EQ(raised_by([&] { call("floor", {f_obj(NAN)}); }), "ValueError: cannot convert float NaN to integer");
    EXPECT_EQ(raised_by([&] { call("ceil", {f_obj(INFINITY)}); }),
              "OverflowError: cannot convert float infinity to integer");
    EXPECT_EQ(raised_by([&] { call("sqrt", {qv_const_none}); }).rfind("TypeError", 0), 0u);
    // -0.0 is not less than zero, so it passes the domain check that rejects -1 above, and the
    // root keeps its sign.
    EXPECT_EQ(repr(call("sqrt", {f_obj(-0.0f)})), "-0.0");
}

} // namespace
