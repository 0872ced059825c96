// The compiler: the bytecode of small programs against checked-in listings
// (tests/unit/compile_listings: NAME.py and its listing NAME.lst; set
// TW_UPDATE_LISTINGS=1 to rewrite the listings after a deliberate change,
// then review the diff), and its compile errors with their lines.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/unit/compile_test_env.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A first-line comment may set the optimisation level ("# opt: 1") or the
// input kind ("# input: single" or "# input: eval").
std::string listing_of_file(const std::string &src) {
    qv_parse_input_kind_t kind = QV_PARSE_FILE_INPUT;
    QV_STATE_VM(qv_optimise_value) = 0;
    if (src.rfind("# opt: ", 0) == 0) {
        QV_STATE_VM(qv_optimise_value) = (qv_uint_t)atoi(src.c_str() + 7);
    } else if (src.rfind("# input: single", 0) == 0) {
        kind = QV_PARSE_SINGLE_INPUT;
    } else if (src.rfind("# input: eval", 0) == 0) {
        kind = QV_PARSE_EVAL_INPUT;
    }
    // The directive line itself is no part of eval or single input.
    std::string body = kind == QV_PARSE_FILE_INPUT ? src : src.substr(src.find('\n') + 1);
    std::string out = listing(body, kind);
    QV_STATE_VM(qv_optimise_value) = 0;
    return out;
}

TEST_F(CompileTest, ListingsMatchTheCheckedInOnes) {
    std::string dir = std::string(TW_SOURCE_DIR) + "/tests/unit/compile_listings/";
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) {
            names.push_back(name.substr(0, name.size() - 3));
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    bool update = getenv("TW_UPDATE_LISTINGS") != nullptr;
    for (const std::string &name : names) {
        std::string got = listing_of_file(read_file(dir + name + ".py"));
        if (update) {
            std::ofstream(dir + name + ".lst") << got;
        } else {
            EXPECT_EQ(got, read_file(dir + name + ".lst")) << name;
        }
    }
}


// Source with n comma-separated names: "a0, a1, ...".
std::string names(const char *prefix, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += (i ? ", " : "") + std::string(prefix) + std::to_string(i);
    }
    return out;
}

TEST_F(CompileTest, CompileErrorsNameTheirLineAndScope) {
    struct {
        std::string src;
        std::string error;
    } cases[] = {
        {"x = 1\nbreak\n", "SyntaxError@2 in <module>: 'break' outside loop"},
        {"def f():\n    continue\n", "SyntaxError@2 in f: 'continue' not properly in loop"},
        {"while x:\n    def f():\n        break\n", "SyntaxError@3 in f: 'break' outside loop"},
        {"return 1\n", "SyntaxError@1 in <module>: 'return' outside function"},
        {"class C:\n    return 1\n", "SyntaxError@2 in C: 'return' outside function"},
        {"yield 1\n", "SyntaxError@1 in <module>: 'yield' outside function"},
        {"class C:\n    x = yield\n", "SyntaxError@2 in C: 'yield' outside function"},
        {"[(yield) for x in y]\n", "SyntaxError@1 in <listcomp>: 'yield' outside function"},
        {"await x\n", "SyntaxError@1 in <module>: 'await' outside function"},
        {"async def f():\n    yield from x\n", "SyntaxError@2 in f: 'yield from' inside async function"},
        {"def f():\n    async for x in y:\n        pass\n", "SyntaxError@2 in f: 'async for' outside async function"},
        {"def f():\n    async with m:\n        pass\n", "SyntaxError@2 in f: 'async with' outside async function"},
        {"*a\n", "SyntaxError@1 in <module>: starred expression is only allowed as an assignment target"},
        {"x = [*a, b]\n", "SyntaxError@1 in <module>: starred expression is only allowed as an assignment target"},
        {"*a, *b = c\n", "SyntaxError@1 in <module>: multiple starred expressions in assignment"},
        {"f() = 1\n", "SyntaxError@1 in <module>: cannot assign to expression"},
        {"a + b = c\n", "SyntaxError@1 in <module>: cannot assign to expression"},
        {"a, b += 1\n", "SyntaxError@1 in <module>: cannot assign to expression"},
        {"() = x\n", "SyntaxError@1 in <module>: cannot assign to expression"},
        {"[x for x in y] = z\n", "SyntaxError@1 in <module>: cannot assign to expression"},
        {"del f()\n", "SyntaxError@1 in <module>: cannot delete expression"},
        {"del (x for x in y)\n", "SyntaxError@1 in <module>: cannot delete expression"},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "SyntaxError@3 in <module>: default 'except:' must be last"},
        {"def f():\n    from m import *\n", "SyntaxError@2 in f: import * only allowed at module level"},
        {"f(1=2)\n", "SyntaxError@1 in <module>: expression cannot contain assignment, perhaps you meant \"==\"?"},
        {"f(a=1, b)\n", "SyntaxError@1 in <module>: positional argument follows keyword argument"},
        {"f(**a, b)\n", "SyntaxError@1 in <module>: positional argument follows keyword argument unpacking"},
        {"f(**a, *b)\n", "SyntaxError@1 in <module>: iterable argument unpacking follows keyword argument unpacking"},
        {"f(" + names("a", 30) + ", *b)\n", "SyntaxError@1 in <module>: too many arguments before iterable argument unpacking"},
        {"f(" + names("a", 256) + ")\n", "SyntaxError@1 in <module>: too many positional arguments in call"},
        {"class C(" + names("a", 254) + "):\n    pass\n", "SyntaxError@1 in <module>: too many positional arguments in call"},
        {"def f(a=1, b):\n    pass\n", "SyntaxError@1 in <module>: non-default argument follows default argument"},
        {"def f(a, b, a):\n    pass\n", "SyntaxError@1 in f: duplicate argument 'a' in function definition"},
        {"g = lambda a, *a: 0\n", "SyntaxError@1 in <lambda>: duplicate argument 'a' in function definition"},
        {"def f(**k, a):\n    pass\n", "SyntaxError@1 in f: invalid syntax"},
        {"def f(*a, *b):\n    pass\n", "SyntaxError@1 in f: invalid syntax"},
        {"@quorrel.native\ndef f():\n    pass\n", "SyntaxError@1 in <module>: invalid quorrel decorator"},
        {"class C:\n    def f():\n        return super()\n", "SyntaxError@3 in f: super() needs the method's first parameter"},
        {"def f():\n    x = 1\n    global x\n", "SyntaxError@3 in f: name 'x' is used before its global declaration"},
        {"def f():\n    nonlocal x\n", "SyntaxError@2 in f: no binding for nonlocal 'x' found"},
        {"nonlocal x\n", "SyntaxError@1 in <module>: nonlocal declaration not allowed at module level"},
        {"def f(x):\n    def g():\n        x = 1\n        nonlocal x\n", "SyntaxError@4 in g: name 'x' is used before its nonlocal declaration"},
        {"d = {1: 2, 3}\n", "SyntaxError@1 in <module>: expecting key:value for dict"},
        {"s = {1, 2: 3}\n", "SyntaxError@1 in <module>: expecting just a value for set"},
        {"(a.b := 1)\n", "SyntaxError@1 in <module>: cannot use assignment expressions with expression"},
        {"a, *b = c\n" + names("a", 256) + ", *b = c\n", "SyntaxError@2 in <module>: too many expressions in star-unpacking assignment"},
        // Only the first error counts.
        {"def f():\n    return\nbreak\nreturn\n", "SyntaxError@3 in <module>: 'break' outside loop"},
        // The parser's own errors come first.
        {"1 +\n", "SyntaxError@1: invalid syntax"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(listing(c.src), c.error) << c.src;
    }
}

TEST_F(CompileTest, LimitsOfTheBytecodeFieldsAreCompileErrors) {
    // A closure takes at most 255 cells (its count is one byte) ...
    std::string closes_over_256 =
        "def f(" + names("v", 256) + "):\n    def g():\n        return (" + names("v", 256) + ")\n";
    EXPECT_EQ(listing(closes_over_256), "SyntaxError@2 in f: too many closed-over variables");
    std::string closes_over_255 =
        "def f(" + names("v", 255) + "):\n    def g():\n        return (" + names("v", 255) + ")\n";
    EXPECT_EQ(listing(closes_over_255).rfind("unit <module>", 0), 0u);
    // ... and a cell's local number is one byte of the cell list.
    std::string late_cell = "def f():\n    " + names("v", 300) + " = range(300)\n    return lambda: v299\n";
    EXPECT_EQ(listing(late_cell), "SyntaxError@1 in f: too many local variables before closed-over 'v299'");
}

TEST_F(CompileTest, ManyParametersWriteLongSignatures) {
    compiled_t c = compile_source("def f(" + names("p", 200) + "):\n    return p199\n");
    ASSERT_NE(c.rc, nullptr) << c.error;
    ASSERT_EQ(c.rc->n_children, 1u);
    const qv_raw_code_t *f = c.rc->children[0];
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(f->fun_data, &prelude);
    EXPECT_EQ(prelude.sig.n_pos_args, 200u);
    EXPECT_EQ(prelude.sig.n_state, 201u);
    EXPECT_GT(prelude.qstr_names - f->fun_data, 2); // signature and size header
    const byte *names_ip = prelude.qstr_names;
    EXPECT_EQ(qstr_str(c.context.constants.qstr_table[qv_decode_uint(&names_ip)]), std::string("f"));
    for (size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(qstr_str(c.context.constants.qstr_table[qv_decode_uint(&names_ip)]), "p" + std::to_string(i));
    }
    EXPECT_EQ(names_ip, prelude.line_info);
}

TEST_F(CompileTest, LongBodiesUseLongJumpsUntilTheyDoNotFit) {
    // A loop body of a few kilobytes needs three-byte jumps and compiles.
    std::string loop = "while c:\n";
    for (int i = 0; i < 1000; ++i) {
        loop += "    x = y\n";
    }
    compiled_t ok = compile_source(loop);
    ASSERT_NE(ok.rc, nullptr) << ok.error;
    EXPECT_GT(ok.rc->fun_data_len, 4000u);
    // A conditional jump reaches 16383 bytes at most: a longer body fails.
    std::string huge = "if c:\n";
    for (int i = 0; i < 5000; ++i) {
        huge += "    x = y\n";
    }
    EXPECT_EQ(listing(huge), "RuntimeError: bytecode jump too large");
}

TEST_F(CompileTest, DeepNestingEndsInRuntimeError) {
    // The parser copes with any depth; the compiler recurses, and must stop
    // with an exception instead of overflowing the machine stack.
    // A small limit, so that the result does not depend on how large the
    // optimiser makes each frame.
    qv_stack_set_limit(16 * 1024);
    std::string nested_lists = "x = " + std::string(3000, '[') + std::string(3000, ']') + "\n";
    EXPECT_EQ(listing(nested_lists).rfind("RuntimeError: maximum recursion depth exceeded", 0), 0u);
    // Conditions recurse without passing through an expression node.
    std::string nots = "if ";
    for (int i = 0; i < 20000; ++i) {
        nots += "not ";
    }
    nots += "y:\n    pass\n";
    // An optimiser may turn that recursion into a loop: then it compiles.
    std::string result = listing(nots);
    EXPECT_TRUE(result.rfind("RuntimeError: maximum recursion depth exceeded", 0) == 0 ||
                result.rfind("unit <module>", 0) == 0)
        << result.substr(0, 200);
    // A compilation after the failed ones works normally.
    EXPECT_EQ(listing("x = [[1]]\n").rfind("unit <module>", 0), 0u);
}

} // namespace
