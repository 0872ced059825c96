// Token streams of the lexer for the cases that are easy to get wrong: line
// ends, indentation, brackets, every string prefix and escape, f-strings,
// numbers and operators. Decoded string values are compared against CPython.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "tests/unit/parser_test_env.h"
#include "tests/unit/python_oracle.h"

namespace {

// The token text, with bytes that would not show escaped.
std::string shown_text(const vstr_t &v) {
    std::string out;
    for (size_t i = 0; i < v.len; ++i) {
        unsigned char c = (unsigned char)v.buf[i];
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool has_text(qv_token_kind_t kind) {
    return kind == QV_TOKEN_NAME || kind == QV_TOKEN_INTEGER || kind == QV_TOKEN_FLOAT_OR_IMAG ||
           kind == QV_TOKEN_STRING || kind == QV_TOKEN_BYTES;
}

// The whole token stream of src, space separated: KIND, or KIND(text) for
// tokens with a text; with positions each token is prefixed by line:column.
// An exception ends the stream with its description.
std::string lex_to_string(const std::string &src, bool with_positions = false) {
    std::string out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_lexer_t *lex = new_test_lexer(src);
        for (int guard = 0; guard < 10000; ++guard) {
            if (!out.empty()) {
                out += ' ';
            }
            if (with_positions) {
                out += std::to_string(lex->tok_line) + ":" + std::to_string(lex->tok_column) + " ";
            }
            out += qv_token_name(lex->tok_kind);
            if (has_text(lex->tok_kind)) {
                out += "(" + shown_text(lex->vstr) + ")";
            }
            if (lex->tok_kind == QV_TOKEN_END) {
                break;
            }
            qv_lexer_to_next(lex);
        }
        qv_lexer_free(lex);
        nlr_pop();
    } else {
        out += " " + describe_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    }
    return out;
}

// The text of the first token of src, which must be a STRING or BYTES token.
std::string first_literal_bytes(const std::string &src, qv_token_kind_t *kind) {
    std::string out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_lexer_t *lex = new_test_lexer(src);
        *kind = lex->tok_kind;
        out.assign(lex->vstr.buf, lex->vstr.len);
        qv_lexer_free(lex);
        nlr_pop();
    } else {
        *kind = QV_TOKEN_END;
        out = describe_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    }
    return out;
}

class LexerTest : public ParserHeapTest {};

struct stream_case_t {
    std::string src;
    std::string tokens;
};

void expect_streams(const std::vector<stream_case_t> &cases, bool with_positions = false) {
    for (const stream_case_t &c : cases) {
        EXPECT_EQ(lex_to_string(c.src, with_positions), c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, LineEndsAllGiveTheSameTokensAndLines) {
    const std::string lf = "x = 1\nif x:\n    y = 'a'\n\n# c\nz = (1,\n 2)\n";
    std::string crlf;
    std::string cr;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    std::string expected = lex_to_string(lf, true);
    EXPECT_EQ(expected,
              "1:1 NAME(x) 1:3 DEL_EQUAL 1:5 INTEGER(1) 1:6 NEWLINE 2:1 KW_IF 2:4 NAME(x) 2:5 DEL_COLON 2:6 NEWLINE "
              "3:5 INDENT 3:5 NAME(y) 3:7 DEL_EQUAL 3:9 STRING(a) 3:12 NEWLINE 6:1 DEDENT 6:1 NAME(z) 6:3 DEL_EQUAL "
              "6:5 DEL_PAREN_OPEN 6:6 INTEGER(1) 6:7 DEL_COMMA 7:2 INTEGER(2) 7:3 DEL_PAREN_CLOSE 7:4 NEWLINE 8:1 END");
    EXPECT_EQ(lex_to_string(crlf, true), expected);
    EXPECT_EQ(lex_to_string(cr, true), expected);
    // A CR LF pair split by the end of input, and a lone CR at the very end.
    EXPECT_EQ(lex_to_string("x\r", true), "1:1 NAME(x) 1:2 NEWLINE 2:1 END");
    EXPECT_EQ(lex_to_string("x\r\n\r\ny", true), "1:1 NAME(x) 1:2 NEWLINE 3:1 NAME(y) 3:2 NEWLINE 4:1 END");
}

TEST_F(LexerTest, EveryInputEndsWithANewline) {
    expect_streams({
        {"", "END"},
        {"x", "NAME(x) NEWLINE END"},
        {"x\n", "NAME(x) NEWLINE END"},
        {"if x:\n  y", "KW_IF NAME(x) DEL_COLON NEWLINE INDENT NAME(y) NEWLINE DEDENT END"},
        {"# only a comment", "NEWLINE END"},
        {"x # trailing comment", "NAME(x) NEWLINE END"},
    });
}

TEST_F(LexerTest, IndentationTokens) {
    expect_streams({
        // An indented first line is reported as an unexpected indent...
        {"  x\n", "INDENT NEWLINE END"},
        // ... but a blank or comment first line is not.
        {"\n  \nx\n", "NEWLINE NAME(x) NEWLINE END"},
        {"  # c\nx\n", "NEWLINE NAME(x) NEWLINE END"},
        // Several levels closed at once give one DEDENT per level.
        {"if a:\n if b:\n  c\nd\n",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT KW_IF NAME(b) DEL_COLON NEWLINE INDENT NAME(c) NEWLINE DEDENT "
         "DEDENT NAME(d) NEWLINE END"},
        // A column that was never opened.
        {"if a:\n    b\n  c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEDENT_MISMATCH DEDENT NAME(c) NEWLINE END"},
        // Blank lines and comment lines inside a block do not change the level.
        {"if a:\n  b\n\n# x\n  c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END"},
    });
    // A bad dedent is reported at the line that has it.
    EXPECT_EQ(lex_to_string("if a:\n    b\n  c\n", true),
              "1:1 KW_IF 1:4 NAME(a) 1:5 DEL_COLON 1:6 NEWLINE 2:5 INDENT 2:5 NAME(b) 3:3 DEDENT_MISMATCH 3:3 DEDENT "
              "3:3 NAME(c) 3:4 NEWLINE 4:1 END");
}

TEST_F(LexerTest, TabsStopEveryEightColumns) {
    expect_streams({
        // A tab and eight spaces reach the same column.
        {"if a:\n\tb\n        c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END"},
        {"if a:\n   \tb\n        c\n",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END"},
        // A tab then four spaces versus four spaces: mixed levels that do not match.
        {"if a:\n\tb\n    c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEDENT_MISMATCH DEDENT NAME(c) NEWLINE END"},
        {"if a:\n    b\n\tc\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE INDENT NAME(c) NEWLINE DEDENT DEDENT END"},
    });
    EXPECT_EQ(lex_to_string("\tx = 1", true), "1:9 INDENT 1:11 DEL_EQUAL 1:13 INTEGER(1) 1:14 NEWLINE 2:1 END");
}

TEST_F(LexerTest, BracketsAndContinuationsJoinLines) {
    expect_streams({
        {"f(a,\n  [b,\n {c:\n d}])\n",
         "NAME(f) DEL_PAREN_OPEN NAME(a) DEL_COMMA DEL_BRACKET_OPEN NAME(b) DEL_COMMA DEL_BRACE_OPEN NAME(c) "
         "DEL_COLON NAME(d) DEL_BRACE_CLOSE DEL_BRACKET_CLOSE DEL_PAREN_CLOSE NEWLINE END"},
        {"x = 1 + \\\n    2\n", "NAME(x) DEL_EQUAL INTEGER(1) OP_PLUS INTEGER(2) NEWLINE END"},
        // Comments inside brackets, and blank lines inside brackets.
        {"(a, # one\n\n b)\n", "DEL_PAREN_OPEN NAME(a) DEL_COMMA NAME(b) DEL_PAREN_CLOSE NEWLINE END"},
        // An unclosed bracket swallows the rest of the input.
        {"(a\nb\n", "DEL_PAREN_OPEN NAME(a) NAME(b) END"},
    });
    EXPECT_EQ(lex_to_string("(1,\n\n 2)\nx", true),
              "1:1 DEL_PAREN_OPEN 1:2 INTEGER(1) 1:3 DEL_COMMA 3:2 INTEGER(2) 3:3 DEL_PAREN_CLOSE 3:4 NEWLINE 4:1 "
              "NAME(x) 4:2 NEWLINE 5:1 END");
}

TEST_F(LexerTest, AdjacentLiteralsJoinOnlyWithTheSameKind) {
    expect_streams({
        {"\"a\" 'b' \"\"\"c\"\"\"", "STRING(abc) NEWLINE END"},
        {"\"a\" b\"b\"", "STRING(a) BYTES(b) NEWLINE END"},
        {"b'a' rb'\\b' Br'x'", "BYTES(a\\x5cb) NAME(Br) STRING(x) NEWLINE END"},
        {"('a'\n 'b')", "DEL_PAREN_OPEN STRING(ab) DEL_PAREN_CLOSE NEWLINE END"},
        // Outside brackets a newline ends the token.
        {"'a'\n'b'", "STRING(a) NEWLINE STRING(b) NEWLINE END"},
        {"'a' \\\n 'b'", "STRING(ab) NEWLINE END"},
        // Inner quotes of a triple-quoted literal stay.
        {"'''a''b'''", "STRING(a''b) NEWLINE END"},
        {"\"\"\"a\"\"\"\"", "LONELY_STRING_OPEN NEWLINE END"},
        {"''", "STRING() NEWLINE END"},
    });
}

TEST_F(LexerTest, UnterminatedAndBadLiterals) {
    expect_streams({
        {"'abc", "LONELY_STRING_OPEN NEWLINE END"},
        {"'abc\n'", "LONELY_STRING_OPEN NEWLINE LONELY_STRING_OPEN NEWLINE END"},
        {"'''abc\n", "LONELY_STRING_OPEN END"},
        {"'abc\\", "LONELY_STRING_OPEN END"},
        // A str holds valid UTF-8 only; bytes hold anything.
        {"'\xff'", "INVALID NEWLINE END"},
        {"b'\xff'", "BYTES(\\xff) NEWLINE END"},
        {"x\xc3", "INVALID NEWLINE END"},
    });
    // Bad escapes: the parser stops at the first token, so only it matters.
    for (const char *src : {"'\\x4'", "'\\x4g'", "'\\u12'", "'\\U00110000'", "b'\\400'", "'\\x'"}) {
        qv_token_kind_t kind;
        first_literal_bytes(src, &kind);
        EXPECT_EQ(kind, QV_TOKEN_INVALID) << src;
    }
    EXPECT_EQ(lex_to_string("'\\N{BULLET}'"), " NotImplementedError@0: unicode name escapes");
}

// The decoded text of every escape and prefix equals CPython's value.
TEST_F(LexerTest, LiteralValuesMatchCPython) {
    const std::vector<std::string> literals = {
        R"('plain')", R"("dq")", R"(u'u prefix')", R"('\\ \' \" \a \b \t \n \v \f \r')", R"('\x41\x7e\xff')",
        R"('\u00e9\u20ac\U0001F600')", R"('\0\7\101\1234\777')", R"('\8\9\q\ ')", R"('a\
b')", R"(b'\x00\xff\101\\')", R"(b'\u1234\U00012345\N{x}')", R"(r'\n\'\x41\\')", R"(br'\n\x41')",
        R"(rb'\t')", R"('''tri"ple
lines''')", R"("é€😀")", R"(b'\e\z')", R"('\x7b\x7d')",
    };
    std::string input;
    for (const std::string &lit : literals) {
        input += lit;
        input += '\x1e';
    }
    const char *script = R"PY(
import ast, sys
for lit in open(sys.argv[1], encoding='utf-8').read().split('\x1e')[:-1]:
    v = ast.literal_eval(lit)
    print((v if isinstance(v, bytes) else v.encode('utf-8')).hex())
)PY";
    std::string expected;
    ASSERT_TRUE(run_python_oracle(script, input, &expected)) << expected;
    std::vector<std::string> expected_lines;
    size_t start = 0;
    for (size_t nl; (nl = expected.find('\n', start)) != std::string::npos; start = nl + 1) {
        expected_lines.push_back(expected.substr(start, nl - start));
    }
    ASSERT_EQ(expected_lines.size(), literals.size());
    for (size_t i = 0; i < literals.size(); ++i) {
        qv_token_kind_t kind;
        std::string value = first_literal_bytes(literals[i], &kind);
        EXPECT_TRUE(kind == QV_TOKEN_STRING || kind == QV_TOKEN_BYTES) << literals[i];
        std::string hex;
        for (unsigned char c : value) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", c);
            hex += h;
        }
        EXPECT_EQ(hex, expected_lines[i]) << literals[i];
    }
}

TEST_F(LexerTest, PrefixesAreLowerCaseOnly) {
    expect_streams({
        {"u'a' b'b' r'\\c' f'd' br'e' rb'f' fr'g' rf'h'",
         "STRING(a) BYTES(b) STRING(\\x5ccd) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE BYTES(ef) "
         "STRING(gh) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"R'a'", "NAME(R) STRING(a) NEWLINE END"},
        {"ub'a'", "NAME(ub) STRING(a) NEWLINE END"},
        {"bb'a'", "NAME(bb) STRING(a) NEWLINE END"},
    });
}

TEST_F(LexerTest, FStringsBecomeFormatCalls) {
    const char *fmt_a = "DEL_PERIOD NAME(format) DEL_PAREN_OPEN";
    auto call = [&](const std::string &args) {
        return std::string(fmt_a) + (args.empty() ? "" : " " + args) + " DEL_PAREN_CLOSE";
    };
    const std::string arg_a = "DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE DEL_COMMA";
    const std::string arg_b = "DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA";
    expect_streams({
        {"f\"x{a}y{b!r:>4}\"", "STRING(x{}y{!r:>4}) " + call(arg_a + " " + arg_b) + " NEWLINE END"},
        // Adjacent f-strings share one call.
        {"f\"{a}\" f\"{b}\"", "STRING({}{}) " + call(arg_a + " " + arg_b) + " NEWLINE END"},
        {"f\"{{a}}\"", "STRING({{a}}) " + call("") + " NEWLINE END"},
        // != stays in the expression; !r and !s end it.
        {"f\"{a!=b}\"",
         "STRING({}) " + call("DEL_PAREN_OPEN NAME(a) OP_NOT_EQUAL NAME(b) DEL_PAREN_CLOSE DEL_COMMA") + " NEWLINE END"},
        {"f\"{a!s}\"", "STRING({!s}) " + call(arg_a) + " NEWLINE END"},
        // The self-documenting form.
        {"f\"{a=:>5}\"", "STRING(a={:>5}) " + call(arg_a) + " NEWLINE END"},
        // Quotes of the other kind and brackets inside a field.
        {"f\"{a['k']}\"",
         "STRING({}) " + call("DEL_PAREN_OPEN NAME(a) DEL_BRACKET_OPEN STRING(k) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE "
                              "DEL_COMMA") +
             " NEWLINE END"},
        {"f'{ {1: 2}[1] }'",
         "STRING({}) " + call("DEL_PAREN_OPEN DEL_BRACE_OPEN INTEGER(1) DEL_COLON INTEGER(2) DEL_BRACE_CLOSE "
                              "DEL_BRACKET_OPEN INTEGER(1) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA") +
             " NEWLINE END"},
        // A nested field in the format part is a field of its own.
        {"f'{a:{b}}'", "STRING({:{}}) " + call(arg_a + " " + arg_b) + " NEWLINE END"},
        // Plain literals joined to an f-string keep their braces literal.
        {"f'{a}' '{'", "STRING({}{{) " + call(arg_a) + " NEWLINE END"},
        {"'{x}' f'{a}' '}'", "STRING({{x}}{}}}) " + call(arg_a) + " NEWLINE END"},
        {"f'\\x7b'", "STRING({{) " + call("") + " NEWLINE END"},
        // The call ends before the token that follows the literal.
        {"f'{a}' + b", "STRING({}) " + call(arg_a) + " OP_PLUS NAME(b) NEWLINE END"},
        // An f-string inside a field cannot be rewritten.
        {"f'{f\"{a}\"}'", "STRING({}) " + std::string(fmt_a) +
                               " DEL_PAREN_OPEN MALFORMED_FSTRING DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{a'", "LONELY_STRING_OPEN NEWLINE END"},
        {"f'{a\n}'", "LONELY_STRING_OPEN NEWLINE DEL_BRACE_CLOSE LONELY_STRING_OPEN END"},
    });
    // Line numbers after an f-string whose field spans lines do not drift.
    EXPECT_EQ(lex_to_string("f'''{a +\nb}'''\nc", true),
              "1:1 STRING({}) 2:6 DEL_PERIOD 2:6 NAME(format) 2:6 DEL_PAREN_OPEN 2:6 DEL_PAREN_OPEN 2:6 NAME(a) 2:6 "
              "OP_PLUS 2:6 NAME(b) 2:6 DEL_PAREN_CLOSE 2:6 DEL_COMMA 2:6 DEL_PAREN_CLOSE 2:6 NEWLINE 3:1 NAME(c) "
              "3:2 NEWLINE 4:1 END");
}

TEST_F(LexerTest, Numbers) {
    expect_streams({
        {"0x1e5 1e5 1_000 5j 1.5 .5 1. 0b1_0 0o17 0XfF 1E+5 2e-3j 12abc 1__2 0_7",
         "INTEGER(0x1e5) FLOAT_OR_IMAG(1e5) INTEGER(1000) FLOAT_OR_IMAG(5j) FLOAT_OR_IMAG(1.5) FLOAT_OR_IMAG(.5) "
         "FLOAT_OR_IMAG(1.) INTEGER(0b10) INTEGER(0o17) INTEGER(0XfF) FLOAT_OR_IMAG(1e+5) FLOAT_OR_IMAG(2e-3j) "
         "INTEGER(12abc) INVALID INTEGER(07) NEWLINE END"},
        // A period after a name is an attribute, not a number.
        {"x.5 x .5", "NAME(x) FLOAT_OR_IMAG(.5) NAME(x) FLOAT_OR_IMAG(.5) NEWLINE END"},
        {"1.e5.real", "FLOAT_OR_IMAG(1.e5.real) NEWLINE END"},
    });
}

// Every operator spelling in the token table lexes to exactly its kind.
TEST_F(LexerTest, EveryOperatorSpelling) {
    for (int k = 0; k < QV_TOKEN_NUMBER_OF; ++k) {
        qv_token_kind_t kind = (qv_token_kind_t)k;
        const char *text = qv_token_text(kind);
        if (text == nullptr || (kind >= QV_TOKEN_KW_FIRST && kind <= QV_TOKEN_KW_YIELD)) {
            continue; // not an operator (keywords are checked below)
        }
        std::string expected = std::string(qv_token_name(kind)) + " NEWLINE END";
        if (kind >= QV_TOKEN_DEL_PAREN_OPEN && kind <= QV_TOKEN_DEL_BRACE_CLOSE) {
            // A lone bracket leaves the nesting level non-zero, so the final
            // newline is not a token.
            expected = std::string(qv_token_name(kind)) + " END";
        }
        EXPECT_EQ(lex_to_string(text), expected) << "operator " << text;
    }
    expect_streams({
        {"...", "ELLIPSIS NEWLINE END"},
        {"..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"!", "INVALID NEWLINE END"},
        {"<>", "OP_LESS OP_MORE NEWLINE END"},
        {"a<<=b>>c", "NAME(a) DEL_DBL_LESS_EQUAL NAME(b) OP_DBL_MORE NAME(c) NEWLINE END"},
        {"**=*=**", "DEL_DBL_STAR_EQUAL DEL_STAR_EQUAL OP_DBL_STAR NEWLINE END"},
        {"->-=-", "DEL_MINUS_MORE DEL_MINUS_EQUAL OP_MINUS NEWLINE END"},
        {"$ ? ` \x01", "INVALID INVALID INVALID INVALID NEWLINE END"},
    });
    EXPECT_EQ(lex_to_string(std::string("a\0b", 3)), "NAME(a) INVALID NAME(b) NEWLINE END");
}

TEST_F(LexerTest, Keywords) {
    for (int k = QV_TOKEN_KW_FIRST; k <= QV_TOKEN_KW_YIELD; ++k) {
        qv_token_kind_t kind = (qv_token_kind_t)k;
        if (kind == QV_TOKEN_KW___DEBUG__) {
            continue;
        }
        EXPECT_EQ(lex_to_string(qv_token_text(kind)), std::string(qv_token_name(kind)) + " NEWLINE END");
        // A longer or shorter word is a name.
        std::string longer = std::string(qv_token_text(kind)) + "_";
        EXPECT_EQ(lex_to_string(longer), "NAME(" + longer + ") NEWLINE END");
    }
    expect_streams({
        {"an Fals nonlocalx é_1", "NAME(an) NAME(Fals) NAME(nonlocalx) NAME(\\xc3\\xa9_1) NEWLINE END"},
        {"__debug__", "KW_TRUE NEWLINE END"},
    });
    QV_STATE_VM(qv_optimise_value) = 1;
    EXPECT_EQ(lex_to_string("__debug__"), "KW_FALSE NEWLINE END");
}

} // namespace
