// Printing: qv_printf's directives, padding, the integer and float printers,
// and growable strings. Where the printers mean the same as Python's
// formatting (%-formatting and format()), CPython is the oracle and is run
// at test time; our own directives have checked-in expectations.
#include <string>
#include <vector>

#include "python_oracle.h"
#include "tests/unit/errors_test_env.h"

namespace {

class PrintTest : public ErrorsHeapTest {};

// Formats into a std::string, so a case can be written as one expression. The arguments pass
// through C varargs unconverted, so each must already have the type its directive reads; that is
// why callers cast qstr constants and null pointers.
std::string printf_to_string(const char *fmt, ...) {
    std::string out;
    qv_print_t print = string_sink(&out);
    va_list ap;
    va_start(ap, fmt);
    int n = qv_vprintf(&print, fmt, ap);
    va_end(ap);
    // The count is in bytes, and a negative return would turn into a huge size_t and fail here
    // too. The check doesn't stop the test, so the text is still returned for comparison.
    EXPECT_EQ((size_t)n, out.size()) << "returned count for " << fmt;
    return out;
}

// One argument of a qv_printf case, as Python sees it and as C passes it.
struct printf_case_t {
    const char *fmt;
    // Picks both the argument that goes to C and the 'i' or 's' tag that tells the script whether
    // to convert the field with int().
    bool is_int;
    int int_arg;
    const char *str_arg;
};

// A format must not contain a tab or newline, because each row travels to Python as one
// tab-separated line. Rows with is_int false need a non-null str_arg. The trailing '|' in some
// rows makes padding on the right visible in a mismatch.
const printf_case_t printf_cases[] = {
    {"%d", true, 0, nullptr},       {"%d", true, -42, nullptr},      {"%5d", true, 42, nullptr},
    {"%-5d|", true, -42, nullptr},  {"%05d", true, -42, nullptr},    {"%+d", true, 7, nullptr},
    {"% d", true, 7, nullptr},      {"%+05d", true, 7, nullptr},     {"%-05d|", true, -42, nullptr},
    {"%d", true, INT32_MIN, nullptr}, {"%d", true, INT32_MAX, nullptr}, {"%x", true, 255, nullptr},
    {"%X", true, 48879, nullptr},   {"%08x", true, 48879, nullptr},  {"%u", true, 123456, nullptr},
    {"%c", true, 'Z', nullptr},     {"%3c|", true, 'Z', nullptr},    {"%s", false, 0, "abc"},
    {"%5s|", false, 0, "ab"},       {"%-5s|", false, 0, "ab"},       {"%.3s", false, 0, "abcdef"},
    {"%.0s|", false, 0, "abc"},     {"%6.2s|", false, 0, "abc"},     {"100%%", true, 0, nullptr},
    {"a%%b%d.", true, 5, nullptr},
};

TEST_F(PrintTest, PrintfDirectivesMatchPython) {
    // A format with '%%' but no '%d', such as "100%%", is applied to an empty tuple, since Python
    // rejects unused arguments where C ignores them. "a%%b%d." contains '%d' and so takes the
    // normal path with its argument 5.
    std::string script = "import sys\nfor line in open(sys.argv[1]):\n"
                         "    fmt, kind, arg = line.rstrip('\\n').split('\\t')\n"
                         "    fmt = fmt.replace('%u', '%d')\n"
                         "    if '%%' in fmt and '%d' not in fmt: print(fmt % ()); continue\n"
                         "    v = int(arg) if kind == 'i' else arg\n"
                         "    if fmt.endswith('c') or fmt.endswith('c|'): v = chr(v)\n"
                         "    print(fmt % v)\n";
    std::string input;
    for (const printf_case_t &c : printf_cases) {
        input += std::string(c.fmt) + "\t" + (c.is_int ? "i" : "s") + "\t" +
                 (c.is_int ? std::to_string(c.int_arg) : c.str_arg) + "\n";
    }
    std::string expected;
    ASSERT_TRUE(run_python_oracle(script, input, &expected)) << expected;
    std::string got;
    for (const printf_case_t &c : printf_cases) {
        // The two calls can't be merged: the type of a variadic argument is fixed at compile time,
        // so int and string need a call each. Rows are visited in the same order as for the input,
        // which keeps output lines paired.
        got += (c.is_int ? printf_to_string(c.fmt, c.int_arg) : printf_to_string(c.fmt, c.str_arg)) + "\n";
    }
    EXPECT_EQ(got, expected);
}

TEST_F(PrintTest, PrintfOwnDirectives) {
    // Zero padding goes between sign and digits, and the sign counts towards the width: -42 in
    // %05d gives "-0042". The four directives must also take their arguments in order.
    EXPECT_EQ(printf_to_string("%5s|%-5s|%05d|%x", "ab", "cd", -42, 255), "   ab|cd   |-0042|ff");
    EXPECT_EQ(printf_to_string("%s", (const char *)nullptr), "(null)");
    // %b prints an int argument as a truth value; in %-6b the four letters of "true" are followed
    // by two spaces.
    EXPECT_EQ(printf_to_string("%b %b %-6b|", 1, 0, 1), "true false true  |");
    // %q takes a qstr number and prints its text, with precision and width as for %s: precision 4
    // cuts "__name__" to "__na", and width 8 puts two spaces before "append".
    EXPECT_EQ(printf_to_string("<%q> <%.4q> <%8q>", (qstr)QV_QSTR___name__, (qstr)QV_QSTR___name__,
                               (qstr)QV_QSTR_append),
              "<__name__> <__na> <  append>");
    EXPECT_EQ(printf_to_string("%S", QV_ERROR_TEXT("maximum recursion depth exceeded")),
              "maximum recursion depth exceeded");
    EXPECT_EQ(printf_to_string("[%.7S]", QV_ERROR_TEXT("maximum recursion depth exceeded")), "[maximum]");
    // A negative precision given through '*' prints no text at all, so "xyz" vanishes after the
    // '|'. In standard C printf it would count as no precision and print the whole string.
    EXPECT_EQ(printf_to_string("%.*s|%.*s", 2, "abcdef", -3, "xyz"), "ab|");
    // %P changes only the digits to upper case; the "0x" prefix stays lower case.
    EXPECT_EQ(printf_to_string("%p %P", (void *)0xbeef, (void *)0xbeef), "0xbeef 0xBEEF");
    EXPECT_EQ(printf_to_string("%ld", 12), "12");
    EXPECT_EQ(printf_to_string("%.2f %g %e", 1.5, 0.25, 1024.0), "1.50 0.25 1.024000e+03");
}

TEST_F(PrintTest, CompressedFormats) {
    std::string out;
    qv_print_t print = string_sink(&out);
    int n = qv_cprintf(&print, QV_ERROR_TEXT("%q must be %d-%d"), (qstr)QV_QSTR_index, 0, 9);
    EXPECT_EQ(out, "index must be 0-9");
    EXPECT_EQ((size_t)n, out.size());
}

// ---- padding, integers and floats against format() ------------------------------------------

struct strn_case_t {
    const char *text;
    unsigned flags;
    // A code point rather than a byte: 0x20AC is written as three bytes of UTF-8 for each position
    // it fills.
    unichar fill;
    int width;
    const char *python; // the equivalent format spec
};

// Flags of 0 mean right-adjusted, hence '>' in those specs. When centring leaves an odd number of
// fill characters, the extra one goes to the right: "ab" in 5 gets one space before and two after.
// A width below the text length, as for "abc" in 2, neither pads nor cuts.
const strn_case_t strn_cases[] = {
    {"ab", QV_PF_CENTER_ADJUST, ' ', 6, "^6"}, {"ab", QV_PF_CENTER_ADJUST, ' ', 5, "^5"},
    {"ab", QV_PF_CENTER_ADJUST, ' ', 3, "^3"}, {"ab", QV_PF_LEFT_ADJUST, '*', 5, "*<5"},
    {"ab", 0, '-', 5, "->5"},                  {"abc", 0, ' ', 2, ">2"},
    {"ab", 0, 0x20AC, 4, "\u20ac>4"},          {"", 0, ' ', 40, ">40"},
    {"x", QV_PF_CENTER_ADJUST, '.', 37, ".^37"},
};

TEST_F(PrintTest, PaddingMatchesFormat) {
    std::string script = "import sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n"
                         "    text, spec = line.rstrip('\\n').split('\\t')\n"
                         "    print(format(text, spec))\n";
    std::string input, got;
    for (const strn_case_t &c : strn_cases) {
        input += std::string(c.text) + "\t" + c.python + "\n";
        std::string out;
        qv_print_t print = string_sink(&out);
        int n = qv_print_strn(&print, c.text, strlen(c.text), c.flags, c.fill, c.width);
        // Width counts characters but the result counts bytes: "ab" padded to 4 with 0x20AC has
        // two fill characters of three bytes each, so 8 is returned.
        EXPECT_EQ((size_t)n, out.size());
        got += out + "\n";
    }
    std::string expected;
    ASSERT_TRUE(run_python_oracle(script, input, &expected)) << expected;
    EXPECT_EQ(got, expected);
}

struct int_case_t {
    long long value;
    unsigned base;
    char base_char;
    unsigned flags;
    unichar fill;
    int width;
    // 0 stands for no precision, as in the rows that use format() specs.
    int prec;
    const char *python; // "%..." with % or a format() spec
};

// The separator character itself is stored in the flags word, shifted to QV_PF_SEP_POS, so it can
// be combined with the flag bits by '|'.
#define SEP(c) ((unsigned)(c) << QV_PF_SEP_POS)

// With zero padding and a separator, the zeros are grouped too and the result may not start with a
// separator. So 1234 gives "0,001,234" for width 9 and also for width 8, where ",001,234" would
// have fitted exactly. Hex digits group in fours: 0x1234 in width 10 becomes "0_0000_1234", 11
// characters.
const int_case_t int_cases[] = {
    {0, 10, 'a', 0, ' ', 0, 0, "d"},
    {-123, 10, 'a', 0, ' ', 8, 0, ">8d"},
    {123, 10, 'a', QV_PF_SHOW_SIGN, ' ', 0, 0, "+d"},
    {123, 10, 'a', QV_PF_SPACE_SIGN, ' ', 0, 0, " d"},
    {-123, 10, 'a', QV_PF_PAD_AFTER_SIGN, '0', 8, 0, "08d"},
    {123, 10, 'a', QV_PF_LEFT_ADJUST, '*', 8, 0, "*<8d"},
    {123, 10, 'a', QV_PF_CENTER_ADJUST, '*', 8, 0, "*^8d"},
    {255, 16, 'a', QV_PF_SHOW_PREFIX, ' ', 0, 0, "#x"},
    {255, 16, 'A', QV_PF_SHOW_PREFIX, ' ', 0, 0, "#X"},
    {-255, 16, 'a', QV_PF_SHOW_PREFIX | QV_PF_PAD_AFTER_SIGN, '0', 10, 0, "#010x"},
    {5, 2, 'a', QV_PF_SHOW_PREFIX, ' ', 0, 0, "#b"},
    {15, 8, 'a', QV_PF_SHOW_PREFIX | QV_PF_SHOW_OCTAL_LETTER, ' ', 0, 0, "#o"},
    {1234, 10, 'a', QV_PF_PAD_AFTER_SIGN | SEP(','), '0', 9, 0, "09,d"},
    {1234, 10, 'a', QV_PF_PAD_AFTER_SIGN | SEP(','), '0', 8, 0, "08,d"},
    {-1234567, 10, 'a', QV_PF_PAD_AFTER_SIGN | SEP(','), '0', 13, 0, "013,d"},
    {1234567, 10, 'a', SEP(','), ' ', 0, 0, ",d"},
    {0x12345678, 16, 'a', QV_PF_PAD_AFTER_SIGN | SEP('_'), '0', 12, 0, "012_x"},
    {0x1234, 16, 'a', QV_PF_PAD_AFTER_SIGN | SEP('_'), '0', 10, 0, "010_x"},
    {123456789012345678LL, 10, 'a', SEP('_'), ' ', 30, 0, ">30_d"},
    {-98765432109876543LL, 16, 'A', QV_PF_SHOW_PREFIX, ' ', 0, 0, "#X"},
    // Precision: %-formatting pads the digits with zeros to prec.
    {42, 10, 'a', 0, ' ', 0, 5, "%.5d"},
    {-42, 10, 'a', 0, ' ', 8, 5, "%8.5d"},
    {42, 10, 'a', QV_PF_LEFT_ADJUST, ' ', 8, 5, "%-8.5d|"},
    {255, 16, 'a', QV_PF_SHOW_PREFIX, ' ', 9, 5, "%#9.5x"},
    {42, 10, 'a', QV_PF_SHOW_SIGN, ' ', 0, 4, "%+.4d"},
    {42, 10, 'a', QV_PF_PAD_AFTER_SIGN, '0', 3, 6, "%03.6d"},
};

TEST_F(PrintTest, IntegersMatchPython) {
    std::string script = "import sys\nfor line in open(sys.argv[1]):\n"
                         "    value, spec = line.rstrip('\\n').split('\\t')\n"
                         "    print(spec % int(value) if spec.startswith('%') else format(int(value), spec))\n";
    std::string input, got;
    for (const int_case_t &c : int_cases) {
        input += std::to_string(c.value) + "\t" + c.python + "\n";
        std::string out;
        qv_print_t print = string_sink(&out);
        // Values in the small-int range use the small-int macro; the others need an int object, so
        // the choice has to be made for each row.
        bool small = c.value >= QV_SMALL_INT_MIN && c.value <= QV_SMALL_INT_MAX;
        qv_obj_t x = small ? QV_OBJ_NEW_SMALL_INT(c.value) : qv_obj_new_int_from_ll(c.value);
        int n = qv_print_qv_int(&print, x, c.base, c.base_char, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ((size_t)n, out.size()) << c.python;
        // A '|' ending a %-spec is printed by Python but not by qv_print_qv_int, so it is added
        // here. This must come after the count check, which compares n with the printer's own
        // output.
        if (std::string(c.python).back() == '|') {
            out += "|";
        }
        got += out + "\n";
    }
    std::string expected;
    ASSERT_TRUE(run_python_oracle(script, input, &expected)) << expected;
    EXPECT_EQ(got, expected);
}

TEST_F(PrintTest, BoolPrintsAsAnInteger) {
    std::string out;
    qv_print_t print = string_sink(&out);
    // True is accepted where an int object is expected and counts as 1, here zero-padded to three
    // digits.
    qv_print_qv_int(&print, qv_const_true, 10, 'a', QV_PF_PAD_AFTER_SIGN, '0', 3, 0);
    EXPECT_EQ(out, "001");
}

struct float_case_t {
    float value;
    char fmt;
    unsigned flags;
    unichar fill;
    int width;
    // -1 means that no precision was given; 0 would be a real precision for floats.
    int prec;
    const char *python; // format() spec ("r": repr); values are exact in single precision
};

const float_case_t float_cases[] = {
    {1.5f, 'f', 0, ' ', 0, 2, ".2f"},
    {-1.5f, 'f', QV_PF_PAD_AFTER_SIGN, '0', 8, 2, "08.2f"},
    {1.5f, 'f', QV_PF_SHOW_SIGN, ' ', 8, 2, "+8.2f"},
    {1.5f, 'f', QV_PF_SPACE_SIGN | QV_PF_LEFT_ADJUST, ' ', 8, 2, "< 8.2f"},
    {0.25f, 'e', 0, ' ', 0, 3, ".3e"},
    {1024.0f, 'E', 0, ' ', 0, 1, ".1E"},
    {2.0f, 'g', QV_PF_ALWAYS_DECIMAL, ' ', 0, -1, "r"},
    {0.125f, 'g', QV_PF_ALWAYS_DECIMAL, ' ', 0, -1, "r"},
    {25.0f, 'f', QV_PF_ADD_PERCENT, ' ', 0, 1, ".1%"}, // the caller has multiplied by 100
    {-0.5f, 'g', QV_PF_CENTER_ADJUST, '*', 10, -1, "*^10g"},
};

TEST_F(PrintTest, FloatsMatchPython) {
    // format() with '%' multiplies by 100 itself, so the script divides first: 25.0 becomes 0.25
    // and prints as "25.0%".
    std::string script = "import sys\nfor line in open(sys.argv[1]):\n"
                         "    value, spec = line.rstrip('\\n').split('\\t')\n"
                         "    v = float(value)\n"
                         "    print(repr(v) if spec == 'r' else format(v / 100 if spec.endswith('%') else v, spec))\n";
    std::string input, got;
    for (const float_case_t &c : float_cases) {
        char value[32];
        // Nine significant digits are enough to carry any single-precision value through text
        // unchanged.
        snprintf(value, sizeof(value), "%.9g", (double)c.value);
        input += std::string(value) + "\t" + c.python + "\n";
        std::string out;
        qv_print_t print = string_sink(&out);
        int n = qv_print_float(&print, c.fmt, c.flags, c.fill, c.value, c.width, c.prec);
        EXPECT_EQ((size_t)n, out.size()) << c.python;
        got += out + "\n";
    }
    std::string expected;
    ASSERT_TRUE(run_python_oracle(script, input, &expected)) << expected;
    EXPECT_EQ(got, expected);
}

// ---- growable strings -----------------------------------------------------------------------

std::string contents(const vstr_t &v) {
    // Goes by len, so the buffer needs no terminating NUL and bytes beyond the text are left out.
    return std::string(v.buf, v.len);
}

TEST_F(PrintTest, VstrEditing) {
    // One string is edited all the way through, so each expectation depends on the steps before
    // it.
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u) << "an allocation of 0 becomes 1";
    vstr_add_str(&v, "hello");
    vstr_add_char(&v, 0x20AC);
    EXPECT_EQ(contents(v), "hello\xE2\x82\xAC");
    vstr_add_char(&v, 'A');
    vstr_add_char(&v, 0xE9);
    vstr_add_char(&v, 0x1F600);
    // The literal is split before 'A' because a hex escape takes in every hex digit that follows
    // it. The characters added take 3, 1, 2 and 4 bytes.
    EXPECT_EQ(contents(v), "hello\xE2\x82\xAC" "A\xC3\xA9\xF0\x9F\x98\x80");

    vstr_reset(&v);
    vstr_add_str(&v, "abcdef");
    vstr_ins_byte(&v, 0, '<');
    vstr_ins_byte(&v, 100, '>'); // clamped to the end
    // Only the low byte of 0x20AC, 0xAC, goes in at index 1, so the text isn't valid UTF-8 until
    // the next cut removes it.
    vstr_ins_char(&v, 1, 0x20AC); // one byte, not encoded
    EXPECT_EQ(contents(v), std::string("<\xAC" "abcdef>"));
    vstr_cut_out_bytes(&v, 1, 1);
    EXPECT_EQ(contents(v), "<abcdef>");
    vstr_cut_out_bytes(&v, 20, 3); // beyond the end: nothing
    EXPECT_EQ(contents(v), "<abcdef>");
    vstr_cut_out_bytes(&v, 3, 100); // reaching the end: truncate
    EXPECT_EQ(contents(v), "<ab");
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_EQ(contents(v), "<a");
    // Cutting more bytes than are left empties the string instead of wrapping the length below
    // zero.
    vstr_cut_tail_bytes(&v, 10);
    EXPECT_EQ(v.len, 0u);
    EXPECT_STREQ(vstr_null_terminated_str(&v), "");
    vstr_printf(&v, "%d-%s", 12, "x");
    EXPECT_STREQ(vstr_null_terminated_str(&v), "12-x");
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(PrintTest, VstrGrowth) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_strn(&v, "abcd", 4);
    // Filling the allocation exactly doesn't grow it; no room is kept for a NUL at this point.
    EXPECT_EQ(v.alloc, 4u);
    vstr_add_byte(&v, 'e'); // needs 5: (5 rounded down to 8) + 24
    EXPECT_EQ(v.alloc, 24u);
    vstr_add_len(&v, 30); // needs 35: 32 + 24
    EXPECT_EQ(v.alloc, 56u);
    EXPECT_EQ(v.len, 35u);
    // Adds exactly 10 to the allocation, 56 to 66, without the rounding used above. The pointer
    // returned is the start of the new room at offset 56, not the end of the text at 35.
    char *p = vstr_extend(&v, 10);
    EXPECT_EQ(v.alloc, 66u);
    EXPECT_EQ(p, v.buf + 56);
    vstr_t *h = vstr_new(3);
    // Four bytes into an allocation of three, so the heap-allocated string has to grow as well.
    vstr_add_str(h, "heap");
    EXPECT_EQ(contents(*h), "heap");
    vstr_free(h);
}

TEST_F(PrintTest, VstrInitLenAndPrintSink) {
    vstr_t v;
    // The length is set at once, before any text is written, and the allocation keeps at least one
    // more byte for a NUL.
    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    EXPECT_GE(v.alloc, 6u);
    vstr_t w;
    qv_print_t print;
    // Ties the print sink to w. The 9 bytes of "answer=42" outgrow the initial 2, so printing has
    // to carry on into the enlarged buffer.
    vstr_init_print(&w, 2, &print);
    qv_printf(&print, "%s=%d", "answer", 42);
    EXPECT_EQ(contents(w), "answer=42");
    // A length of all ones cannot be allocated.
    qv_obj_t exc = catch_exception([] {
        vstr_t big;
        // Adding the byte for the NUL to this length would wrap to 0, so it must end in
        // MemoryError and not in a tiny allocation.
        vstr_init_len(&big, SIZE_MAX);
    });
    EXPECT_TRUE(exc != QV_OBJ_NULL && qv_obj_get_type(exc) == &qv_type_MemoryError);
}

TEST_F(PrintTest, FixedVstrRaisesInsteadOfGrowing) {
    char buf[8];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_strn(&v, "1234567", 7);
    EXPECT_STREQ(vstr_null_terminated_str(&v), "1234567") << "the NUL still fits";
    // Each entry starts with 7 of the 8 bytes used and asks for more than the one left. The
    // add_byte entry needs two calls because the first still fits, and the last entry fills the
    // buffer so that only the NUL lacks room.
    const struct {
        const char *what;
        void (*grow)(vstr_t *);
    } growths[] = {
        {"add_strn", [](vstr_t *f) { vstr_add_strn(f, "89", 2); }},
        {"add_byte", [](vstr_t *f) { vstr_add_byte(f, 'x'), vstr_add_byte(f, 'y'); }},
        {"add_char", [](vstr_t *f) { vstr_add_char(f, 0x20AC); }},
        {"extend", [](vstr_t *f) { vstr_extend(f, 1); }},
        {"null_terminated_str when full", [](vstr_t *f) { vstr_add_byte(f, 'x'), vstr_null_terminated_str(f); }},
    };
    for (const auto &g : growths) {
        // Set up again for each entry, since the one before may have used the last byte.
        vstr_init_fixed_buf(&v, sizeof(buf), buf);
        vstr_add_strn(&v, "1234567", 7);
        vstr_t *target = &v;
        qv_obj_t exc = catch_exception([&] { g.grow(target); });
        // Stops the test when nothing was raised, because the next check reads the type of the
        // exception.
        ASSERT_NE(exc, QV_OBJ_NULL) << g.what;
        EXPECT_EQ(qv_obj_get_type(exc), &qv_type_RuntimeError) << g.what;
        // After the failure the string must still point at the caller's array, not at a heap
        // block.
        EXPECT_EQ(v.buf, buf) << g.what;
    }
}

} // namespace
