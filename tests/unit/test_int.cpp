// Integer objects checked against CPython: every operator through the
// runtime (small-integer fast path and int objects alike), the small/big
// representation rule, hashing, conversions to and from bytes, floats and
// text, and the integer reader. The Python side builds the operand table
// (boundaries of small integers, machine words and 16-bit digits, random big
// values) and prints what each operation gives; this side computes the same
// and compares. Where we differ by design (hashes of big values, int() of
// text with "_" anywhere), the expectations are ours and checked in.
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "py/parsenum.h"
#include "tests/unit/errors_test_env.h"
#include "tests/unit/python_oracle.h"

namespace {

class IntTest : public ErrorsHeapTest {};

// A read-only buffer object, standing in for bytes and str where a buffer is
// needed (int() of text, int.from_bytes).
struct test_buffer_t {
    // The header comes first, so a pointer to the whole struct is also a pointer to the object's
    // type header, which the runtime reads to find the buffer handler.
    qv_obj_base_t base;
    size_t len;
    const byte *data;
};
// Buffer handler with zero for success and non-zero for refusal. A request for write access is
// turned down before info is touched. Otherwise info points straight at the stored bytes, so they
// must live as long as the reader uses them.
qv_int_t test_buffer_get(qv_obj_t o, qv_buffer_info_t *info, qv_uint_t flags) {
    const test_buffer_t *self = QV_OBJ_TO_PTR(o);
    if (flags & QV_BUFFER_WRITE) {
        return 1;
    }
    info->buf = (void *)self->data;
    info->len = self->len;
    info->typecode = 'B';
    return 0;
}
QV_DEFINE_CONST_OBJ_TYPE(test_buffer_type, 0, 0, buffer, test_buffer_get);

// The bytes are copied into the runtime heap, so the object does not depend on the std::string it
// was built from. The extra byte keeps the request above zero for empty input; it is neither
// filled nor counted in len.
qv_obj_t new_test_buffer(const std::string &bytes) {
    test_buffer_t *b = qv_obj_malloc(test_buffer_t, &test_buffer_type);
    byte *copy = (byte *)m_malloc_without_collect(bytes.size() + 1);
    memcpy(copy, bytes.data(), bytes.size());
    b->len = bytes.size();
    b->data = copy;
    return QV_OBJ_FROM_PTR(b);
}

// The null last argument means there is no lexer, so bad text raises a plain ValueError instead of
// a SyntaxError tied to a source line.
qv_obj_t parse_decimal(const std::string &text) {
    return qv_parse_num_integer(text.data(), text.size(), 10, nullptr);
}

// Each space ends a field, so two in a row give an empty field between them, and an empty line
// still gives one empty field. That makes parts[0] valid for any input. For "V 0 s" (five
// characters) the fields start at 0, 2 and 4, and the next start, 6, ends the loop.
std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) {
            end = line.size();
        }
        parts.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

std::string hex_of(const char *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        // The cast to byte matters where char is signed: without it a value such as 0xff would
        // shift to a negative index.
        s += digits[(byte)data[i] >> 4];
        s += digits[(byte)data[i] & 15];
    }
    // Empty data becomes "-", as on the Python side, because an empty field would be hard to see
    // in a line split at spaces.
    return s.empty() ? "-" : s;
}

// Comparing bit patterns instead of values keeps 0.0 and -0.0 apart, which the division and
// conversion checks rely on. It copies exactly four bytes, so it expects a single precision float.
uint32_t float_bits(qv_float_t f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// The outcome of f: "E:<type>" when it raised, else describe(result).
template <typename F, typename D> std::string outcome(F &&f, D &&describe) {
    // The result is written from inside the lambda and stays null when f raises. The description
    // is made after catch_exception has returned, so an exception raised by describe itself is not
    // turned into an "E:" text.
    qv_obj_t result = QV_OBJ_NULL;
    qv_obj_t exc = catch_exception([&] { result = f(); });
    if (exc != QV_OBJ_NULL) {
        return std::string("E:") + qstr_str(qv_obj_get_type(exc)->name);
    }
    return describe(result);
}

// An integer result: its decimal text, and whether it is a small integer.
std::string describe_int(qv_obj_t r) {
    // The text has to match the oracle's desc() character by character. Floats are given as "F "
    // plus their bits, and a pair is described item by item, so divmod(7, 2) reads "T s3 s1".
    // Exactly two tuple items are read, which fits the one tuple result expected here, that of
    // divmod.
    if (qv_obj_is_float(r)) {
        return "F " + std::to_string(float_bits(qv_obj_float_get(r)));
    }
    if (qv_obj_is_type(r, &qv_type_tuple)) {
        size_t len;
        qv_obj_t *items;
        qv_obj_get_array(r, &len, &items);
        return "T " + describe_int(items[0]) + " " + describe_int(items[1]);
    }
    // Bools are picked out before the integer case so that they print as True or False with no
    // form letter, just as desc() tests bool first.
    if (qv_obj_is_bool(r)) {
        return r == qv_const_true ? "True" : "False";
    }
    // The leading letter makes the representation part of the comparison: a right value in the
    // wrong form, such as "b5" for "s5", counts as a failure.
    return std::string(qv_obj_is_small_int(r) ? "s" : "b") + print_to_string(r, PRINT_REPR);
}

const char *const ORACLE = R"PY(
import random, struct, sys
from fractions import Fraction
random.seed(99)
out = []
w = out.append
SMALL_MIN, SMALL_MAX = -2**30, 2**30 - 1

edges = [0, 1, 2, 3, 5, 7, 0xFFFF, 0x10000, 2**24, 2**24 + 1, 2**29, 2**30 - 1, 2**30, 2**30 + 1,
         2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**32 + 1, 2**48, 2**63 - 1, 2**63, 2**64 - 1, 2**64,
         2**96 + 12345, 10**30]
vals = []
for e in edges:
    vals += [e, -e] if e else [0]
for bits in (40, 70, 130, 200):
    for _ in range(2):
        v = random.getrandbits(bits)
        vals.append(v if random.random() < 0.5 else -v)
# Operand kinds: s = the natural form, o = an int object even for a small
# value, t/f = True/False.
ops = [(v, 's') for v in vals]
ops += [(v, 'o') for v in (0, 1, -1, 2**30 - 1, -2**30, 12345)]
ops += [(True, 't'), (False, 'f')]
for i, (v, k) in enumerate(ops):
    w('V %d %s %d' % (i, k, v))

def f32bits(q):
    # q (a Fraction or int) correctly rounded to single precision.
    q = Fraction(q)
    neg = q < 0
    q = abs(q)
    if q == 0:
        f = 0.0
    else:
        e = q.numerator.bit_length() - q.denominator.bit_length()
        while Fraction(2) ** e > q: e -= 1
        while Fraction(2) ** (e + 1) <= q: e += 1
        p = 24 if e >= -126 else 24 - (-126 - e)
        scaled = q * Fraction(2) ** (p - 1 - e)
        n, r = divmod(scaled.numerator, scaled.denominator)
        if 2 * r > scaled.denominator or (2 * r == scaled.denominator and n & 1):
            n += 1
        f = float(Fraction(n) / Fraction(2) ** (p - 1 - e)) if e < 128 else float('inf')
        if f >= 2.0 ** 128:
            f = float('inf')
    if neg:
        f = -f
    return struct.unpack('<I', struct.pack('<f', f))[0]

def desc(r):
    if isinstance(r, bool):
        return str(r)
    if isinstance(r, tuple):
        return 'T ' + desc(r[0]) + ' ' + desc(r[1])
    return ('s' if SMALL_MIN <= r <= SMALL_MAX else 'b') + str(r)

binops = {
    'add': lambda a, b: a + b, 'sub': lambda a, b: a - b, 'mul': lambda a, b: a * b,
    'floordiv': lambda a, b: a // b, 'mod': lambda a, b: a % b, 'divmod': divmod,
    'and': lambda a, b: a & b, 'or': lambda a, b: a | b, 'xor': lambda a, b: a ^ b,
    'lt': lambda a, b: a < b, 'le': lambda a, b: a <= b, 'eq': lambda a, b: a == b,
    'gt': lambda a, b: a > b, 'ge': lambda a, b: a >= b,
}
for i, (a, ka) in enumerate(ops):
    for j, (b, kb) in enumerate(ops):
        both_bool = ka in 'tf' and kb in 'tf'
        for name, fn in binops.items():
            # bool & bool is a bool in CPython; our bool operations give ints.
            if both_bool and name in ('and', 'or', 'xor'):
                continue
            try:
                r = desc(fn(a, b))
            except ZeroDivisionError:
                r = 'E:ZeroDivisionError'
            w('B %s %d %d %s' % (name, i, j, r))
        if b:
            q = Fraction(a, b)
            # Small operands beyond 24 bits are rounded to floats first (then
            # divided): one unit in the last place of slack.
            loose = ka in 'stf' and kb in 'stf' and SMALL_MIN <= a <= SMALL_MAX and SMALL_MIN <= b <= SMALL_MAX and \
                max(abs(a), abs(b)) > 2**24
            # A zero quotient keeps the sign of the division (0 / -2 is -0.0).
            bits = f32bits(q) if q else struct.unpack('<I', struct.pack('<f', a / b))[0]
            w('D %d %d %d %d' % (i, j, bits, loose))
        else:
            w('D %d %d Z 0' % (i, j))
    for s in (0, 1, 2, 15, 16, 29, 30, 31, 32, 33, 63, 64, 65, 100):
        w('S lshift %d %d %s' % (i, s, desc(a << s)))
        w('S rshift %d %d %s' % (i, s, desc(a >> s)))
    w('S lshift %d -1 E:ValueError' % i)
    w('S rshift %d -1 E:ValueError' % i)
    if abs(a) < 2**70:
        for e in (0, 1, 2, 3, 7, 13, 31, 32):
            w('P %d %d %s' % (i, e, desc(a ** e)))
    for name, r in (('neg', -a), ('pos', +a), ('invert', ~a), ('abs', abs(a))):
        w('U %s %d %d' % (name, i, r))
    w('U bool %d %d' % (i, bool(a)))
    # Our hash: the low 32 bits of the magnitude, negated for a negative
    # number, as a 31-bit small integer.
    t = abs(a) & 0xFFFFFFFF
    t = (-t if a < 0 else t) & 0x7FFFFFFF
    w('U hash %d %d' % (i, t - 2**31 if t >= 2**30 else t))
    w('U float %d %d' % (i, f32bits(a)))
    w('U bitlen %d %d' % (i, int(a).bit_length()))
    for spec, base, prefix, letter, comma in (('d', 10, '', 'a', ''), (',', 10, '', 'a', ','),
                                              ('x', 16, '', 'a', ''), ('#_X', 16, '0X', 'A', '_'),
                                              ('#o', 8, '0o', 'a', ''), ('b', 2, '', 'a', ''),
                                              ('_b', 2, '', 'a', '_')):
        w('X %d %d %s %s %s %s' % (i, base, prefix or '-', letter, comma or '-', format(int(a), spec)))
    for n in (0, 1, 2, 3, 4, 5, 8, 9, 17):
        for order in ('big', 'little'):
            for signed in (0, 1):
                try:
                    r = int(a).to_bytes(n, order, signed=bool(signed)).hex() or '-'
                except OverflowError:
                    r = 'E:OverflowError'
                if n == 0 and a == -1 and signed:
                    r = 'E:OverflowError'  # CPython's b'' here is a quirk we do not share
                w('T %d %d %s %d %s' % (i, n, order, signed, r))
for n in (0, 1, 2, 3, 4, 5, 8, 13):
    for _ in range(4):
        data = bytes(random.getrandbits(8) for _ in range(n))
        for order in ('big', 'little'):
            r = int.from_bytes(data, order)
            w('F %s %s %s' % (data.hex() or '-', order, desc(r)))
for _ in range(200):
    bits = random.getrandbits(32)
    f = struct.unpack('<f', struct.pack('<I', bits))[0]
    if f != f:
        r = 'E:ValueError'
    elif f in (float('inf'), float('-inf')):
        r = 'E:OverflowError'
    else:
        r = desc(int(f))
    w('G %d %s' % (bits, r))
for bits in (0x4e800000, 0xce800000, 0x4e7fffff, 0xce800001, 0x3f7fffff, 0xbf7fffff, 0x7f7fffff):
    w('G %d %s' % (bits, desc(int(struct.unpack('<f', struct.pack('<I', bits))[0]))))
texts = ['0', '-0', '+17', '  42  ', '\t-99\n', '0x1F', '0X1f', '0o17', '0b101', '0B1', '000', '0777', '1_000',
         '0x_ff', '1073741823', '1073741824', '-1073741824', '-1073741825', '99999999999999999999999',
         '-0b' + '1' * 80, 'ff', 'zz', 'Z', '', ' ', '-', '0x', '1 2', '12a', '1.5', '9', '0b2']
for text in texts:
    for base in (0, 2, 8, 10, 16, 36):
        try:
            r = desc(int(text, base))
        except ValueError:
            r = 'E:ValueError'
        w('R %d %s %s' % (base, text.encode().hex() or '-', r))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Binary operations of the oracle by name.
const std::map<std::string, qv_binary_op_t> binary_ops = {
    {"add", QV_BINARY_OP_ADD},          {"sub", QV_BINARY_OP_SUBTRACT},  {"mul", QV_BINARY_OP_MULTIPLY},
    {"floordiv", QV_BINARY_OP_FLOOR_DIVIDE}, {"mod", QV_BINARY_OP_MODULO}, {"divmod", QV_BINARY_OP_DIVMOD},
    {"and", QV_BINARY_OP_AND},          {"or", QV_BINARY_OP_OR},         {"xor", QV_BINARY_OP_XOR},
    {"lt", QV_BINARY_OP_LESS},          {"le", QV_BINARY_OP_LESS_EQUAL}, {"eq", QV_BINARY_OP_EQUAL},
    {"gt", QV_BINARY_OP_MORE},          {"ge", QV_BINARY_OP_MORE_EQUAL},
    {"lshift", QV_BINARY_OP_LSHIFT},    {"rshift", QV_BINARY_OP_RSHIFT},
};
// The oracle's "float" and "bitlen" lines are missing here on purpose: they are not unary
// operators, and the test handles them before it looks in this table.
const std::map<std::string, qv_unary_op_t> unary_ops = {
    {"neg", QV_UNARY_OP_NEGATIVE}, {"pos", QV_UNARY_OP_POSITIVE}, {"invert", QV_UNARY_OP_INVERT},
    {"abs", QV_UNARY_OP_ABS},      {"bool", QV_UNARY_OP_BOOL},    {"hash", QV_UNARY_OP_HASH},
};

// Calls obj.name(*pos, **kw) with qstr keyword names. The arguments are laid
// out in a plain array: an exception jumps over this frame.
struct keyword_t {
    qstr name;
    qv_obj_t value;
};
qv_obj_t call_method(qv_obj_t obj, qstr name, std::initializer_list<qv_obj_t> pos,
                     std::initializer_list<keyword_t> kw) {
    // The first two slots are for what qv_load_method stores, the method and its receiver. Eight
    // more hold the arguments, where a keyword takes two slots. A to_bytes call with length, order
    // and signed= uses 2 + 2 = 4 of them. Callers must stay within eight.
    qv_obj_t args[2 + 4 + 2 * 2];
    EXPECT_LE(pos.size() + 2 * kw.size(), 8u);
    qv_load_method(obj, name, args);
    size_t n = 2;
    for (qv_obj_t p : pos) {
        args[n++] = p;
    }
    // Keywords follow the positional arguments as name and value pairs. The call below is given
    // the number of pairs, not of slots, so one keyword counts as 1 although it fills two places.
    for (const keyword_t &k : kw) {
        args[n++] = QV_OBJ_NEW_QSTR(k.name);
        args[n++] = k.value;
    }
    return qv_call_method_n_kw(pos.size(), kw.size(), args);
}

// Reverses the hex text of the oracle, where "-" stands for no bytes. "2d39" is read two digits at
// a time as 0x2d and 0x39, giving "-9".
std::string unhex(const std::string &hex) {
    std::string s;
    for (size_t i = 0; hex != "-" && i < hex.size(); i += 2) {
        s += (char)std::stoul(hex.substr(i, 2), nullptr, 16);
    }
    return s;
}

// Runs in two passes. The first cuts the oracle's output into lines and counts the operands, so
// that their array can be made at its final size. The second handles the lines in order, going by
// the leading letter. The order matters: the script prints all "V" lines first, and later lines
// refer to operands by index into vals.
TEST_F(IntTest, EverythingMatchesCPython) {
    std::string output;
    ASSERT_TRUE(run_python_oracle(ORACLE, "", &output)) << output;
    std::vector<std::string> lines;
    size_t num_vals = 0;
    // The script ends its output with a newline, so the search finds an end for the last line as
    // well, and the loop stops once pos reaches the size.
    for (size_t pos = 0; pos < output.size();) {
        size_t end = output.find('\n', pos);
        lines.push_back(output.substr(pos, end - pos));
        num_vals += lines.back()[0] == 'V';
        pos = end + 1;
    }
    // Operands in a scanned heap block, so that collections keep them.
    qv_obj_t *vals = m_new(qv_obj_t, num_vals);
    size_t checked = 0, failed = 0;
    std::map<std::string, int> failures_by_kind;
    // Counts every comparison but reports at most four failures for a key, so one broken operator
    // cannot flood the log. For "B", "S" and "U" lines the key includes the operation, so "B add"
    // and "B mul" have separate limits. The total in failed still counts the silent ones.
    auto check = [&](const std::string &line, const std::string &got, const std::string &want) {
        ++checked;
        if (got != want) {
            ++failed;
            std::vector<std::string> f = split(line);
            std::string key = f[0] == "B" || f[0] == "S" || f[0] == "U" ? f[0] + " " + f[1] : f[0];
            if (failures_by_kind[key]++ < 4) {
                ADD_FAILURE() << line << "\n  got " << got;
            }
        }
    };

    for (const std::string &line : lines) {
        std::vector<std::string> f = split(line);
        const std::string &kind = f[0];
        if (kind == "V") {
            size_t i = std::stoul(f[1]);
            const std::string &form = f[2], &text = f[3];
            if (form == "t" || form == "f") {
                vals[i] = qv_obj_new_bool(form == "t");
            } else if (form == "o") {
                // This constructor makes an int object even for a value that would fit a small
                // integer, which is the point of the "o" operands. The assertion stops the test if
                // that changes, since the mixed-form cases would no longer test anything.
                vals[i] = qv_obj_new_int_from_ll(std::stoll(text));
                ASSERT_FALSE(qv_obj_is_small_int(vals[i]));
            } else {
                vals[i] = parse_decimal(text);
                // The reader makes int objects only for values beyond a small
                // integer's magnitude.
                long double v = std::stold(text);
                // Both bounds are strict: 1073741823 is expected as a small integer, while
                // -1073741824 is expected as an int object although a small integer could hold it.
                // Rounding in the long double does no harm, as large operands lie far from these
                // limits.
                bool fits_magnitude = v > -1073741824.0L && v < 1073741824.0L;
                check(line + " (form)", qv_obj_is_small_int(vals[i]) ? "s" : "b", fits_magnitude ? "s" : "b");
            }
        } else if (kind == "B" || kind == "S") {
            qv_obj_t a = vals[std::stoul(f[2])];
            // The last operand of a "B" line is an index into vals, but that of an "S" line is the
            // shift count itself, which may be -1.
            qv_obj_t b = kind == "B" ? vals[std::stoul(f[3])] : QV_OBJ_NEW_SMALL_INT(std::stol(f[3]));
            qv_binary_op_t op = binary_ops.at(f[1]);
            // Takes everything after the fourth space instead of a single field, because a divmod
            // result contains spaces. In "B add 3 4 s5" the searches find the spaces at 5, 7 and
            // 9, so the text starts at 10 and is "s5".
            std::string want = line.substr(line.find(' ', line.find(' ', line.find(' ', 2) + 1) + 1) + 1);
            check(line, outcome([&] { return qv_binary_op(op, a, b); }, describe_int), want);
        } else if (kind == "D") {
            qv_obj_t a = vals[std::stoul(f[1])], b = vals[std::stoul(f[2])];
            std::string got = outcome([&] { return qv_binary_op(QV_BINARY_OP_TRUE_DIVIDE, a, b); }, describe_int);
            if (f[3] == "Z") {
                check(line, got, "E:ZeroDivisionError");
            } else if (got.rfind("F ", 0) != 0) {
                // Reached when the division raised or gave something other than a float. The two
                // texts cannot be equal here, so this records a failure that shows what came back.
                check(line, got, "F " + f[3]);
            } else {
                // The quotient as a float object keeps all but its two lowest
                // mantissa bits.
                auto as_object = [](uint32_t bits) {
                    qv_float_t f;
                    memcpy(&f, &bits, 4);
                    return float_bits(qv_obj_float_get(qv_obj_new_float(f)));
                };
                uint32_t want = (uint32_t)std::stoul(f[3]);
                uint32_t got_bits = (uint32_t)std::stoul(got.substr(2));
                // Adding or subtracting 1 in the bit pattern gives the neighbouring float. The
                // oracle sets the flag when both operands are small integers and one is beyond
                // 2**24. For example 16777217 has no exact single precision form and becomes
                // 16777216 before the division, which can move the quotient by one step.
                bool ok = got_bits == as_object(want) ||
                          (f[4] == "1" && (got_bits == as_object(want + 1) || got_bits == as_object(want - 1)));
                check(line, ok ? "ok" : got, "ok");
            }
        } else if (kind == "P") {
            qv_obj_t a = vals[std::stoul(f[1])];
            qv_obj_t e = QV_OBJ_NEW_SMALL_INT(std::stol(f[2]));
            check(line, outcome([&] { return qv_binary_op(QV_BINARY_OP_POWER, a, e); }, describe_int), f[3]);
        } else if (kind == "U") {
            qv_obj_t a = vals[std::stoul(f[2])];
            std::string got;
            if (f[1] == "float") {
                // The value comes back through a plain variable and not a float object, so no
                // mantissa bits are lost and the pattern must match the oracle's exactly, with no
                // slack.
                qv_float_t value = 0;
                EXPECT_TRUE(qv_obj_get_float_maybe(a, &value));
                got = std::to_string(float_bits(value));
            } else if (f[1] == "bitlen") {
                // A bool is replaced by the small integer 0 or 1 first, because the runtime's bool
                // does not have the int methods.
                qv_obj_t x = qv_obj_is_bool(a) ? QV_OBJ_NEW_SMALL_INT(a == qv_const_true) : a;
                got = print_to_string(call_method(x, QV_QSTR_bit_length, {}, {}));
            } else {
                qv_obj_t r = qv_unary_op(unary_ops.at(f[1]), a);
                // The oracle prints unary results with %d, so a bool has to become 1 or 0 here.
                // These lines carry no form letter; the form is checked just for the hash, below.
                got = qv_obj_is_bool(r) ? (r == qv_const_true ? "1" : "0") : print_to_string(r);
                if (f[1] == "hash") {
                    check(line + " (a small integer)", qv_obj_is_small_int(r) ? "yes" : "no", "yes");
                }
            }
            check(line, got, f[3]);
        } else if (kind == "X") {
            qv_obj_t a = vals[std::stoul(f[1])];
            // Starts with a buffer too short for most of the texts, so that growth is tested as
            // well. The formatter may put another block in buf and its size in buf_size, and that
            // block is then ours to free.
            char stack_buf[8];
            char *buf = stack_buf;
            size_t buf_size = sizeof(stack_buf), len;
            const char *prefix = f[3] == "-" ? nullptr : f[3].c_str();
            char comma = f[5] == "-" ? 0 : f[5][0];
            char *text = qv_obj_int_formatted(&buf, &buf_size, &len, a, std::stoi(f[2]), prefix, f[4][0], comma);
            // The text is read through the returned pointer and length, not from buf, since it
            // need not start at the beginning of the buffer. It is copied into a string here,
            // before the block is freed.
            check(line, std::string(text, len), f[6]);
            // The length must be strictly below the buffer size, which leaves room for a
            // terminating zero.
            EXPECT_LT(len, buf_size) << line;
            if (buf != stack_buf) {
                m_free(buf);
            }
        } else if (kind == "T") {
            qv_obj_t a = vals[std::stoul(f[1])];
            if (qv_obj_is_bool(a)) {
                continue; // int methods are not bool's
            }
            qv_obj_t length = QV_OBJ_NEW_SMALL_INT(std::stol(f[2]));
            qv_obj_t order = QV_OBJ_NEW_QSTR(f[3] == "big" ? QV_QSTR_big : QV_QSTR_little);
            qv_obj_t is_signed = qv_obj_new_bool(f[4] == "1");
            std::string got = outcome(
                [&] { return call_method(a, QV_QSTR_to_bytes, {length, order}, {{QV_QSTR_signed, is_signed}}); },
                [](qv_obj_t r) {
                    // The bytes are read with their length, so zero bytes inside the result are
                    // kept and show up in the hex text.
                    size_t len;
                    const char *data = qv_obj_str_get_data(r, &len);
                    return hex_of(data, len);
                });
            check(line, got, f[5]);
        } else if (kind == "F") {
            qv_obj_t data = new_test_buffer(unhex(f[1]));
            qv_obj_t order = QV_OBJ_NEW_QSTR(f[2] == "big" ? QV_QSTR_big : QV_QSTR_little);
            // The receiver 0 just gives access to from_bytes; its value has no part in the result.
            std::string got = outcome(
                [&] { return call_method(QV_OBJ_NEW_SMALL_INT(0), QV_QSTR_from_bytes, {data, order}, {}); },
                describe_int);
            check(line, got, f[3]);
        } else if (kind == "G") {
            uint32_t bits = (uint32_t)std::stoul(f[1]);
            qv_float_t value;
            // The float is rebuilt from its bits, so infinities and NaNs arrive exactly as the
            // oracle drew them. They should raise OverflowError and ValueError; the rest are cut
            // towards zero.
            memcpy(&value, &bits, 4);
            check(line, outcome([&] { return qv_obj_new_int_from_float(value); }, describe_int), f[2]);
        } else if (kind == "R") {
            // The text is kept outside the lambda, so an exception raised while reading it does
            // not jump over the string's destructor.
            std::string text = unhex(f[2]);
            int base = std::stoi(f[1]);
            std::string got = outcome(
                [&] {
                    // Base 10 goes through int() of a buffer object.
                    qv_obj_t args[1] = {new_test_buffer(text)};
                    return base == 10 ? QV_OBJ_TYPE_GET_SLOT(&qv_type_int, make_new)(&qv_type_int, 1, 0, args)
                                      : qv_parse_num_integer(text.data(), text.size(), base, nullptr);
                },
                describe_int);
            // The reader makes an int object for any value beyond a small
            // integer's magnitude (so -2**30 too); CPython only knows values.
            std::string want = f[3];
            if (want == "s-1073741824") {
                want = "b-1073741824";
            }
            check(line, got, want);
        } else {
            // A line of an unknown kind is a failure and not skipped, so a new kind added to the
            // script cannot go unchecked.
            ADD_FAILURE() << "unknown oracle line: " << line;
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << checked << " checks";
    // Guards against output that is empty or cut short, which would otherwise pass with nothing
    // compared. The usual number is far higher: 67 operands paired with each other under 14
    // operators already give over 62000 lines.
    EXPECT_GT(checked, 10000u);
    m_free(vals);
}

// Where the text rules are ours: "_" is skipped anywhere, and the error
// names the base (0 for a leading zero under base 0).
TEST_F(IntTest, ReaderLeniencyAndMessages) {
    struct case_t {
        const char *text;
        int base;
        const char *want;
    };
    // Base 0 takes the base from the prefix, so "0x_1_f" is read as hex 1f, which is 31. The
    // wanted text is either the printed value or the exception's type and message.
    const case_t cases[] = {
        {"1__0", 10, "10"},
        {"_1", 10, "1"},
        {"1_", 0, "1"},
        {"0x_1_f", 0, "31"},
        {"0777", 0, "ValueError: invalid syntax for integer with base 0"},
        {"9", 8, "ValueError: invalid syntax for integer with base 8"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"\xd9\xa3", 10, "ValueError: invalid syntax for integer with base 10"}, // only ASCII digits
        {"12", 1, "ValueError: base must be 2-36"},
        {"12", 37, "ValueError: base must be 2-36"},
        {"12", -1, "ValueError: base must be 2-36"},
    };
    for (const case_t &c : cases) {
        std::string got = outcome([&] { return qv_parse_num_integer(c.text, strlen(c.text), c.base, nullptr); },
                                  [](qv_obj_t r) { return print_to_string(r); });
        // outcome() gives just the exception type, so a failing case is read a second time to get
        // the message too.
        if (got.rfind("E:", 0) == 0) {
            got = raised_by([&] { qv_parse_num_integer(c.text, strlen(c.text), c.base, nullptr); });
        }
        EXPECT_EQ(got, c.want) << c.text << " base " << c.base;
    }
}

// A number in source text that the reader rejects is a SyntaxError at the
// token's line.
TEST_F(IntTest, ErrorInSourceIsSyntaxError) {
    const char *src = "\n\n0777\n";
    // The source is a string literal, so the lexer is told that it does not own the memory.
    qv_lexer_t *lex = qv_lexer_new_from_str_len(qstr_from_str("<num>"), src, strlen(src), QV_READER_MEM_NOT_OWNED);
    // The digits are passed in directly; the lexer is there to supply the file name and line for
    // the error.
    qv_obj_t exc = catch_exception([&] { qv_parse_num_integer("0777", 4, 0, lex); });
    ASSERT_NE(exc, QV_OBJ_NULL);
    EXPECT_EQ(qv_obj_get_type(exc), &qv_type_SyntaxError);
    size_t n;
    size_t *tb;
    qv_obj_exception_get_traceback(exc, &n, &tb);
    // One traceback entry takes three slots. The first two, file name and line, are checked below.
    // The line is compared with the lexer's own token line, so the lexer has to stay alive until
    // then.
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(qstr_str(tb[0]), "<num>");
    EXPECT_EQ(tb[1], lex->tok_line);
    qv_lexer_free(lex);
}

// Values that fit a small integer but come out of the operations that always
// make int objects still compare, hash and print like small integers.
TEST_F(IntTest, BothFormsOfOneValueAgree) {
    // The last two values are the ends of the small integer range, 2**30 - 1 and -2**30.
    for (long long v : {0LL, 1LL, -1LL, 1073741823LL, -1073741824LL}) {
        qv_obj_t big = qv_obj_new_int_from_ll(v);
        qv_obj_t small = QV_OBJ_NEW_SMALL_INT(v);
        ASSERT_FALSE(qv_obj_is_small_int(big));
        EXPECT_TRUE(qv_obj_equal(big, small)) << v;
        EXPECT_TRUE(qv_obj_equal(small, big)) << v;
        // Equal values must hash alike, or a dict could miss a key stored in the other form. The
        // results are compared as objects, so their representation must match too.
        EXPECT_EQ(qv_unary_op(QV_UNARY_OP_HASH, big), qv_unary_op(QV_UNARY_OP_HASH, small)) << v;
        EXPECT_EQ(print_to_string(big), print_to_string(small));
        EXPECT_EQ(qv_obj_int_get_checked(big), v);
    }
    // 2**40 hashes like 0: only the low 32 bits count.
    qv_obj_t two_40 = qv_binary_op(QV_BINARY_OP_LSHIFT, QV_OBJ_NEW_SMALL_INT(1), QV_OBJ_NEW_SMALL_INT(40));
    EXPECT_EQ(qv_unary_op(QV_UNARY_OP_HASH, two_40), QV_OBJ_NEW_SMALL_INT(0));
    // -(2**30) from a unary minus stays an int object.
    qv_obj_t r = qv_unary_op(QV_UNARY_OP_NEGATIVE, qv_obj_new_int_from_ll(1073741824LL));
    EXPECT_FALSE(qv_obj_is_small_int(r));
    EXPECT_EQ(print_to_string(r), "-1073741824");
}

TEST_F(IntTest, CheckedConversionAndErrors) {
    // 2147483648 is 2**31, one more than a signed 32-bit word can hold, while -2**31 on the next
    // line still fits.
    EXPECT_EQ(raised_by([] { qv_obj_int_get_checked(parse_decimal("2147483648")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(qv_obj_int_get_checked(parse_decimal("-2147483648")), INT32_MIN);
    // 4294967297 is 2**32 + 1, so the low 32 bits leave 1; the negative number keeps its sign and
    // gives -1.
    EXPECT_EQ(qv_obj_int_get_truncated(parse_decimal("4294967297")), 1);
    EXPECT_EQ(qv_obj_int_get_truncated(parse_decimal("-4294967297")), -1);
    qv_obj_t seven = QV_OBJ_NEW_SMALL_INT(7);
    EXPECT_EQ(raised_by([&] { call_method(seven, QV_QSTR_to_bytes, {QV_OBJ_NEW_SMALL_INT(-1)}, {}); }),
              "ValueError");
    // The name "int" is used as a string that is neither "big" nor "little". The length, 7, is
    // valid, so the byte order is what gets refused.
    EXPECT_EQ(raised_by([&] { call_method(seven, QV_QSTR_to_bytes, {seven, QV_OBJ_NEW_QSTR(QV_QSTR_int)}, {}); }),
              "ValueError: invalid byteorder");
    // Signed: the top bit of the most significant byte is the sign.
    EXPECT_EQ(call_method(seven, QV_QSTR_from_bytes, {new_test_buffer("a")}, {{QV_QSTR_signed, qv_const_true}}),
              QV_OBJ_NEW_SMALL_INT('a'));
    EXPECT_EQ(call_method(seven, QV_QSTR_from_bytes, {new_test_buffer("\xff")}, {{QV_QSTR_signed, qv_const_true}}),
              QV_OBJ_NEW_SMALL_INT(-1));
    EXPECT_EQ(raised_by([&] { call_method(seven, QV_QSTR_to_bytes, {QV_OBJ_NEW_SMALL_INT(1)}, {}); }),
              "no exception");
    qv_obj_t big = parse_decimal("123456789012345678901234567890");
    // The value needs 97 bits, so 13 bytes would be the least that hold it, and four must fail.
    EXPECT_EQ(raised_by([&] { call_method(big, QV_QSTR_to_bytes, {QV_OBJ_NEW_SMALL_INT(4)}, {}); }),
              "OverflowError: int doesn't fit in 4 bytes");
    EXPECT_EQ(raised_by([&] { qv_binary_op(QV_BINARY_OP_LSHIFT, big, big); }),
              "OverflowError: overflow converting long int to machine word");
    // Shifting a big value right by a huge count leaves its sign.
    qv_obj_t neg = qv_unary_op(QV_UNARY_OP_NEGATIVE, big);
    // Right shift rounds towards minus infinity, so a negative number ends at -1 and not at 0.
    EXPECT_EQ(print_to_string(qv_binary_op(QV_BINARY_OP_RSHIFT, neg, big)), "-1");
    EXPECT_EQ(print_to_string(qv_binary_op(QV_BINARY_OP_RSHIFT, big, big)), "0");
}

TEST_F(IntTest, MixedWithFloatsAndOtherTypes) {
    qv_obj_t big = parse_decimal("1099511627776"); // 2**40, exact as a float
    // Near 2**40 single precision floats are 2**17 apart, so adding 0.5 changes nothing and the
    // sum is exactly 2**40.
    qv_float_t sum = qv_obj_float_get(qv_binary_op(QV_BINARY_OP_ADD, big, qv_obj_new_float(0.5f)));
    EXPECT_EQ(sum, 1099511627776.0f);
    EXPECT_TRUE(qv_obj_equal(big, qv_obj_new_float(1099511627776.0f)));
    EXPECT_TRUE(qv_obj_equal(qv_obj_new_float(1099511627776.0f), big));
    EXPECT_FALSE(qv_obj_equal(big, qv_obj_new_float(1.5f)));
    EXPECT_EQ(qv_obj_float_get(qv_binary_op(QV_BINARY_OP_POWER, QV_OBJ_NEW_SMALL_INT(2), QV_OBJ_NEW_SMALL_INT(-1))),
              0.5f);
    // The reciprocal of a power of two is exact and its low mantissa bits are zero, so plain
    // equality holds even after the value has been stored in a float object.
    EXPECT_EQ(qv_obj_float_get(qv_binary_op(QV_BINARY_OP_POWER, big, QV_OBJ_NEW_SMALL_INT(-1))),
              1.0f / 1099511627776.0f);
    // Huge quotients are rounded once, not through infinities: 10**40 / 10**39.
    qv_obj_t e40 = parse_decimal("10000000000000000000000000000000000000000");
    qv_obj_t e39 = parse_decimal("1000000000000000000000000000000000000000");
    // The largest single precision value is about 3.4e38, so both operands would become infinite
    // if converted first, and their quotient would be NaN instead of 10.
    EXPECT_EQ(qv_obj_float_get(qv_binary_op(QV_BINARY_OP_TRUE_DIVIDE, e40, e39)), 10.0f);
    EXPECT_EQ(raised_by([&] { qv_binary_op(QV_BINARY_OP_MULTIPLY, big, qv_const_none); }).rfind("TypeError", 0), 0u);
    EXPECT_EQ(raised_by([&] { qv_binary_op(QV_BINARY_OP_TRUE_DIVIDE, big, QV_OBJ_NEW_SMALL_INT(0)); }),
              "ZeroDivisionError: division by zero");
    qv_obj_t args[1] = {qv_const_none};
    EXPECT_EQ(raised_by([&] { QV_OBJ_TYPE_GET_SLOT(&qv_type_int, make_new)(&qv_type_int, 1, 0, args); }),
              "TypeError: can't convert NoneType to int");
}

// Three-argument power against CPython (which also takes negative exponents
// as modular inverses; ours refuses them).
TEST_F(IntTest, PowerWithModulus) {
    // The script prints "ValueError" itself for a negative exponent or a zero modulus. For 2, -1,
    // 5 CPython would return the inverse 3, and a zero modulus would raise and end the script
    // early.
    const char *script = "import sys\n"
                         "for line in open(sys.argv[1]):\n"
                         "    b, e, m = map(int, line.split())\n"
                         "    print(pow(b, e, m) if e >= 0 and m else 'ValueError')\n";
    // The sign of the result follows the modulus: (-7)**3 is -343, which gives 7 modulo 10, while
    // 7**3 modulo -10 gives -7. Anything modulo 1 is 0, even with exponent 0.
    const char *cases[][3] = {
        {"4", "13", "497"},     {"-7", "3", "10"},   {"7", "3", "-10"},     {"5", "0", "1"},
        {"2", "-1", "5"},       {"2", "3", "0"},     {"-1", "99999", "7"},  {"0", "0", "7"},
        {"123456789012345678901234567890", "65537", "1000000007"},
        {"987654321987654321", "123456789123456789", "-340282366920938463463374607431768211297"},
    };
    std::string input;
    for (auto &c : cases) {
        input += std::string(c[0]) + " " + c[1] + " " + c[2] + "\n";
    }
    std::string expected;
    ASSERT_TRUE(run_python_oracle(script, input, &expected)) << expected;
    std::string got;
    for (auto &c : cases) {
        std::string r = outcome([&] { return qv_obj_int_pow3(parse_decimal(c[0]), parse_decimal(c[1]), parse_decimal(c[2])); },
                                [](qv_obj_t o) { return print_to_string(o); });
        // The "E:" mark is removed so that an exception reads as its bare type name, the way the
        // script prints it.
        got += (r.rfind("E:", 0) == 0 ? r.substr(2) : r) + "\n";
    }
    EXPECT_EQ(got, expected);
}

} // namespace
