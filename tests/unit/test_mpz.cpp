// Big-integer arithmetic checked against CPython: the Python side builds a
// table of operands around every boundary that matters (digit edges, the
// small-integer and machine-word limits, random multi-digit values) and
// prints what each operation gives; this side computes the same with mpz and
// compares.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "py/misc.h"
#include "py/objexcept.h"
#include "supervisor/shared/background_callback.h"
#include "py/mpz.h"
#include "tests/unit/finaliser_doubles.h"
#include "tests/unit/numbers_test_heap.h"
#include "tests/unit/python_oracle.h"

// Stand-ins for the raise helpers, so that the big integers are tested on
// their own: running out of heap is the only error they can raise.
const qv_obj_type_t qv_type_MemoryError = {};
const qv_obj_type_t qv_type_RuntimeError = {};
// Aborting rather than returning keeps the [[noreturn]] promise: callers are compiled as if a
// raise never comes back, so an unexpected one ends the run at once.
[[noreturn]] void qv_raise_msg(const qv_obj_type_t *, qv_rom_error_text_t) {
    abort();
}
[[noreturn]] void qv_raise_msg_varg(const qv_obj_type_t *, qv_rom_error_text_t, ...) {
    abort();
}
[[noreturn]] void qv_raise_recursion_depth() {
    abort();
}

namespace {

// Prints one line per check, the expected result last: V index; B op i j; U op i; S op i shift; P
// i exponent; M i exponent k; T i size order signed; F bytes order; G float bits; R base text. i,
// j and k are indices into the V lines, which therefore come first. Empty byte strings are printed
// as - because split would lose an empty field at the end of a line. The fixed seed keeps a
// failing line reproducible. Operands from num_base on go through the five arithmetic operations
// alone, paired among themselves.
const char *const ORACLE = R"PY(
import random, struct, sys
random.seed(4242)
out = []
w = out.append

edges = [0, 1, 2, 3, 7, 10, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10001,
         2**30 - 1, 2**30, 2**30 + 1, 2**31 - 1, 2**31, 2**31 + 1,
         2**32 - 1, 2**32, 2**32 + 1, 2**47, 2**48 - 1, 2**48,
         2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1,
         2**80 - 1, 2**96, 2**127, 2**128 - 1, 2**128, 10**20, 10**30 + 7, 3**100]
vals = []
for e in edges:
    vals += [e, -e] if e else [0]
for nd in (2, 3, 5):
    vals += [(1 << 16 * nd) - 1, -(1 << 16 * nd), 1 << (16 * nd - 1), -((1 << 16 * nd) - 1)]
for nd in (1, 2, 3, 4, 5, 7, 9, 13, 20, 33):
    for _ in range(2):
        v = random.getrandbits(16 * nd) | 1 << random.randrange(16 * nd - 15, 16 * nd)
        vals.append(v if random.random() < 0.5 else -v)
# Operands for the arithmetic alone: digits drawn from the values where
# carries, borrows and quotient estimates go wrong (so a quotient digit is
# sometimes estimated one too large and the divisor added back), odd and even
# lengths on both sides of the 32-bit limb boundary, and a few long numbers.
num_base = len(vals)
special = (0, 1, 2, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF)
def from_digits(ds):
    return sum(d << 16 * k for k, d in enumerate(ds))
# Divisions that need the add-back step (digits least significant first).
for ds in ((0, 0, 0x8000, 0x7FFF), (1, 0, 0x8000), (3, 0, 0x8000), (1, 0, 0x2000),
           (0, 0xFFFE, 0, 0x8000), (0xFFFF, 0, 0x8000), (0, 0xFFFE, 0, 0x8000, 0), (0xFFFF, 0, 0x8000, 0)):
    vals.append(from_digits(ds))
for _ in range(60):
    nd = random.choice((1, 2, 3, 4, 5, 6, 7, 8, 9))
    ds = [random.choice(special) for _ in range(nd - 1)] + [random.choice(special[1:])]
    v = from_digits(ds)
    vals.append(v if random.random() < 0.7 else -v)
for nd in (63, 64, 65, 200, 301):
    v = random.getrandbits(16 * nd) | 1 << (16 * nd - 1)
    vals += [v, -(v >> 7), (1 << 16 * nd) - 1]
for i, v in enumerate(vals):
    w('V %d %d' % (i, v))
for i in range(num_base, len(vals)):
    for j in range(num_base, len(vals)):
        a, b = vals[i], vals[j]
        w('B add %d %d %d' % (i, j, a + b))
        w('B sub %d %d %d' % (i, j, a - b))
        w('B mul %d %d %d' % (i, j, a * b))
        if b:
            w('B div %d %d %d' % (i, j, a // b))
            w('B mod %d %d %d' % (i, j, a % b))
vals = vals[:num_base]

def digits36(v):
    if v == 0:
        return '0'
    s, m = '', abs(v)
    while m:
        m, r = divmod(m, 36)
        s = '0123456789abcdefghijklmnopqrstuvwxyz'[r] + s
    return ('-' if v < 0 else '') + s

def f32(v):
    # Correctly rounded to single precision, from the exact integer.
    m = abs(v)
    n = m.bit_length()
    if n > 24:
        shift = n - 24
        q, r = divmod(m, 1 << shift)
        half = 1 << (shift - 1)
        if r > half or (r == half and q & 1):
            q += 1
        m = q << shift
    if m >= 2**128:
        f = float('inf')
    else:
        f = float(m)
    if v < 0:
        f = -f
    return struct.unpack('<I', struct.pack('<f', f))[0]

for i, a in enumerate(vals):
    for j, b in enumerate(vals):
        w('B add %d %d %d' % (i, j, a + b))
        w('B sub %d %d %d' % (i, j, a - b))
        w('B mul %d %d %d' % (i, j, a * b))
        w('B and %d %d %d' % (i, j, a & b))
        w('B or %d %d %d' % (i, j, a | b))
        w('B xor %d %d %d' % (i, j, a ^ b))
        w('B cmp %d %d %d' % (i, j, (a > b) - (a < b)))
        if b:
            w('B div %d %d %d' % (i, j, a // b))
            w('B mod %d %d %d' % (i, j, a % b))
    w('U neg %d %d' % (i, -a))
    w('U inv %d %d' % (i, ~a))
    w('U abs %d %d' % (i, abs(a)))
    w('U bitlen %d %d' % (i, a.bit_length()))
    t = abs(a) & 0xFFFFFFFF
    t = (-t if a < 0 else t) & 0xFFFFFFFF
    w('U trunc %d %d' % (i, t - (1 << 32) if t >= 1 << 31 else t))
    w('U int32 %d %s' % (i, a if -2**31 <= a < 2**31 else 'overflow'))
    w('U uint32 %d %s' % (i, a if 0 <= a < 2**32 else 'overflow'))
    w('U int64 %d %s' % (i, a if -2**63 <= a < 2**63 else 'overflow'))
    w('U f32 %d %d' % (i, f32(a)))
    w('U s2 %d %s' % (i, format(a, 'b')))
    w('U s8 %d %s' % (i, format(a, 'o')))
    w('U s10 %d %s' % (i, format(a, ',')))
    w('U s16 %d %s' % (i, format(a, '#_X')))
    w('U s36 %d %s' % (i, digits36(a)))
    for s in (0, 1, 15, 16, 17, 31, 32, 33, 47, 64, 100):
        w('S shl %d %d %d' % (i, s, a << s))
        w('S shr %d %d %d' % (i, s, a >> s))
    if abs(a) < 2**200:
        for e in (0, 1, 2, 3, 5, 13):
            w('P %d %d %d' % (i, e, a ** e))
    for n in (0, 1, 2, 3, 4, 5, 8, 9, 17, 40):
        for order in ('big', 'little'):
            for signed in (0, 1):
                # Unsigned output of a negative number is refused by the
                # caller; CPython's b'' for (-1).to_bytes(0, signed=True) is
                # a quirk we do not share (nothing but 0 fits no bytes).
                if a < 0 and not signed or n == 0 and a == -1:
                    continue
                try:
                    r = a.to_bytes(n, order, signed=bool(signed)).hex() or '-'
                except OverflowError:
                    r = 'overflow'
                w('T %d %d %s %d %s' % (i, n, order, signed, r))
for i in range(0, len(vals), 3):
    for k in range(1, len(vals), 7):
        if vals[k]:
            for e in (0, 1, 5, 65537):
                w('M %d %d %d %d' % (i, e, k, pow(vals[i], e, vals[k])))
for n in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 33):
    for _ in range(3):
        data = bytes(random.getrandbits(8) for _ in range(n))
        if n and random.random() < 0.3:
            data = b'\0' * 3 + data
        for order in ('big', 'little'):
            w('F %s %s %d' % (data.hex() or '-', order, int.from_bytes(data, order)))
for _ in range(300):
    bits = random.getrandbits(32)
    if (bits >> 23) & 0xFF == 0xFF:
        continue
    w('G %d %d' % (bits, int(struct.unpack('<f', struct.pack('<I', bits))[0])))
for base in (2, 3, 4, 7, 8, 10, 16, 32, 36):
    for _ in range(6):
        v = random.getrandbits(random.choice((5, 40, 200, 700)))
        text = digits36(v) if base == 36 else format(v, {2: 'b', 8: 'o', 10: 'd', 16: 'X'}.get(base, 'd'))
        if base in (3, 4, 7, 32):
            m, text = v, ''
            while m:
                m, r = divmod(m, base)
                text = '0123456789ABCDEFGHIJKLMNOPQRSTUV'[r] + text
            text = text or '0'
        if len(text) > 4:
            text = text[:2] + '_' + text[2:]
        w('R %d %s %d' % (base, text, int(text, base)))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) {
            end = line.size();
        }
        parts.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// The parser takes the sign as a flag, not as text, so -12 goes in as 12 with neg set. It returns
// how many characters it used; fewer than all means it stopped early. The ASSERT leaves just this
// function, so the caller runs on after a failure.
void set_from_decimal(mpz_t *z, const std::string &text) {
    bool neg = text[0] == '-';
    const char *digits = text.c_str() + (neg ? 1 : 0);
    size_t used = mpz_set_from_str(z, digits, strlen(digits), neg, 10);
    ASSERT_EQ(used, strlen(digits)) << text;
}

std::string to_text(const mpz_t *z, unsigned base = 10, const char *prefix = nullptr, char base_char = 'a',
                    char comma = 0) {
    // Base 2 is the longest case, one character per bit; a quarter more allows for a separator
    // after every four digits, and 16 for sign, prefix and terminator. Base 10 with a comma every
    // three digits needs less, since three digits stand for almost ten bits.
    std::string buf(mpz_max_num_bits(z) * 5 / 4 + 16, '\0');
    size_t len = mpz_as_str_inpl(z, base, prefix, base_char, comma, &buf[0]);
    EXPECT_EQ(buf[len], '\0');
    buf.resize(len);
    return buf;
}

std::string hex_of(const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s.empty() ? "-" : s;
}

class MpzOracle : public NumbersHeapTest {};

// Replays the oracle's lines in order. The first field picks the operation, operands are looked up
// in vals, and the result is compared as text with the last field. Shifts and binary operations
// other than cmp run twice, into r and then in place on a copy in t. r and q are not cleared
// between lines, so an operation must also cope with a destination that still holds an earlier
// result, longer or shorter.
TEST_F(MpzOracle, EveryOperationMatchesCPython) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(ORACLE, "", &output)) << output;

    std::vector<std::string> lines;
    size_t num_vals = 0;
    // The script ends its last line with a newline as well, and the loop depends on it: without
    // one, find gives npos and npos + 1 wraps to 0, so the scan would start over.
    for (size_t pos = 0; pos < output.size();) {
        size_t end = output.find('\n', pos);
        lines.push_back(output.substr(pos, end - pos));
        num_vals += lines.back()[0] == 'V';
        pos = end + 1;
    }
    // The operands live in a scanned heap block, so that their digits survive
    // any collection the arithmetic triggers.
    mpz_t *vals = (mpz_t *)m_malloc(num_vals * sizeof(mpz_t));
    size_t vals_len = 0;
    mpz_t r, q, t;
    mpz_init_zero(&r);
    mpz_init_zero(&q);
    mpz_init_zero(&t);
    size_t checked = 0, failed = 0;
    std::map<std::string, size_t> failures_by_kind;
    auto check = [&](const std::string &line, const std::string &got, const std::string &want) {
        ++checked;
        if (got != want) {
            ++failed;
            // At most five mismatches are printed per key, while failed counts them all. The key
            // is the first two fields, so B, U and S lines are grouped by operation, as in Badd,
            // but P and M lines by their base operand.
            if (failures_by_kind[split(line)[0] + split(line)[1]]++ < 5) {
                ADD_FAILURE() << line << "\n  got " << got;
            }
        }
    };

    for (const std::string &line : lines) {
        std::vector<std::string> f = split(line);
        const std::string &kind = f[0];
        if (kind == "V") {
            mpz_t *v = &vals[vals_len++];
            mpz_init_zero(v);
            set_from_decimal(v, f[2]);
            // Printing the number back at once tells a parsing or printing error from an
            // arithmetic one.
            check(line, to_text(v), f[2]);
        } else if (kind == "B") {
            const mpz_t *a = &vals[std::stoul(f[2])], *b = &vals[std::stoul(f[3])];
            const std::string &op = f[1];
            if (op == "cmp") {
                int c = mpz_cmp(a, b);
                check(line, std::to_string((c > 0) - (c < 0)), f[4]);
                continue;
            }
            if (op == "add") {
                mpz_add_inpl(&r, a, b);
            } else if (op == "sub") {
                mpz_sub_inpl(&r, a, b);
            } else if (op == "mul") {
                mpz_mul_inpl(&r, a, b);
            } else if (op == "and") {
                // Negative operands act as two's complement with endless sign bits, as in Python:
                // -1 and 0xFFFF gives 0xFFFF.
                mpz_and_inpl(&r, a, b);
            } else if (op == "or") {
                mpz_or_inpl(&r, a, b);
            } else if (op == "xor") {
                mpz_xor_inpl(&r, a, b);
            } else if (op == "div") {
                // The quotient comes first and the remainder second, so div and mod swap r and q
                // to leave the wanted half in r. The expected values round as Python does, towards
                // minus infinity: -7 by 2 gives -4 and 1. The script prints no line for a zero
                // divisor.
                mpz_divmod_inpl(&r, &q, a, b);
            } else if (op == "mod") {
                mpz_divmod_inpl(&q, &r, a, b);
            }
            check(line, to_text(&r), f[4]);
            // The same operation with the destination as the left operand.
            mpz_set(&t, a);
            if (op == "add") {
                mpz_add_inpl(&t, &t, b);
            } else if (op == "sub") {
                mpz_sub_inpl(&t, &t, b);
            } else if (op == "mul") {
                mpz_mul_inpl(&t, &t, b);
            } else if (op == "and") {
                mpz_and_inpl(&t, &t, b);
            } else if (op == "or") {
                mpz_or_inpl(&t, &t, b);
            } else if (op == "xor") {
                mpz_xor_inpl(&t, &t, b);
            } else if (op == "div") {
                mpz_divmod_inpl(&t, &q, &t, b);
            } else if (op == "mod") {
                mpz_mod_inpl(&t, &t, b); // the remainder alone
            }
            check(line + " (in place)", to_text(&t), f[4]);
        } else if (kind == "U") {
            const mpz_t *a = &vals[std::stoul(f[2])];
            const std::string &op = f[1];
            std::string got;
            if (op == "neg") {
                mpz_neg_inpl(&r, a);
                got = to_text(&r);
            } else if (op == "inv") {
                mpz_not_inpl(&r, a);
                got = to_text(&r);
            } else if (op == "abs") {
                mpz_abs_inpl(&r, a);
                got = to_text(&r);
            } else if (op == "bitlen") {
                got = std::to_string(mpz_bit_length(a));
            } else if (op == "trunc") {
                // The low 32 bits of the magnitude get the sign and then wrap to int32: 2**31
                // gives -2147483648, and -(2**32 + 1) gives -1.
                got = std::to_string(mpz_as_int_truncated(a));
            } else if (op == "int32") {
                int32_t v;
                // v is read just when the call reports a fit. The limits are uneven: -2147483648
                // fits, 2147483648 does not.
                got = mpz_as_int_checked(a, &v) ? std::to_string(v) : "overflow";
            } else if (op == "uint32") {
                uint32_t v;
                got = mpz_as_uint_checked(a, &v) ? std::to_string(v) : "overflow";
            } else if (op == "int64") {
                int64_t v;
                got = mpz_as_ll_checked(a, &v) ? std::to_string(v) : "overflow";
            } else if (op == "f32") {
                float f = mpz_as_float(a);
                uint32_t bits;
                // Comparing bits rather than values pins the rounding exactly. 2**128 - 1 has more
                // than 24 significant bits, rounds up to 2**128 and so becomes infinity, whose
                // bits are 2139095040 as an integer.
                memcpy(&bits, &f, 4);
                got = std::to_string(bits);
            } else if (op == "s2") {
                got = to_text(a, 2);
            } else if (op == "s8") {
                got = to_text(a, 8);
            } else if (op == "s10") {
                got = to_text(a, 10, nullptr, 'a', ',');
            } else if (op == "s16") {
                // Python's '#_X' puts an underscore between groups of four digits and the prefix
                // after the sign: -65536 becomes -0X1_0000.
                got = to_text(a, 16, "0X", 'A', '_');
            } else if (op == "s36") {
                got = to_text(a, 36);
            }
            check(line, got, f[3]);
        } else if (kind == "S") {
            const mpz_t *a = &vals[std::stoul(f[2])];
            size_t shift = std::stoul(f[3]);
            if (f[1] == "shl") {
                mpz_shl_inpl(&r, a, shift);
            } else {
                // A right shift rounds towards minus infinity, so -1 stays -1 however far it is
                // shifted, and -3 by 1 gives -2.
                mpz_shr_inpl(&r, a, shift);
            }
            check(line, to_text(&r), f[4]);
            mpz_set(&t, a);
            if (f[1] == "shl") {
                mpz_shl_inpl(&t, &t, shift);
            } else {
                mpz_shr_inpl(&t, &t, shift);
            }
            check(line + " (in place)", to_text(&t), f[4]);
        } else if (kind == "P") {
            mpz_t e;
            mpz_init_from_int(&e, std::stoi(f[2]));
            // Exponents go up to 13 and bases stay below 2**200 in magnitude, which keeps results
            // under some 2600 bits. Anything to the power 0 is 1, 0 included.
            mpz_pow_inpl(&r, &vals[std::stoul(f[1])], &e);
            check(line, to_text(&r), f[3]);
            mpz_deinit(&e);
        } else if (kind == "M") {
            mpz_t e;
            mpz_init_from_int(&e, std::stoi(f[2]));
            // Base, exponent, modulus. The result takes the sign of the modulus, as in Python:
            // 2**5 modulo -7 is -3. With modulus 1 it is 0 even for exponent 0.
            mpz_pow3_inpl(&r, &vals[std::stoul(f[1])], &e, &vals[std::stoul(f[3])]);
            check(line, to_text(&r), f[4]);
            mpz_deinit(&e);
        } else if (kind == "T") {
            const mpz_t *a = &vals[std::stoul(f[1])];
            size_t n = std::stoul(f[2]);
            // One byte more than asked for, as a guard: 0xA5 must survive at buf[n], also when n
            // is 0 or the value does not fit.
            std::vector<uint8_t> buf(n + 1, 0xA5);
            bool fits = mpz_as_bytes(a, f[3] == "big", f[4] == "1", n, buf.data());
            check(line, fits ? hex_of(buf.data(), n) : "overflow", f[5]);
            EXPECT_EQ(buf[n], 0xA5) << line << ": wrote past the buffer";
        } else if (kind == "F") {
            std::vector<uint8_t> data;
            // A lone - means no bytes, and length 0 must then give 0. The bytes are read as
            // unsigned, so ff is 255, and leading zero bytes change nothing in big order.
            for (size_t i = 0; f[1] != "-" && i < f[1].size(); i += 2) {
                data.push_back((uint8_t)std::stoul(f[1].substr(i, 2), nullptr, 16));
            }
            mpz_set_from_bytes(&r, f[2] == "big", data.size(), data.data());
            check(line, to_text(&r), f[3]);
        } else if (kind == "G") {
            uint32_t bits = (uint32_t)std::stoul(f[1]);
            float value;
            memcpy(&value, &bits, 4);
            // The fraction is cut off towards zero, so 2.75 gives 2 and -2.75 gives -2. The script
            // leaves out infinities and NaNs, which have no integer value.
            mpz_set_from_float(&r, value);
            check(line, to_text(&r), f[2]);
        } else if (kind == "R") {
            unsigned base = (unsigned)std::stoul(f[1]);
            // Underscores between digits are skipped but count as used, so 12_345 in base 10 must
            // report 6 characters and give 12345. Letters come in upper case for bases 16 and 32
            // and in lower case for 36.
            size_t used = mpz_set_from_str(&r, f[2].c_str(), f[2].size(), false, base);
            check(line, std::to_string(used), std::to_string(f[2].size()));
            check(line, to_text(&r), f[3]);
        } else {
            ADD_FAILURE() << "unknown oracle line: " << line;
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << checked << " checks";
    EXPECT_GT(checked, 0u);
    // The records own their digits, so these are released before the array that holds the records.
    for (size_t i = 0; i < vals_len; ++i) {
        mpz_deinit(&vals[i]);
    }
    m_free(vals);
    mpz_deinit(&r);
    mpz_deinit(&q);
    mpz_deinit(&t);
}

// Aliasing that the oracle loop does not reach: both operands the same record,
// and the destination as the right operand.
TEST_F(MpzOracle, DestinationMayBeAnyOperand) {
    mpz_t a, b;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    set_from_decimal(&a, "-123456789012345678901234567890");
    // Both factors and the product are one record, so the product must not overwrite digits that
    // are still to be multiplied. The sign has to turn positive too.
    mpz_mul_inpl(&a, &a, &a);
    EXPECT_EQ(to_text(&a), "15241578753238836750495351562536198787501905199875019052100");
    set_from_decimal(&a, "1000000000000000000000");
    set_from_decimal(&b, "7");
    mpz_sub_inpl(&b, &a, &b);
    EXPECT_EQ(to_text(&b), "999999999999999999993");
    mpz_divmod_inpl(&b, &a, &b, &a); // quotient over the dividend, remainder over the divisor
    EXPECT_EQ(to_text(&b), "0");
    EXPECT_EQ(to_text(&a), "999999999999999999993");
    set_from_decimal(&a, "-18446744073709551616");
    mpz_xor_inpl(&a, &a, &a);
    EXPECT_EQ(to_text(&a), "0");
    // Zero must not keep the minus sign of its operands.
    EXPECT_FALSE(mpz_is_neg(&a));
    mpz_deinit(&a);
    mpz_deinit(&b);
}

// A fixed two-digit number on the stack holds any 32-bit value and takes
// results that fit.
TEST_F(MpzOracle, FixedDigitsHoldMachineWords) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t z;
    // 65535 and 65536 lie on either side of the one-digit limit, a digit being 16 bits. INT32_MIN
    // has the magnitude 2**31, one more than INT32_MAX, which still fits two digits.
    for (int32_t v : {0, 1, -1, 65535, 65536, -65536, INT32_MAX, INT32_MIN}) {
        mpz_init_fixed_from_int(&z, dig, MPZ_NUM_DIG_FOR_INT, v);
        int32_t back;
        ASSERT_TRUE(mpz_as_int_checked(&z, &back));
        EXPECT_EQ(back, v);
        EXPECT_EQ(to_text(&z), std::to_string(v));
    }
    mpz_init_fixed_from_int(&z, dig, MPZ_NUM_DIG_FOR_INT, -100000);
    // 100000 takes two digits and 12500 one, so the result fits in place; the array on the stack
    // cannot grow.
    mpz_shr_inpl(&z, &z, 3);
    EXPECT_EQ(to_text(&z), "-12500");
    mpz_deinit(&z); // harmless on a fixed array
}

// Long operations keep the supervisor's background work going: a callback
// that queues itself again counts how often the queue ran.
int background_runs;
background_callback_t counting_callback;
void count_background_run(void *) {
    ++background_runs;
    // Queued again from inside its own run, so it is pending whenever the queue is next drained.
    background_callback_add(&counting_callback, count_background_run, nullptr);
}

TEST_F(MpzOracle, LongOperationsRunBackgroundCallbacks) {
    mpz_t a, b, c, q, r;
    mpz_init_from_int(&a, 1);
    mpz_init_zero(&b);
    mpz_init_from_int(&c, 3);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_shl_inpl(&a, &a, 16 * 3000); // 3001 digits
    mpz_set_from_int(&b, 3);
    // a is 2**48000, a one followed by 3000 zero digits, and b becomes 2**48000 - 3, whose digits
    // are 0xFFFF but for the lowest, 0xFFFD.
    mpz_sub_inpl(&b, &a, &b);
    // A divisor of about 1500 digits that look random, so that the long
    // quotient has no run of zero digits (which would cost nothing).
    mpz_set_from_int(&q, 15000);
    // 3**15000 has about 23775 bits, near 1486 digits of 16 bits.
    mpz_pow_inpl(&c, &c, &q);
    std::string text(mpz_max_num_bits(&a) + 16, '\0');
    struct step_t {
        const char *what;
        std::function<void()> run;
    };
    // The order matters: the division takes its dividend from r, which the multiplication fills,
    // and leaves the remainder there; the last step parses the text the third one wrote. strlen
    // finds the end because the buffer is larger than the number.
    const step_t steps[] = {
        {"multiplication", [&] { mpz_mul_inpl(&r, &a, &b); }},
        {"division", [&] { mpz_divmod_inpl(&q, &r, &r, &c); }},
        {"conversion to text", [&] { mpz_as_str_inpl(&a, 10, nullptr, 'a', 0, &text[0]); }},
        {"conversion from text", [&] { mpz_set_from_str(&q, text.c_str(), strlen(text.c_str()), false, 10); }},
    };
    for (const step_t &step : steps) {
        // The count starts from zero for each step, so that a slow step cannot hide one that never
        // lets the queue run.
        background_runs = 0;
        background_callback_add(&counting_callback, count_background_run, nullptr);
        step.run();
        EXPECT_GE(background_runs, 10) << step.what;
    }
    EXPECT_EQ(mpz_cmp(&q, &a), 0);
    // The callback has queued itself once more, so the queue is emptied here or it would stay
    // pending after the test.
    background_callback_reset();
    mpz_deinit(&a);
    mpz_deinit(&b);
    mpz_deinit(&c);
    mpz_deinit(&q);
    mpz_deinit(&r);
}

} // namespace
