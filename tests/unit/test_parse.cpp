// Parse trees for the constructs whose shape the compiler relies on, the
// simplifications the parser makes while building (folding, const(), constant
// tuples, doc strings), syntax errors with their lines, and the ownership of
// the lexer. Folded values and the syntax-error verdicts are checked against
// CPython.
#include <string>
#include <vector>

#include "tests/unit/parser_test_env.h"
#include "tests/unit/python_oracle.h"

namespace {

// The tests in this fixture mostly compare text: parse_to_string renders either a tree or an
// error. In a tree, a rule prints as its name and children in parentheses, an empty child as (), a
// leaf as itself, and a constant held as an object in braces. An error prints as type, line and
// message, for example SyntaxError@2: invalid syntax. Most rules with a single child do not show
// up, so x = ((y)) gives just (expr_stmt x y), and a change to that collapsing shifts many
// expected strings at once.
class ParseTest : public ParserHeapTest {};

// One table row. The second field holds whatever parse_to_string must return, so the error tables
// further down use the same type with an error text in place of a tree.
struct tree_case_t {
    std::string src;
    std::string tree;
};

// One input kind applies to the whole table, so rows for another kind need a call of their own.
// The check does not stop at a mismatch, and the source is printed because the reported line is
// the same for each row.
void expect_trees(const std::vector<tree_case_t> &cases, qv_parse_input_kind_t kind = QV_PARSE_FILE_INPUT) {
    for (const tree_case_t &c : cases) {
        EXPECT_EQ(parse_to_string(c.src, kind), c.tree) << "source: " << c.src;
    }
}

// Runs a Python script over lines of input and returns its output lines.
std::vector<std::string> oracle_lines(const char *script, const std::vector<std::string> &inputs) {
    std::string input;
    for (const std::string &s : inputs) {
        // Each input takes exactly one line, so an input must not contain a newline itself, or the
        // later results would pair with the wrong inputs.
        input += s + "\n";
    }
    std::string output;
    // This is EXPECT and not ASSERT because GoogleTest's fatal assertions work only in functions
    // that return void.
    EXPECT_TRUE(run_python_oracle(script, input, &output)) << output;
    std::vector<std::string> lines;
    size_t start = 0;
    // A line counts only once its newline is found, so text after the last newline is not
    // returned.
    for (size_t nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(output.substr(start, nl - start));
    }
    EXPECT_EQ(lines.size(), inputs.size());
    // Pads with empty strings or cuts, so that callers can index the result by input number even
    // after the count check above has failed.
    lines.resize(inputs.size());
    return lines;
}

// One statement stands alone as the root, and file_input_2 appears only from two nodes on. Blank
// lines and comments before the first statement count as one such node: "# c\nx\n" gives a list of
// NEWLINE and the statement. Statements joined by semicolons get simple_stmt_2, and a trailing
// semicolon adds no child.
TEST_F(ParseTest, ModulesAndInputKinds) {
    expect_trees({
        {"", "(file_input ())"},
        {"\n\n# c\n", "NEWLINE"},
        {"x", "(expr_stmt x ())"},
        {"x\ny\n", "(file_input_2 (expr_stmt x ()) (expr_stmt y ()))"},
        {"# c\nx\n", "(file_input_2 NEWLINE (expr_stmt x ()))"},
        {"x; y;", "(simple_stmt_2 (expr_stmt x ()) (expr_stmt y ()))"},
    });
    // An evaluated expression keeps a second child, eval_input_2, whether or not a newline follows
    // it. Empty text is an error here, although it is a valid module, because an expression is
    // required.
    expect_trees({{"1, x", "(eval_input (testlist 1 x) (eval_input_2))"}, {"x\n", "(eval_input x (eval_input_2))"}},
                 QV_PARSE_EVAL_INPUT);
    EXPECT_EQ(parse_to_string("", QV_PARSE_EVAL_INPUT), "SyntaxError@1: invalid syntax");
    expect_trees({{"\n", "NEWLINE"}, {"if x:\n  y\n", "(if_stmt x (expr_stmt y ()) () ())"}}, QV_PARSE_SINGLE_INPUT);
}

// Parentheses around one expression leave no trace, but a tuple must stay distinguishable from its
// element: (y,) keeps atom_paren and testlist_comp while (y) becomes y. A tuple whose members are
// all constants turns into one object, nested tuples included, and one name among them keeps the
// full tree. Lists and sets do not fold, since each evaluation has to create a new mutable object.
// Note that () alone stays a tree, yet counts as a constant inside a larger tuple.
TEST_F(ParseTest, Parentheses) {
    expect_trees({
        {"x = (1)", "(expr_stmt x 1)"},
        {"x = ((y))", "(expr_stmt x y)"},
        {"x = ()", "(expr_stmt x (atom_paren ()))"},
        {"x = (1,)", "(expr_stmt x {(1,)})"},
        {"x = 1, 2, 'a'", "(expr_stmt x {(1, 2, 'a')})"},
        {"x = (1, 2, 3)", "(expr_stmt x {(1, 2, 3)})"},
        {"x = ((), (1,), None, ...)", "(expr_stmt x {((), (1,), None, Ellipsis)})"},
        {"x = (1, y)", "(expr_stmt x (atom_paren (testlist_comp 1 y)))"},
        {"x = (1, y, 3)", "(expr_stmt x (atom_paren (testlist_comp 1 y 3)))"},
        {"x = (y,)", "(expr_stmt x (atom_paren (testlist_comp y)))"},
        {"x = [1, 2, 3]", "(expr_stmt x (atom_bracket (testlist_comp 1 2 3)))"},
        {"x = [1, 2]", "(expr_stmt x (atom_bracket (testlist_comp 1 2)))"},
        {"x = [1]", "(expr_stmt x (atom_bracket 1))"},
        {"x = []", "(expr_stmt x (atom_bracket ()))"},
        {"x = {1, 2}", "(expr_stmt x (atom_brace (dictorsetmaker 1 (dictorsetmaker_list 2))))"},
        {"x = {1, 2, 3}", "(expr_stmt x (atom_brace (dictorsetmaker 1 (dictorsetmaker_list (dictorsetmaker_list2 2 3)))))"},
        {"x = {1: 2}", "(expr_stmt x (atom_brace (dictorsetmaker_item 1 2)))"},
        {"x = (yield)", "(expr_stmt x (yield_expr ()))"},
        {"x = a[1, 2]", "(expr_stmt x (atom_expr_normal a (trailer_bracket {(1, 2)})))"},
    });
}

// Chains of equal precedence stay flat with their operators as children, as in (term a @ b % c),
// and are read from left to right. Rules with a single possible operator, such as expr for | or
// xor_expr for ^, leave it out. Power nests to the right and binds tighter than a minus before it,
// so -a ** b negates the power, while the exponent itself may start with a minus.
TEST_F(ParseTest, OperatorPrecedence) {
    expect_trees({
        {"x = a + b * c ** -d",
         "(expr_stmt x (arith_expr a + (term b * (power c (factor_2 - d)))))"},
        {"x = -a ** b", "(expr_stmt x (factor_2 - (power a b)))"},
        {"x = a ** b ** c", "(expr_stmt x (power a (power b c)))"},
        {"x = a | b ^ c & d << e - f // g", "(expr_stmt x (expr a (xor_expr b (and_expr c (shift_expr d << (arith_expr e - (term f // g)))))))"},
        {"x = a or b and not c", "(expr_stmt x (or_test a (and_test b (not_test_2 c))))"},
        {"x = a if b else c if d else e", "(expr_stmt x (test_if_expr a (test_if_else b (test_if_expr c (test_if_else d e)))))"},
        {"x = a @ b % c", "(expr_stmt x (term a @ b % c))"},
        {"x = await a.b(c)[d]", "(expr_stmt x (atom_expr_await a (atom_expr_trailers (trailer_period b) (trailer_paren c) (trailer_bracket d))))"},
    });
}

// A chained comparison is one flat node, because Python evaluates each middle operand once;
// nesting would give it another meaning. Operators made of one token are leaves, but "not in",
// "is" and "is not" are nodes of their own, and the last two differ only in the child of
// comp_op_is.
TEST_F(ParseTest, Comparisons) {
    expect_trees({
        {"x = a < b <= c != d", "(expr_stmt x (comparison a < b <= c != d))"},
        {"x = a not in b is not c is d in e",
         "(expr_stmt x (comparison a (comp_op_not_in) b (comp_op_is (comp_op_is_not)) c (comp_op_is ()) d in e))"},
        {"x = a == b > c >= d", "(expr_stmt x (comparison a == b > c >= d))"},
    });
}

// The second child of expr_stmt tells the forms apart: empty for a bare expression, the value for
// one assignment, and a node for chained, augmented or annotated ones. In a = b = c the first
// target stays in front and the list holds the other targets followed by the value. Call arguments
// keep their source order, also when a keyword follows a ** argument.
TEST_F(ParseTest, StarredAndAssignments) {
    expect_trees({
        {"a, *b = c", "(expr_stmt (testlist_star_expr a (star_expr b)) c)"},
        {"a = b = c", "(expr_stmt a (expr_stmt_assign_list b c))"},
        {"a += 1", "(expr_stmt a (expr_stmt_augassign += 1))"},
        {"a: int = 1", "(expr_stmt a (annassign int 1))"},
        {"a: int", "(expr_stmt a (annassign int ()))"},
        {"x = *a, *b", "(expr_stmt x (testlist_star_expr (star_expr a) (star_expr b)))"},
        {"x = [*a, b]", "(expr_stmt x (atom_bracket (testlist_comp (star_expr a) b)))"},
        {"f(*a, **b, c=1)",
         "(expr_stmt (atom_expr_normal f (trailer_paren (arglist (arglist_star a) (arglist_dbl_star b) (argument c 1)))) ())"},
        {"for a, *b in c: pass", "(for_stmt (exprlist a (star_expr b)) c (pass_stmt) ())"},
        {"x = yield from y", "(expr_stmt x (yield_expr (yield_arg_from y)))"},
    });
}

// Parts that are left out remain as empty children, so each part has a fixed position: a funcdef
// holds name, parameters, return annotation, body and a last child that is empty in all of these
// rows. A parameter with neither annotation nor default is a bare name, and a lone * is
// typedargslist_star with an empty child. A body of one statement is that statement, while two are
// wrapped in suite_block_stmts. Starred names sit in a tfpdef for def but are bare in a lambda,
// where no annotation is possible.
TEST_F(ParseTest, Definitions) {
    expect_trees({
        {"@d\n@e.f(1)\ndef g(): pass",
         "(decorated (decorators (decorator d ()) (decorator (dotted_name e f) (trailer_paren 1))) (funcdef g () () (pass_stmt) ()))"},
        {"def f(a, b: int = 1, *c, d, **e) -> r:\n    return a",
         "(funcdef f (typedargslist a (typedargslist_name b int 1) (typedargslist_star (tfpdef c ())) d "
         "(typedargslist_dbl_star e ())) r (return_stmt a) ())"},
        {"def f(*, a): pass", "(funcdef f (typedargslist (typedargslist_star ()) a) () (pass_stmt) ())"},
        {"class C(B, metaclass=M):\n    x = 1\n    y = 2",
         "(classdef C (arglist B (argument metaclass M)) (suite_block_stmts (expr_stmt x 1) (expr_stmt y 2)) ())"},
        {"class C: pass", "(classdef C () (pass_stmt) ())"},
        {"async def f():\n    async with a as b: await c",
         "(async_stmt (funcdef f () () (async_stmt (with_stmt (with_item a b) (expr_stmt (atom_expr_await c ()) ()))) ()))"},
        {"f = lambda a, *b, c=1, **d: a",
         "(expr_stmt f (lambdef (varargslist a (varargslist_star b) (varargslist_name c 1) (varargslist_dbl_star d)) a ()))"},
        {"f = lambda: 0", "(expr_stmt f (lambdef () 0 ()))"},
    });
}

// Clauses nest instead of forming a list: the third child of comp_for is the next for or if, so
// the second "for" of a chain lies inside the first. Dictionaries, sets, lists and generators
// differ only in what surrounds the comp_for. A generator that is the sole call argument appears
// under argument, without an atom_paren. A lambda inside a filter uses lambdef_nocond, a rule
// separate from the ordinary lambdef.
TEST_F(ParseTest, Comprehensions) {
    expect_trees({
        {"x = [a for a in b if a]", "(expr_stmt x (atom_bracket (testlist_comp a (comp_for a b (comp_if a ()) ()))))"},
        {"x = {k: v for k, v in d}",
         "(expr_stmt x (atom_brace (dictorsetmaker (dictorsetmaker_item k v) (comp_for (exprlist k v) d () ()))))"},
        {"x = {a for a in b}", "(expr_stmt x (atom_brace (dictorsetmaker a (comp_for a b () ()))))"},
        {"x = (a for a in b for c in a)", "(expr_stmt x (atom_paren (testlist_comp a (comp_for a b (comp_for c a () ()) ()))))"},
        {"f(a for a in b)", "(expr_stmt (atom_expr_normal f (trailer_paren (argument a (comp_for a b () ())))) ())"},
        {"x = [a for a in b if lambda: c]",
         "(expr_stmt x (atom_bracket (testlist_comp a (comp_for a b (comp_if (lambdef_nocond () c ()) ()) ()))))"},
    });
}

// In a call, := shares the argument rule with name=value, and argument_3 is what separates the
// two: f(a := 1) wraps the 1 in it, whereas f(a=1) would hold the 1 directly.
TEST_F(ParseTest, NamedExpressions) {
    expect_trees({
        {"if (n := len(a)) > 10: pass",
         "(if_stmt (comparison (namedexpr_test n (atom_expr_normal len (trailer_paren a))) > 10) (pass_stmt) () ())"},
        {"while x := f(): pass", "(while_stmt (namedexpr_test x (atom_expr_normal f (trailer_paren ()))) (pass_stmt) ())"},
        {"x = [y := 1, y]", "(expr_stmt x (atom_bracket (testlist_comp (namedexpr_test y 1) y)))"},
        {"f(a := 1)", "(expr_stmt (atom_expr_normal f (trailer_paren (argument a (argument_3 1)))) ())"},
    });
}

// Several of these shapes depend on how many items there are or how the dots are split into
// tokens. Three dots are one ellipsis token, but two dots are two period tokens and need a list
// node. A plain name in "from . import" is still an import_as_name with an empty second child,
// while in "import a" it is bare. One except clause would need no try_stmt_except_list; two do. In
// a slice, subscript_3 marks what follows the first colon and subscript_3c what follows the
// second.
TEST_F(ParseTest, Statements) {
    expect_trees({
        {"del a, b[0]", "(del_stmt (exprlist a (atom_expr_normal b (trailer_bracket 0))))"},
        {"global a, b", "(global_stmt (name_list a b))"},
        {"import a.b as c, d", "(import_name (dotted_as_names (dotted_as_name (dotted_name a b) c) d))"},
        {"from . import (x, y as z,)", "(import_from . (import_as_names (import_as_name x ()) (import_as_name y z)))"},
        {"from ...a.b import *", "(import_from (import_from_2b ... (dotted_name a b)) *)"},
        {"from .. import x", "(import_from (one_or_more_period_or_ellipsis . .) (import_as_name x ()))"},
        {"raise E from e", "(raise_stmt (raise_stmt_arg E e))"},
        {"assert x, 'm'", "(assert_stmt x 'm')"},
        {"try:\n  a\nexcept E as e:\n  b\nexcept:\n  c\nelse:\n  d\nfinally:\n  f",
         "(try_stmt (expr_stmt a ()) (try_stmt_except_and_more (try_stmt_except_list (try_stmt_except (try_stmt_as_name E e) "
         "(expr_stmt b ())) (try_stmt_except () (expr_stmt c ()))) (expr_stmt d ()) (try_stmt_finally (expr_stmt f ()))))"},
        {"with a, b as c: pass", "(with_stmt (with_stmt_list a (with_item b c)) (pass_stmt))"},
        {"while 1:\n  break\nelse:\n  continue", "(while_stmt 1 (break_stmt) (continue_stmt))"},
        {"if a: b\nelif c: d\nelse: e",
         "(if_stmt a (expr_stmt b ()) (if_stmt_elif c (expr_stmt d ())) (expr_stmt e ()))"},
        {"x = a[1:2, ::3]",
         "(expr_stmt x (atom_expr_normal a (trailer_bracket (subscriptlist (subscript_2 1 (subscript_3 2)) "
         "(subscript_3 (subscript_3c 3))))))"},
        {"x = a[:]", "(expr_stmt x (atom_expr_normal a (trailer_bracket (subscript_3 ()))))"},
        {"return", "(return_stmt ())"},
    });
}

// A dropped statement becomes pass_stmt rather than vanishing, so the statement count stays the
// same. The check sees the folded result: 2 + 3 and 1, 2 are single constants by then and are
// dropped, whereas () is kept because it remains an atom_paren tree.
TEST_F(ParseTest, LoneConstantStatementsAreDroppedOutsideInteractiveInput) {
    expect_trees({
        {"'doc'\nx", "(file_input_2 (pass_stmt) (expr_stmt x ()))"},
        {"def f():\n  '''A doc string that is long.'''\n  return 1",
         "(funcdef f () () (suite_block_stmts (pass_stmt) (return_stmt 1)) ())"},
        {"1\n...\nNone\n1, 2\n2 + 3\nb'x'\nx",
         "(file_input_2 (pass_stmt) (pass_stmt) (pass_stmt) (pass_stmt) (pass_stmt) (pass_stmt) (expr_stmt x ()))"},
        {"()", "(expr_stmt (atom_paren ()) ())"},
    });
    // At an interactive prompt Python prints the value of an expression statement, so these
    // constants have to survive. Folding still takes place, and 1 + 1 arrives as 2.
    expect_trees({{"'doc'", "(expr_stmt 'doc' ())"}, {"1 + 1", "(expr_stmt 2 ())"}}, QV_PARSE_SINGLE_INPUT);
}

// The rows sit on the boundaries between leaf and object. Ten characters still make a leaf and
// eleven do not, but '__qualname__' with twelve does, as it is interned already. Bytes are objects
// even when short. Small integers run from -1073741824 to 1073741823. The lower bound is the
// delicate one: 1073741824 is read first as an object, and only the folded minus brings the value
// back into the range of a leaf.
TEST_F(ParseTest, Leaves) {
    expect_trees({
        // Short strings and strings already interned are leaves; others are objects.
        {"x = 'abcdefghij'", "(expr_stmt x 'abcdefghij')"},
        {"x = 'abcdefghijk'", "(expr_stmt x {'abcdefghijk'})"},
        {"x = '__qualname__'", "(expr_stmt x '__qualname__')"},
        {"x = 'a\\nb'", "(expr_stmt x 'a\\nb')"},
        {"x = b'ab'", "(expr_stmt x {b'ab'})"},
        {"x = 0x1F, 0o17, 0b11, 1_000, 000", "(expr_stmt x {(31, 15, 3, 1000, 0)})"},
        {"x = 0x_1_f, 0O_1_7, 0B_1_1, 1_0_0, 0_0", "(expr_stmt x {(31, 15, 3, 100, 0)})"},
        {"x = 1073741823", "(expr_stmt x 1073741823)"},
        {"x = 1073741824", "(expr_stmt x {1073741824})"},
        {"x = -1073741824", "(expr_stmt x -1073741824)"},
        {"x = 1.5", "(expr_stmt x {1.5})"},
        {"x = True, False, None, ...", "(expr_stmt x {(True, False, None, Ellipsis)})"},
    });
    // A leading zero is accepted only if the whole number is zero, as 000 and 0_0 above are.
    EXPECT_EQ(parse_to_string("x = 0777"), "SyntaxError@1: invalid syntax for integer with base 0");
    EXPECT_EQ(parse_to_string("\nx = 1e"), "SyntaxError@2: invalid syntax for number");
}

// Constant expressions fold to CPython's value; the ones whose evaluation
// raises (or gives a complex number) stay for run time.
TEST_F(ParseTest, ArithmeticFoldingMatchesCPython) {
    // The negative operands matter because Python rounds down where C++ truncates: -7 // 2 is -4,
    // -7 % 3 is 2 and 7 % -3 is -2. The two sums at the edge of the small range, 1073741823 + 1
    // and -1073741824 - 1, check that a result too large for a leaf becomes an object. Only
    // integer and float results belong here, since the prediction below knows no other kind.
    const std::vector<std::string> folded = {
        "2 ** 10", "1 << 3 | 4", "-(3)", "~5", "7 // 2", "-7 // 2", "-7 % 3", "7 % -3", "1 / 2", "2 ** -1",
        "(1 + 2) * 3", "0x10 ^ 0b11 & 7", "2 ** 100", "-2 ** 2", "1 << 40", "10 ** 20 // 3", "+5", "--5",
        "1073741823 + 1", "-1073741824 - 1", "5 - 7", "0.5 * 4", "3 >> 1", "-(2 ** 64)", "~-1",
    };
    const char *script = R"PY(
import sys
for line in open(sys.argv[1]):
    print(repr(eval(line)))
)PY";
    std::vector<std::string> expected = oracle_lines(script, folded);
    for (size_t i = 0; i < folded.size(); ++i) {
        std::string tree = parse_to_string("x = " + folded[i]);
        std::string value = expected[i];
        // Predicts whether the value is a leaf or an object in braces. The order of the tests
        // matters: the first keeps floats such as 0.5 away from stoll, and the length test keeps
        // out values it could not hold, such as the 31 digits of 2 ** 100. For 1073741824 the
        // first two tests pass and the range test fails, so braces are expected.
        bool small = value.find_first_not_of("-0123456789") == std::string::npos && value.size() < 11 &&
                     std::stoll(value) >= -1073741824 && std::stoll(value) <= 1073741823;
        EXPECT_EQ(tree, "(expr_stmt x " + (small ? value : "{" + value + "}") + ")") << folded[i];
    }
    // Operands fold even when the whole does not: in 1 << -1 the -1 is already a single leaf. The
    // last rows raise no error in Python but stay as well: strings and True are not folded as
    // numbers, and 1 + y + 2 cannot be regrouped because y may define its own addition.
    expect_trees({
        {"x = 1 / 0", "(expr_stmt x (term 1 / 0))"},
        {"x = 1 << -1", "(expr_stmt x (shift_expr 1 << -1))"},
        {"x = 2 @ 3", "(expr_stmt x (term 2 @ 3))"},
        {"x = ~1.5", "(expr_stmt x (factor_2 ~ {1.5}))"},
        {"x = (-1) ** 0.5", "(expr_stmt x (power -1 {0.5}))"},
        // Growing integer results stay for run time beyond 4096 bits.
        {"x = 2 ** 5000", "(expr_stmt x (power 2 5000))"},
        {"x = 1 << 5000", "(expr_stmt x (shift_expr 1 << 5000))"},
        {"x = 2 ** 4000 * 2", "(expr_stmt x (term (power 2 4000) * 2))"},
        {"x = 'a' * 3", "(expr_stmt x (term 'a' * 3))"},
        {"x = True + 1", "(expr_stmt x (arith_expr True + 1))"},
        {"x = 1 + y + 2", "(expr_stmt x (arith_expr 1 + y + 2))"},
    });
}

// Operands are dropped only where neither the result nor an evaluation can change. In "y or 0 or
// z" the 0 can never be the result, so it goes. In "y and 0 and z" the 0 ends the chain and z
// goes, but y must stay, since it has to be evaluated and is itself the result when false. The
// last operand is kept even if it is false, so 0 or '' gives ''. An empty tuple counts as false
// here although it is not folded to an object.
TEST_F(ParseTest, LogicalFolding) {
    expect_trees({
        {"x = 0 or y", "(expr_stmt x y)"},
        {"x = 1 or y", "(expr_stmt x 1)"},
        {"x = y and 0 and z", "(expr_stmt x (and_test y 0))"},
        {"x = y or 0 or z", "(expr_stmt x (or_test y z))"},
        {"x = 0 or ''", "(expr_stmt x '')"},
        {"x = '' or ()", "(expr_stmt x (atom_paren ()))"},
        {"x = 1 and 2 and y", "(expr_stmt x y)"},
        {"x = not None", "(expr_stmt x True)"},
        {"x = not (1,)", "(expr_stmt x False)"},
        {"x = not ()", "(expr_stmt x True)"},
        {"x = not y", "(expr_stmt x (not_test_2 y))"},
    });
}

// A declared name is replaced by its value before folding, so X + 1 becomes 4 in one step. With a
// leading underscore the assignment itself turns into pass_stmt, and the name is then not stored
// at all; without one, the assignment stays next to the replaced uses. The value may be a leaf or
// an object, as the tuple and 1 << 40 show.
TEST_F(ParseTest, ConstDeclarations) {
    expect_trees({
        {"X = const(3)\ny = X + 1", "(file_input_2 (expr_stmt X 3) (expr_stmt y 4))"},
        {"_Y = const(5)\nz = _Y", "(file_input_2 (pass_stmt) (expr_stmt z 5))"},
        {"W = const((1, 2))\nw = W", "(file_input_2 (expr_stmt W {(1, 2)}) (expr_stmt w {(1, 2)}))"},
        {"B = const(1 << 40)\nb = B", "(file_input_2 (expr_stmt B {1099511627776}) (expr_stmt b {1099511627776}))"},
        // Only the plain form declares; the name in other positions stays.
        {"X = const(1)\ny.X = 2", "(file_input_2 (expr_stmt X 1) (expr_stmt (atom_expr_normal y (trailer_period X)) 2))"},
        {"a.b = const(1)", "(expr_stmt (atom_expr_normal a (trailer_period b)) (atom_expr_normal const (trailer_paren 1)))"},
        {"x = y = const(1)", "(expr_stmt x (expr_stmt_assign_list y (atom_expr_normal const (trailer_paren 1))))"},
    });
    // The plain form with an unsuitable argument is an error and does not fall back to an ordinary
    // call, unlike the undeclared forms above. Two arguments fail the same way as a non-constant
    // one.
    EXPECT_EQ(parse_to_string("\nZ = const(f())"), "SyntaxError@2: const() argument must be a constant");
    EXPECT_EQ(parse_to_string("Z = const(1, 2)"), "SyntaxError@1: const() argument must be a constant");
}

// The numbers come from the interpreter's own table: ETIMEDOUT is 116 here, giving 117 after the
// addition, whereas Linux uses 110. Expected values must therefore not be copied from the host's
// errno.h. Folding needs the name errno, exactly one trailer and a known constant; a further
// trailer such as .real keeps the whole expression.
TEST_F(ParseTest, ErrnoConstantsFold) {
    expect_trees({
        {"x = errno.ENOENT", "(expr_stmt x 2)"},
        {"x = errno.ETIMEDOUT + 1", "(expr_stmt x 117)"},
        {"x = errno.NOPE", "(expr_stmt x (atom_expr_normal errno (trailer_period NOPE)))"},
        {"x = errno.errorcode", "(expr_stmt x (atom_expr_normal errno (trailer_period errorcode)))"},
        {"x = errno.ENOENT.real", "(expr_stmt x (atom_expr_normal errno (atom_expr_trailers (trailer_period ENOENT) "
                                  "(trailer_period real))))"},
        {"x = os.ENOENT", "(expr_stmt x (atom_expr_normal os (trailer_period ENOENT)))"},
    });
}

// Syntax errors: the type, the line and the message. Each input is also a
// syntax error for CPython.
TEST_F(ParseTest, SyntaxErrorsAndTheirLines) {
    const std::vector<tree_case_t> bad = {
        {"x = )", "SyntaxError@1: invalid syntax"},
        {"x = 1\ny = (2 +\n     )\n", "SyntaxError@3: invalid syntax"},
        {"if x:\npass", "SyntaxError@2: invalid syntax"},
        {"if x:", "SyntaxError@2: invalid syntax"},
        {"  x = 1", "IndentationError@1: unexpected indent"},
        {"x = 1\n  y = 2", "IndentationError@2: unexpected indent"},
        {"if x:\n    a\n  b", "IndentationError@3: unindent doesn't match any outer indent level"},
        {"if x:\n\ta\n    b", "IndentationError@3: unindent doesn't match any outer indent level"},
        {"x = (1,\n2", "SyntaxError@3: invalid syntax"},
        {"x = 'abc", "SyntaxError@1: invalid syntax"},
        {"x = '''abc\n\n", "SyntaxError@1: invalid syntax"},
        {"x = 1 +", "SyntaxError@1: invalid syntax"},
        {"def f(:\n pass", "SyntaxError@1: invalid syntax"},
        {"x = 'a' b'b'", "SyntaxError@1: invalid syntax"},
        {"x = $", "SyntaxError@1: invalid syntax"},
        {"x = a!b", "SyntaxError@1: invalid syntax"},
        {"import a.", "SyntaxError@1: invalid syntax"},
        {"import a,", "SyntaxError@1: invalid syntax"},
        {"x = '\\x4'", "SyntaxError@1: invalid syntax"},
        {"x = a b", "SyntaxError@1: invalid syntax"},
        {"for x in y\n  pass", "SyntaxError@1: invalid syntax"},
        {"x = [1, 2", "SyntaxError@2: invalid syntax"},
        {"class C(:\n  pass", "SyntaxError@1: invalid syntax"},
        {"lambda x: (yield)\nx = ", "SyntaxError@2: invalid syntax"},
        {"x = \"\xff\"", "SyntaxError@1: invalid syntax"},
    };
    // Sources contain newlines, so they are separated by the character 0x1e, and [:-1] drops the
    // empty piece after the last separator. Latin-1 maps each byte to one character and back,
    // which carries the lone 0xff byte through to compile unchanged. IndentationError is a
    // subclass of SyntaxError, so one verdict covers both.
    const char *script = R"PY(
import sys
for src in open(sys.argv[1], encoding='latin-1').read().split('\x1e')[:-1]:
    try:
        compile(src.encode('latin-1'), '<test>', 'exec')
        print('accepted')
    except SyntaxError:
        print('SyntaxError')
)PY";
    std::string input;
    for (const tree_case_t &c : bad) {
        input += c.src + '\x1e';
    }
    std::string output;
    ASSERT_TRUE(run_python_oracle(script, input, &output)) << output;
    size_t start = 0;
    for (const tree_case_t &c : bad) {
        size_t nl = output.find('\n', start);
        // Without this stop, npos + 1 would wrap to 0 and the loop would read the verdicts again
        // from the start.
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(output.substr(start, nl - start), "SyntaxError") << "CPython accepts: " << c.src;
        start = nl + 1;
        // Checks this parser's own type, line and message; the verdict from CPython above covers
        // only the rejection.
        EXPECT_EQ(parse_to_string(c.src), c.tree) << "source: " << c.src;
    }
}

// Constructs of the full language this interpreter leaves out: CPython
// accepts them, the parser reports a syntax error.
TEST_F(ParseTest, ExcludedConstructsAreSyntaxErrors) {
    const std::vector<tree_case_t> excluded = {
        {"match x:\n  case 1: pass", "SyntaxError@1: invalid syntax"},
        {"def f(a, /, b): pass", "SyntaxError@1: invalid syntax"},
        {"x = {**a}", "SyntaxError@1: invalid syntax"},
        {"x = {*a}", "SyntaxError@1: invalid syntax"},
        {"def f():\n return *a, b", "SyntaxError@2: invalid syntax"},
        {"@a[0]\ndef f(): pass", "SyntaxError@1: invalid syntax"},
        {"with (a as b, c as d): pass", "SyntaxError@1: invalid syntax"},
        {"try: pass\nexcept* E: pass", "SyntaxError@2: invalid syntax"},
        {"x = R'a'", "SyntaxError@1: invalid syntax"},
        {"async def f():\n return [a async for a in b]", "SyntaxError@2: invalid syntax"},
        {"for x in *a, b: pass", "SyntaxError@1: invalid syntax"},
        {"x = a[*b]", "SyntaxError@1: invalid syntax"},
        {"x = a.__debug__", "SyntaxError@1: invalid syntax"},
        {"x = f'{f\"{a}\"}'", "SyntaxError@1: malformed f-string"},
        {"x = f'{a = }'", "SyntaxError@1: invalid syntax"},
        {"x = 1if y else 2", "SyntaxError@1: invalid syntax for integer with base 10"},
        {"x = '\\N{BULLET}'", "NotImplementedError@0: unicode name escapes"},
    };
    // There is no except clause here, so the first source that CPython rejects ends the script
    // with a traceback. The test relies on the result of the run and does not read the printed
    // lines.
    const char *script = R"PY(
import sys
for src in open(sys.argv[1]).read().split('\x1e')[:-1]:
    compile(src, '<test>', 'exec')
    print('accepted')
)PY";
    std::string input;
    for (const tree_case_t &c : excluded) {
        input += c.src + '\x1e';
    }
    std::string output;
    ASSERT_TRUE(run_python_oracle(script, input, &output)) << output;
    for (const tree_case_t &c : excluded) {
        EXPECT_EQ(parse_to_string(c.src), c.tree) << "source: " << c.src;
    }
}

TEST_F(ParseTest, SourceLinesOfNodes) {
    nlr_buf_t nlr;
    // nlr_push works like setjmp: it returns 0 at first and nonzero when an exception lands here,
    // so a parse that raises fails this assertion.
    ASSERT_EQ(nlr_push(&nlr), 0u);
    qv_parse_tree_t tree = qv_parse(new_test_lexer("x = 1\n\ny = (2,\nz)\n# c\nif a:\n  b = c"), QV_PARSE_FILE_INPUT);
    qv_parse_node_t *stmts;
    size_t n = qv_parse_node_extract_list(&tree.root, QV_RULE_file_input_2, &stmts);
    ASSERT_EQ(n, 3u);
    std::vector<uint32_t> lines;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(qv_parse_node_is_struct(stmts[i]));
        lines.push_back(qv_parse_node_as_struct(stmts[i])->source_line);
    }
    EXPECT_EQ(lines, (std::vector<uint32_t>{1, 3, 6}));
    qv_parse_node_struct_t *if_stmt = qv_parse_node_as_struct(stmts[2]);
    EXPECT_EQ(qv_parse_node_as_struct(if_stmt->nodes[1])->source_line, 7u);
    // The nodes belong to the tree, so they are all read before this call.
    qv_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);
    nlr_pop();
}

TEST_F(ParseTest, NodeHelpers) {
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0u);
    qv_parse_node_t pn = QV_PARSE_NODE_NULL;
    qv_parse_node_t *nodes;
    // A null node is an empty list and a node of any other rule is a list of one, which lets
    // callers loop over optional or collapsed lists without a special case.
    EXPECT_EQ(qv_parse_node_extract_list(&pn, QV_RULE_testlist, &nodes), 0u);
    pn = qv_parse_node_new_small_int(7);
    EXPECT_EQ(qv_parse_node_extract_list(&pn, QV_RULE_testlist, &nodes), 1u);
    EXPECT_EQ(nodes[0], pn);
    EXPECT_TRUE(qv_parse_node_is_const_false(qv_parse_node_new_small_int(0)));
    // Being a token does not decide this: the ellipsis is a true constant, while NEWLINE below is
    // no constant at all. A name is not one either, since its value is known only at run time.
    EXPECT_TRUE(qv_parse_node_is_const_true(qv_parse_node_new_leaf(QV_PARSE_NODE_TOKEN, QV_TOKEN_ELLIPSIS)));
    EXPECT_TRUE(qv_parse_node_is_const_false(qv_parse_node_new_leaf(QV_PARSE_NODE_STRING, QV_QSTR_)));
    EXPECT_FALSE(qv_parse_node_is_const(qv_parse_node_new_leaf(QV_PARSE_NODE_ID, qstr_from_str("x"))));
    EXPECT_FALSE(qv_parse_node_is_const(qv_parse_node_new_leaf(QV_PARSE_NODE_TOKEN, QV_TOKEN_NEWLINE)));
    EXPECT_EQ(qv_parse_node_convert_to_obj(qv_parse_node_new_leaf(QV_PARSE_NODE_TOKEN, QV_TOKEN_KW_NONE)), qv_const_none);
    nlr_pop();
}

// Deep nesting uses heap stacks, not the machine stack: it parses, or runs
// out of heap with a MemoryError.
TEST_F(ParseTest, DeepNestingNeedsNoMachineStack) {
    std::string src = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(parse_to_string(src), "(expr_stmt x 1)");
    std::string deeper = "x = " + std::string(200000, '[');
    // rfind with position 0 is a prefix test, used here because the line in the message is not
    // pinned down. The brackets are never closed, so with enough heap this input would end in a
    // syntax error instead.
    EXPECT_EQ(parse_to_string(deeper).rfind("MemoryError@", 0), 0u);
    // The operand is a name so that nothing folds; with a number the minus signs would collapse
    // into one constant and leave no deep tree.
    std::string minus = "x = " + std::string(20000, '-') + "y";
    EXPECT_EQ(parse_to_string(minus).rfind("(expr_stmt x (factor_2 - (factor_2 - ", 0), 0u);
}

// A reader that counts how often it is closed.
struct counting_reader_t {
    // Borrowed, not copied: the text must outlive the lexer that reads it.
    const char *src;
    size_t pos;
    size_t len;
    // A counter and not a flag, so that a second close shows up as 2.
    int closes;
};
qv_uint_t counting_readbyte(void *data) {
    counting_reader_t *r = static_cast<counting_reader_t *>(data);
    // The cast to byte keeps characters from 0x80 up from turning into negative values. At the end
    // the position stays put, so further reads return the end marker again.
    return r->pos < r->len ? (byte)r->src[r->pos++] : QV_READER_EOF;
}
// Frees nothing, because the state lives in the frame of reader_closes_after_parse and is read
// there after the parse.
void counting_close(void *data) {
    ++static_cast<counting_reader_t *>(data)->closes;
}

// How often parsing src closes its reader; in a frame of its own so that
// no loop variable lives across the handler.
int reader_closes_after_parse(const char *src) {
    counting_reader_t state = {src, 0, strlen(src), 0};
    qv_reader_t reader = {&state, counting_readbyte, counting_close};
    nlr_buf_t nlr;
    // There is no else branch: an exception is dropped on purpose of the count alone, and control
    // goes on to the return below.
    if (nlr_push(&nlr) == 0) {
        qv_parse_tree_t tree = qv_parse(qv_lexer_new(qstr_from_str("<test>"), reader), QV_PARSE_FILE_INPUT);
        qv_parse_tree_clear(&tree);
        nlr_pop();
    }
    return state.closes;
}

// The parser owns the lexer: its reader is closed exactly once whether the
// parse succeeds or raises, also when the very first token raises.
TEST_F(ParseTest, ReaderIsClosedOnceOnEveryExit) {
    // The rows cover a successful parse, an error in the grammar, one in the indentation of the
    // first token, one raised by the lexer after some tokens and at the very first, and one raised
    // while a const() declaration is handled.
    for (const char *src : {"x = 1", "x = )", "  x", "x = '\\N{DASH}'", "'\\N{DASH}'", "X = const(f())"}) {
        EXPECT_EQ(reader_closes_after_parse(src), 1) << src;
    }
}

} // namespace
