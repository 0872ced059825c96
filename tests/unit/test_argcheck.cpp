// Argument checking: signature words, allowed-argument tables and the
// validators, as tables of good and bad calls with the errors they give; and
// the shared runtime's buffer bounds and default __exit__.
#include <string>
#include <vector>

#include "python_oracle.h"
#include "shared/runtime/buffer_helper.h"
#include "shared/runtime/context_manager_helpers.h"
#include "tests/unit/errors_test_env.h"

namespace {

// Reduces the outcome of each checked call to a string and compares it with the string written
// beside the call. raised_by runs a callable and yields the exception as type and message, or "no
// exception", so one comparison covers both good and bad calls. Where a call succeeds and its
// values matter, describe and returned turn the bound or returned values into text too. The slice
// bounds are instead gathered into one block of text and compared with what Python prints for the
// same input. The last test gives a small native type a counting deinit method and observes it
// through the default exit function.
class ArgcheckTest : public ErrorsHeapTest {};

// One call shape: n_args counts positional arguments and n_kw counts keyword pairs, while sig is
// the packed signature word it is checked against.
struct sig_case_t {
    uint32_t sig;
    size_t n_args;
    size_t n_kw;
    const char *expected;
};

// The raw words hold the minimum from bit 17 up, the maximum from bit 1 and the keyword flag in
// bit 0: 0x20006 is (1 << 17) | (3 << 1), so one to three arguments without keywords. When minimum
// equals maximum, as in 0x40004, the error names the exact count instead of a bound. The last row
// shows that keywords do not make up for missing positional arguments.
const sig_case_t sig_cases[] = {
    {0x20006, 1, 0, "no exception"},
    {0x20006, 3, 0, "no exception"},
    {0x20006, 0, 0, "TypeError: function missing 1 required positional arguments"},
    {0x20006, 4, 0, "TypeError: function expected at most 3 arguments, got 4"},
    {0x20006, 1, 1, "TypeError: function doesn't take keyword arguments"},
    {0x40004, 2, 0, "no exception"},
    {0x40004, 1, 0, "TypeError: function takes 2 positional arguments but 1 were given"},
    {0x40004, 3, 0, "TypeError: function takes 2 positional arguments but 3 were given"},
    {QV_OBJ_FUN_MAKE_SIG(0, QV_OBJ_FUN_ARGS_MAX, true), 65535, 9, "no exception"},
    {QV_OBJ_FUN_MAKE_SIG(2, 5, true), 0, 3, "TypeError: function missing 2 required positional arguments"},
};

// The macro is first checked against the literal words, so that the rows written in hex and those
// built with the macro use the same layout.
TEST_F(ArgcheckTest, SignatureWords) {
    EXPECT_EQ(QV_OBJ_FUN_MAKE_SIG(1, 3, false), 0x20006u);
    EXPECT_EQ(QV_OBJ_FUN_MAKE_SIG(2, 2, false), 0x40004u);
    for (const sig_case_t &c : sig_cases) {
        EXPECT_EQ(raised_by([&] { qv_arg_check_num_sig(c.n_args, c.n_kw, c.sig); }), c.expected)
            << std::hex << c.sig << std::dec << " with " << c.n_args << " and " << c.n_kw;
    }
}

// f(index, value=5, *, key=None, start=False, stop)
enum { ARG_index, ARG_value, ARG_key, ARG_start, ARG_stop };
// The order must match the ARG_ constants, because describe picks the bound values by those
// indices. It is also the positional order: index and value can be filled by position, and a third
// positional argument meets a keyword-only entry and is refused.
const qv_arg_t allowed_args[] = {
    {QV_QSTR_index, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
    {QV_QSTR_value, QV_ARG_INT, {.u_int = 5}},
    {QV_QSTR_key, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    {QV_QSTR_start, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    {QV_QSTR_stop, QV_ARG_REQUIRED | QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
};

struct kw_t {
    qstr name;
    qv_obj_t value;
};

// The positional and keyword parts are kept apart here and flattened by the test just before the
// call.
struct parse_case_t {
    std::vector<qv_obj_t> pos;
    std::vector<kw_t> kw;
    const char *expected; // the bound values, or the error
};

#define I(v) QV_OBJ_NEW_SMALL_INT(v)

// "index value key start stop" of a successful parse.
std::string describe(const qv_arg_val_t *vals) {
    // Each value is read through the union member that its entry's flag in allowed_args selects,
    // so changing a flag there means changing the member here. Valid only after a parse that did
    // not raise.
    return std::to_string(vals[ARG_index].u_int) + " " + std::to_string(vals[ARG_value].u_int) + " " +
           print_to_string(vals[ARG_key].u_obj, PRINT_REPR) + " " + (vals[ARG_start].u_bool ? "True" : "False") + " " +
           print_to_string(vals[ARG_stop].u_obj, PRINT_REPR);
}

// Besides plain binding, the rows cover conversions (True binds to an int as 1, and 7 to a bool as
// True), a keyword naming an argument already given by position, an unknown name, and the same
// keyword twice; the last three give different messages.
TEST_F(ArgcheckTest, ParseAllBindsAndNamesTheArgumentAtFault) {
    const parse_case_t cases[] = {
        {{I(1)}, {{QV_QSTR_stop, I(2)}}, "1 5 None False 2"},
        {{I(1), I(2)}, {{QV_QSTR_stop, I(3)}, {QV_QSTR_start, I(7)}}, "1 2 None True 3"},
        {{qv_const_true}, {{QV_QSTR_value, qv_const_false}, {QV_QSTR_stop, qv_const_none}, {QV_QSTR_key, I(4)}},
         "1 0 4 False None"},
        {{}, {{QV_QSTR_index, I(8)}, {QV_QSTR_stop, I(0)}}, "8 5 None False 0"},
        {{}, {}, "TypeError: missing required argument 'index'"},
        {{I(1)}, {}, "TypeError: missing required argument 'stop'"},
        {{I(1), I(2), I(3)}, {{QV_QSTR_stop, I(0)}}, "TypeError: function got too many positional arguments"},
        {{I(1)}, {{QV_QSTR_stop, I(0)}, {QV_QSTR_index, I(2)}}, "TypeError: unexpected keyword argument 'index'"},
        {{I(1)}, {{QV_QSTR_stop, I(0)}, {QV_QSTR_append, I(2)}}, "TypeError: unexpected keyword argument 'append'"},
        {{I(1)}, {{QV_QSTR_stop, I(0)}, {QV_QSTR_stop, I(2)}}, "TypeError: function got extra keyword arguments"},
        {{qstr_obj("x")}, {{QV_QSTR_stop, I(0)}}, "TypeError: can't convert str to int"},
        {{I(1)}, {{QV_QSTR_value, qv_const_none}, {QV_QSTR_stop, I(0)}}, "TypeError: can't convert NoneType to int"},
    };
    for (const parse_case_t &c : cases) {
        // The parser takes one flat array: the positional values, then name and value alternating.
        // Two positional arguments and two keywords make six elements, yet the counts passed are 2
        // and 2, since keywords are counted in pairs.
        std::vector<qv_obj_t> args = c.pos;
        for (const kw_t &k : c.kw) {
            args.push_back(QV_OBJ_NEW_QSTR(k.name));
            args.push_back(k.value);
        }
        qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
        const qv_obj_t *argv = args.data();
        std::string got = raised_by([&] {
            qv_arg_parse_all_kw_array(c.pos.size(), c.kw.size(), argv, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
        });
        // A raise can leave vals partly unset, so they are described only after a normal return.
        if (got == "no exception") {
            got = describe(vals);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A null keyword map means that only positions and defaults can fill the entries. Neither entry is
// required, so the null default of stop comes back as it is instead of raising an error.
TEST_F(ArgcheckTest, ParseAllWithoutKeywordMap) {
    static const qv_arg_t two[] = {
        {QV_QSTR_start, QV_ARG_INT, {.u_int = -1}},
        {QV_QSTR_stop, QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
    };
    qv_arg_val_t vals[2];
    // One value more than the table has entries, for the call that must fail.
    qv_obj_t pos[3] = {I(4), I(5), I(6)};
    qv_arg_parse_all(1, pos, nullptr, 2, two, vals);
    EXPECT_EQ(vals[0].u_int, 4);
    EXPECT_EQ(vals[1].u_obj, QV_OBJ_NULL) << "the default is copied";
    EXPECT_EQ(raised_by([&] { qv_arg_parse_all(3, pos, nullptr, 2, two, vals); }),
              "TypeError: function got too many positional arguments");
}

// run is a plain function pointer, so the lambdas in the table cannot capture anything.
struct validate_case_t {
    const char *what;
    std::string (*run)();
    const char *expected;
};

// std::to_string prints floating-point values with six decimals, hence expected texts such as
// "returned 2.000000".
template <typename T> std::string returned(T value) {
    return "returned " + std::to_string(value);
}

// The accepted values sit on the limits, which shows that the bounds are inclusive: -2 passes the
// range -2 to 2, while 3 fails it. The message "-2-2" is the minimum, a hyphen and the maximum.
const validate_case_t validate_cases[] = {
    {"int_min ok", [] { return returned(qv_arg_validate_int_min(3, 3, QV_QSTR_value)); }, "returned 3"},
    {"int_min", [] { return raised_by([] { qv_arg_validate_int_min(2, 3, QV_QSTR_value); }); },
     "ValueError: value must be >= 3"},
    {"int_range ok", [] { return returned(qv_arg_validate_int_range(-2, -2, 2, QV_QSTR_step)); }, "returned -2"},
    {"int_range", [] { return raised_by([] { qv_arg_validate_int_range(3, -2, 2, QV_QSTR_step); }); },
     "ValueError: step must be -2-2"},
    {"index_range", [] { return raised_by([] { qv_arg_validate_index_range(10, 0, 9, QV_QSTR_index); }); },
     "IndexError: index must be 0-9"},
    {"length_min", [] { return raised_by([] { qv_arg_validate_length_min(0, 1, QV_QSTR_key); }); },
     "ValueError: key length must be >= 1"},
    {"length ok", [] { return returned(qv_arg_validate_length(4, 4, QV_QSTR_key)); }, "returned 4"},
    {"length", [] { return raised_by([] { qv_arg_validate_length(5, 4, QV_QSTR_key); }); },
     "ValueError: key length must be 4"},
    {"type ok",
     [] {
         // Compares the object itself, not its contents: the validator must hand back the very
         // object it was given.
         qv_obj_t d = qv_obj_new_dict(0);
         return std::string(qv_arg_validate_type(d, &qv_type_dict, QV_QSTR_self) == d ? "same" : "other");
     },
     "same"},
    {"type",
     [] { return raised_by([] { qv_arg_validate_type(qv_obj_new_list(0, nullptr), &qv_type_dict, QV_QSTR_self); }); },
     "TypeError: self must be of type dict, not list"},
    {"type exact, not a subclass",
     [] {
         return raised_by([] {
             // KeyError derives from LookupError, so a check that accepted subclasses would let
             // this object through.
             qv_obj_t od = qv_obj_exception_make_new(&qv_type_KeyError, 0, 0, nullptr);
             qv_arg_validate_type(od, &qv_type_LookupError, QV_QSTR_key);
         });
     },
     "TypeError: key must be of type LookupError, not KeyError"},
    {"type_or_none ok",
     [] {
         bool same = qv_arg_validate_type_or_none(qv_const_none, &qv_type_dict, QV_QSTR_key) == qv_const_none;
         return std::string(same ? "same" : "other");
     },
     "same"},
    {"type_or_none", [] { return raised_by([] { qv_arg_validate_type_or_none(I(1), &qv_type_dict, QV_QSTR_key); }); },
     "TypeError: key must be of type dict or None, not int"},
    {"type_int ok", [] { return returned(qv_arg_validate_type_int(qv_const_true, QV_QSTR_start)); }, "returned 1"},
    {"type_int", [] { return raised_by([] { qv_arg_validate_type_int(qstr_obj("s"), QV_QSTR_start); }); },
     "TypeError: start must be of type int, not str"},
    {"type_float ok", [] { return returned(qv_arg_validate_type_float(I(2), QV_QSTR_value)); }, "returned 2.000000"},
    {"type_float", [] { return raised_by([] { qv_arg_validate_type_float(qv_const_none, QV_QSTR_value); }); },
     "TypeError: value must be of type float, not NoneType"},
    {"float_non_negative default",
     [] { return returned(qv_arg_validate_obj_float_non_negative(QV_OBJ_NULL, QV_QSTR_value, 1.5f)); },
     "returned 1.500000"},
    {"float_non_negative ok",
     [] { return returned(qv_arg_validate_obj_float_non_negative(qv_obj_new_float(0.0f), QV_QSTR_value, 1.5f)); },
     "returned 0.000000"},
    {"float_non_negative",
     [] {
         return raised_by([] { qv_arg_validate_obj_float_non_negative(qv_obj_new_float(-0.5f), QV_QSTR_value, 0); });
     },
     "ValueError: value must be >= 0"},
    {"error_invalid", [] { return raised_by([] { qv_arg_error_invalid(QV_QSTR_step); }); }, "ValueError: invalid step"},
    {"error_unimpl_kw", [] { return raised_by([] { qv_arg_error_unimpl_kw(); }); },
     "NotImplementedError: keyword arguments not implemented; use positional arguments"},
};

TEST_F(ArgcheckTest, Validators) {
    for (const validate_case_t &c : validate_cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
}

} // namespace

// ---- the shared runtime helpers ----------------------------------------------------------

namespace {

// Python's slice of a buffer is the oracle: (start, length) of buf[start:end].
TEST_F(ArgcheckTest, BufferBoundsAreThoseOfASlice) {
    // Covers both signs, zero, and values beyond either end of the lengths 0, 5 and 10, so that
    // negative indices and clamping are both exercised.
    const qv_int_t points[] = {-20, -5, -1, 0, 1, 3, 10, 20};
    std::string input, got;
    for (size_t length : {0u, 5u, 10u}) {
        for (qv_int_t start : points) {
            for (qv_int_t end : points) {
                input += std::to_string(length) + " " + std::to_string(start) + " " + std::to_string(end) + "\n";
                // The call rewrites the start and the length in place, so it works on copies;
                // otherwise the next end value would be tried with an altered start. For length 5,
                // start -1 and end 20 the slice begins at 4 and has length 1.
                qv_int_t s = start;
                size_t len = length;
                normalize_buffer_bounds(&s, end, &len);
                got += std::to_string(s) + " " + std::to_string(len) + "\n";
            }
        }
    }
    std::string expected;
    // All 192 combinations go through a single Python run, one line each and in the same order as
    // got. An end before the start counts as empty: length 5, start 3 and end 1 give "3 0".
    ASSERT_TRUE(run_python_oracle("import sys\nfor line in open(sys.argv[1]):\n"
                                  "    n, s, e = map(int, line.split())\n"
                                  "    a, b, _ = slice(s, e).indices(n)\n"
                                  "    print(a, max(0, b - a))\n",
                                  input, &expected))
        << expected;
    EXPECT_EQ(got, expected);
}

// Kept at namespace scope because the native function receives only self and has nowhere else to
// count.
int deinit_calls = 0;
qv_obj_t count_deinit(qv_obj_t self) {
    deinit_calls++;
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(count_deinit_obj, count_deinit);
// Table, dictionary and type build on one another, so that deinit is found as a method of
// deinit_type's instances.
const qv_rom_map_elem_t deinit_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&count_deinit_obj)},
};
QV_DEFINE_CONST_DICT(deinit_locals, deinit_locals_table);
QV_DEFINE_CONST_OBJ_TYPE(deinit_type, 0, QV_TYPE_FLAG_NONE, locals_dict, &deinit_locals);

TEST_F(ArgcheckTest, DefaultExitDeinitialises) {
    // The instance followed by three None values is what Python passes to __exit__ when a with
    // block ends without an exception.
    qv_obj_t args[4] = {QV_OBJ_FROM_PTR(qv_obj_malloc(qv_obj_base_t, &deinit_type)), qv_const_none, qv_const_none,
                        qv_const_none};
    // The counter outlives a test run, so it is reset here to keep the count right when the test
    // is repeated in one process.
    deinit_calls = 0;
    EXPECT_EQ(qv_call_function_n_kw(QV_OBJ_FROM_PTR(&default___exit___obj), 4, 0, args), qv_const_none);
    EXPECT_EQ(deinit_calls, 1);
}

} // namespace
