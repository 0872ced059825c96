// Exceptions: the hierarchy (checked against CPython's), construction,
// printing, attributes, tracebacks and chained reports, the emergency records
// when no memory is left, the raise helpers and the traceback module.
#include <string>
#include <vector>

#include "py/builtin.h"
#include "python_oracle.h"
#include "tests/unit/errors_test_env.h"

namespace {

// These tests build exception objects through the native calls, change their record fields or
// attributes, and compare the printed text with fixed strings. Only the hierarchy test takes its
// expected text from a Python run. Most cases go from make, through a traceback or a link to
// another exception, to report, which renders the whole chain; a call that raises is turned into
// text by raised_by or into an object by catch_exception. Frames are added innermost first, so the
// order of those calls decides the expected output. Some tests also touch shared VM state: the
// heap lock, the stack limit and the preallocated records.
class ExceptTest : public ErrorsHeapTest {};

// Pairs the name as spelled in the source with the type object, so the interned name inside the
// type can be checked against it.
struct exception_type_t {
    const char *name;
    const qv_obj_type_t *type;
};

// BaseException is written out and the rest comes from the hierarchy macro, so a type added there
// is tested with no edit here. The order matters: both sides of the hierarchy comparison list
// names in table order.
const exception_type_t exception_types[] = {
    {"BaseException", &qv_type_BaseException},
#define EXCEPTION_ENTRY(name_qstr, name, base) {#name, &qv_type_##name},
    QV_EXCEPTION_HIERARCHY(EXCEPTION_ENTRY)
#undef EXCEPTION_ENTRY
};

// Passes the arguments as positional ones, with a keyword count of 0. The vector is gone once the
// caller's expression ends, so tests that read the arguments later rely on the exception holding
// its own copy.
qv_obj_t make(const qv_obj_type_t *type, std::vector<qv_obj_t> args = {}) {
    return qv_obj_exception_make_new(type, args.size(), 0, args.data());
}

// The length comes from strlen, so the text must not be null and ends at its first zero byte.
qv_obj_t str(const char *text) {
    return qv_obj_new_str(text, strlen(text));
}

// The text the errno table gives error 2.
std::string enoent_text() {
    char buf[50];
    // The text may lie in buf, so it is turned into a std::string before this frame ends. A null
    // result becomes "(none)", since a std::string cannot be built from null.
    const char *text = qv_common_errno_to_str(QV_OBJ_NEW_SMALL_INT(2), buf, sizeof(buf));
    return text == nullptr ? "(none)" : text;
}

// Both sides produce one line per type: its name, a space, then every listed type it derives from,
// itself included. The first line is therefore "BaseException BaseException".
TEST_F(ExceptTest, HierarchyMatchesCPython) {
    // Every type's name is the one it is declared with.
    std::string names;
    for (const exception_type_t &t : exception_types) {
        EXPECT_STREQ(qstr_str(t.type->name), t.name);
        EXPECT_TRUE(qv_obj_is_exception_type(QV_OBJ_FROM_PTR(t.type)));
        // CPython has no builtin of this name, so getattr in the script would fail on it. It is
        // left out of the names sent and of both loops below.
        if (t.type != &qv_type_ReloadException) { // ours alone
            names += std::string(t.name) + "\n";
        }
    }
    std::string expected;
    // The script opens its first argument as a file and reads the names from it. If the run fails
    // there is nothing to compare with, so the test stops and shows what came back.
    ASSERT_TRUE(run_python_oracle("import sys, builtins\nnames = open(sys.argv[1]).read().split()\n"
                                  "for a in names:\n"
                                  "    print(a, ' '.join(b for b in names if issubclass(getattr(builtins, a),"
                                  " getattr(builtins, b))))\n",
                                  names, &expected))
        << expected;
    std::string got;
    for (const exception_type_t &a : exception_types) {
        if (a.type == &qv_type_ReloadException) {
            continue;
        }
        got += a.name;
        got += " ";
        // Puts a space between names but none after the last, as ' '.join does in the script; a
        // trailing space would make every line differ.
        bool first = true;
        for (const exception_type_t &b : exception_types) {
            if (b.type != &qv_type_ReloadException && qv_obj_exception_match(QV_OBJ_FROM_PTR(a.type), b.type)) {
                got += (first ? "" : " ") + std::string(b.name);
                first = false;
            }
        }
        got += "\n";
    }
    EXPECT_EQ(got, expected);
    // The type left out of the comparison is checked by hand: it sits under BaseException but
    // outside Exception, so a handler for Exception does not match it. These calls pass an
    // instance where the loop passed types; the match takes both.
    EXPECT_TRUE(qv_obj_exception_match(make(&qv_type_ReloadException), &qv_type_BaseException));
    EXPECT_FALSE(qv_obj_exception_match(make(&qv_type_ReloadException), &qv_type_Exception));
    EXPECT_FALSE(qv_obj_is_exception_type(QV_OBJ_FROM_PTR(&qv_type_dict)));
    EXPECT_FALSE(qv_obj_is_exception_instance(QV_OBJ_NEW_SMALL_INT(3)));
}

TEST_F(ExceptTest, ConstructionKeepsTheArguments) {
    qv_obj_t none = make(&qv_type_ValueError);
    EXPECT_EQ(qv_obj_exception_get_native(none)->args, &qv_const_empty_tuple_obj) << "the shared empty tuple";
    EXPECT_EQ(qv_obj_exception_get_value(none), qv_const_none);
    qv_obj_t two = make(&qv_type_KeyError, {QV_OBJ_NEW_SMALL_INT(7), qstr_obj("k")});
    qv_obj_exception_t *native = qv_obj_exception_get_native(two);
    ASSERT_EQ(native->args->len, 2u);
    EXPECT_EQ(native->args->items[1], qstr_obj("k"));
    // The value of an exception is its first argument, here 7 of (7, "k"), and None when there are
    // no arguments, as checked above.
    EXPECT_EQ(qv_obj_exception_get_value(two), QV_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(native->traceback, &qv_const_empty_traceback_obj);
    // Unset links are null inside the record. The attribute test shows that the same state reads
    // as None from outside.
    EXPECT_TRUE(native->cause == QV_OBJ_NULL && native->context == QV_OBJ_NULL && !native->suppress_context);
    // Keyword arguments follow the positional ones as name and value pairs, so counts of 0 and 1
    // describe this array of two elements.
    qv_obj_t kw[] = {QV_OBJ_NEW_QSTR(QV_QSTR_key), QV_OBJ_NEW_SMALL_INT(1)};
    EXPECT_EQ(raised_by([&] { qv_obj_exception_make_new(&qv_type_ValueError, 0, 1, kw); }),
              "TypeError: function doesn't take keyword arguments");
}

// make is a plain function pointer, so each object is created only when its row is checked, and
// the lambdas may capture nothing. expected is a std::string because some rows append the errno
// text at run time.
struct print_case_t {
    qv_obj_t (*make)();
    qv_print_kind_t kind;
    std::string expected;
};

// As str, no arguments give empty text, one gives that argument's own text and more give the
// tuple. PRINT_EXC puts the type name in front and drops the colon when the text is empty. OSError
// uses the table for one or two arguments: (2) gives "[Errno 2] ..." and (2, 'x') adds ": x". With
// 200, which has no table text, it falls back to "200", and with three arguments to the tuple.
TEST_F(ExceptTest, PrintingByKind) {
    // Ours differs from CPython on purpose in three places: repr shows the
    // arguments tuple, str(KeyError(k)) is str(k), and OSError's text comes from
    // the errno table even when a second argument is given.
    const print_case_t print_cases[] = {
        {[] { return make(&qv_type_ValueError); }, PRINT_REPR, "ValueError()"},
        {[] { return make(&qv_type_ValueError, {str("x")}); }, PRINT_REPR, "ValueError('x',)"},
        {[] { return make(&qv_type_ValueError); }, PRINT_STR, ""},
        {[] { return make(&qv_type_ValueError, {str("bad")}); }, PRINT_STR, "bad"},
        {[] { return make(&qv_type_ValueError, {str("a"), str("b")}); }, PRINT_STR, "('a', 'b')"},
        {[] { return make(&qv_type_KeyError, {str("k")}); }, PRINT_STR, "k"},
        {[] { return make(&qv_type_ValueError, {str("bad")}); }, PRINT_EXC, "ValueError: bad"},
        {[] { return make(&qv_type_ValueError); }, PRINT_EXC, "ValueError"},
        {[] { return make(&qv_type_IndexError, {str("a"), QV_OBJ_NEW_SMALL_INT(2)}); }, PRINT_EXC, "IndexError: ('a', 2)"},
        {[] { return make(&qv_type_OSError, {QV_OBJ_NEW_SMALL_INT(2)}); }, PRINT_STR, "[Errno 2] " + enoent_text()},
        {[] { return make(&qv_type_OSError, {QV_OBJ_NEW_SMALL_INT(2), str("x")}); }, PRINT_EXC,
         "OSError: [Errno 2] " + enoent_text() + ": x"},
        {[] { return make(&qv_type_OSError, {QV_OBJ_NEW_SMALL_INT(200)}); }, PRINT_STR, "200"},
        {[] { return make(&qv_type_OSError, {QV_OBJ_NEW_SMALL_INT(2), str("x"), str("f")}); }, PRINT_STR,
         "(2, 'x', 'f')"},
        // Only OSError itself formats errno numbers.
        {[] { return make(&qv_type_TimeoutError, {QV_OBJ_NEW_SMALL_INT(2)}); }, PRINT_STR, "2"},
    };
    for (const print_case_t &c : print_cases) {
        EXPECT_EQ(print_to_string(c.make(), c.kind), c.expected);
    }
}

TEST_F(ExceptTest, Attributes) {
    // A load starts with both slots null. If dest[0] is still null afterwards the attribute was
    // not found, which differs from an attribute that exists and reads as None.
    auto load = [](qv_obj_t exc, qstr attr) {
        qv_obj_t dest[2] = {QV_OBJ_NULL, QV_OBJ_NULL};
        qv_obj_exception_attr(exc, attr, dest);
        return dest[0];
    };
    // A store is marked by the sentinel in dest[0], with the new value in dest[1]; a null value
    // there asks for deletion. The handler clears dest[0] to accept, so a sentinel left in place
    // means the store was refused.
    auto store = [](qv_obj_t exc, qstr attr, qv_obj_t value) {
        qv_obj_t dest[2] = {QV_OBJ_SENTINEL, value};
        qv_obj_exception_attr(exc, attr, dest);
        return dest[0] == QV_OBJ_NULL; // stored
    };
    qv_obj_t stop = make(&qv_type_StopIteration, {QV_OBJ_NEW_SMALL_INT(7)});
    EXPECT_EQ(load(stop, QV_QSTR_value), QV_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(load(make(&qv_type_StopIteration), QV_QSTR_value), qv_const_none);
    EXPECT_EQ(load(make(&qv_type_ValueError, {QV_OBJ_NEW_SMALL_INT(7)}), QV_QSTR_value), QV_OBJ_NULL)
        << "value is StopIteration's only";
    EXPECT_EQ(print_to_string(load(stop, QV_QSTR_args), PRINT_REPR), "(7,)");

    qv_obj_t os2 = make(&qv_type_OSError, {QV_OBJ_NEW_SMALL_INT(2)});
    // With one argument, errno is that argument and strerror is looked up in the table. An unknown
    // number such as 200, or no argument at all, gives None rather than "not found".
    EXPECT_EQ(load(os2, QV_QSTR_errno), QV_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(print_to_string(load(os2, QV_QSTR_strerror)), enoent_text());
    EXPECT_EQ(load(make(&qv_type_OSError, {QV_OBJ_NEW_SMALL_INT(200)}), QV_QSTR_strerror), qv_const_none);
    EXPECT_EQ(load(make(&qv_type_OSError), QV_QSTR_errno), qv_const_none);
    EXPECT_EQ(load(make(&qv_type_OSError), QV_QSTR_strerror), qv_const_none);
    // The attributes are read by position: strerror is the second argument, filename the third and
    // filename2 the fifth. Here strerror is the given "x", unlike the printed form, which takes
    // its text from the table.
    qv_obj_t os5 = make(&qv_type_BrokenPipeError, {QV_OBJ_NEW_SMALL_INT(32), str("x"), str("f1"), QV_OBJ_NEW_SMALL_INT(0),
                                                  str("f2")});
    EXPECT_EQ(print_to_string(load(os5, QV_QSTR_strerror)), "x") << "a subclass of OSError";
    EXPECT_EQ(print_to_string(load(os5, QV_QSTR_filename)), "f1");
    EXPECT_EQ(print_to_string(load(os5, QV_QSTR_filename2)), "f2");
    EXPECT_EQ(load(os2, QV_QSTR_filename), qv_const_none);
    EXPECT_EQ(load(make(&qv_type_ValueError), QV_QSTR_errno), QV_OBJ_NULL);
    EXPECT_EQ(load(os2, QV_QSTR_append), QV_OBJ_NULL) << "other names are not found";

    qv_obj_t e = make(&qv_type_ValueError), cause = make(&qv_type_KeyError);
    EXPECT_EQ(load(e, QV_QSTR___cause__), qv_const_none);
    EXPECT_EQ(load(e, QV_QSTR___suppress_context__), qv_const_false);
    EXPECT_TRUE(store(e, QV_QSTR___cause__, cause));
    EXPECT_EQ(load(e, QV_QSTR___cause__), cause);
    EXPECT_EQ(load(e, QV_QSTR___suppress_context__), qv_const_true) << "storing the cause suppresses the context";
    // This has to come after the cause is stored, because storing the cause sets the flag to true.
    // The integer 0 is accepted and reads back as False.
    EXPECT_TRUE(store(e, QV_QSTR___suppress_context__, QV_OBJ_NEW_SMALL_INT(0)));
    EXPECT_EQ(load(e, QV_QSTR___suppress_context__), qv_const_false);
    EXPECT_TRUE(store(e, QV_QSTR___context__, cause));
    EXPECT_EQ(load(e, QV_QSTR___context__), cause);
    EXPECT_TRUE(store(e, QV_QSTR___context__, qv_const_none));
    EXPECT_EQ(load(e, QV_QSTR___context__), qv_const_none);
    EXPECT_FALSE(store(e, QV_QSTR_args, qv_const_none)) << "args cannot be stored";
    EXPECT_FALSE(store(e, QV_QSTR___cause__, QV_OBJ_NULL)) << "nothing can be deleted";

    // The shared empty traceback of a new exception reads as None; a traceback object appears only
    // once a frame has been added.
    EXPECT_EQ(load(e, QV_QSTR___traceback__), qv_const_none);
    qv_obj_exception_add_traceback(e, QV_QSTR_main, 3, 0);
    qv_obj_t tb = load(e, QV_QSTR___traceback__);
    ASSERT_TRUE(qv_obj_is_type(tb, &qv_type_traceback));
    // Only the start of the text is compared, since the address after it changes from run to run.
    EXPECT_EQ(print_to_string(tb).rfind("<traceback object at 0x", 0), 0u) << print_to_string(tb);
    qv_obj_t other = make(&qv_type_TypeError);
    EXPECT_TRUE(store(other, QV_QSTR___traceback__, tb));
    // The same object comes back, so both exceptions now refer to one traceback; it is not copied
    // on assignment.
    EXPECT_EQ(load(other, QV_QSTR___traceback__), tb);
    EXPECT_TRUE(store(other, QV_QSTR___traceback__, qv_const_none));
    EXPECT_EQ(load(other, QV_QSTR___traceback__), qv_const_none);
    // A value of the wrong type raises, whereas a refused store to args only leaves the sentinel
    // in place.
    EXPECT_EQ(raised_by([&] { store(other, QV_QSTR___traceback__, QV_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: __traceback__ must be a traceback or None");
}

// An exception that passed through three frames: lib.py line 30 (no block
// name), lib.py line 20 in outer, main.py line 1 in <module>.
qv_obj_t with_traceback(qv_obj_t exc) {
    // Frames are recorded as the exception travels outwards, so the innermost comes first. A block
    // name of 0 stands for no name, and its printed entry then ends after the line number.
    qstr lib = qstr_from_str("lib.py"), main_py = qstr_from_str("main.py");
    qv_obj_exception_add_traceback(exc, lib, 30, 0);
    qv_obj_exception_add_traceback(exc, lib, 20, qstr_from_str("outer"));
    qv_obj_exception_add_traceback(exc, main_py, 1, QV_QSTR__lt_module_gt_);
    return exc;
}

// A limit of 0 prints every entry, a positive one keeps that many outermost entries and a negative
// one that many innermost. The sink writes into out, so out must outlive print.
std::string report(qv_obj_t exc, qv_int_t limit = 0) {
    std::string out;
    qv_print_t print = string_sink(&out);
    qv_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// These are string literals, so written side by side they join into one expected text at compile
// time. Each ends with its own newline.
#define HEADER "Traceback (most recent call last):\n"
#define MAIN_ENTRY "  File \"main.py\", line 1, in <module>\n"
#define OUTER_ENTRY "  File \"lib.py\", line 20, in outer\n"
#define INNER_ENTRY "  File \"lib.py\", line 30\n"

TEST_F(ExceptTest, TracebackLimits) {
    qv_obj_t exc = with_traceback(make(&qv_type_ValueError, {str("bad")}));
    size_t n;
    size_t *values;
    qv_obj_exception_get_traceback(exc, &n, &values);
    // Each frame takes three values: file, line and block name. Three frames make 9, and values[1]
    // is the line of the first recorded frame, 30.
    ASSERT_EQ(n, 9u);
    EXPECT_EQ(values[1], 30u) << "innermost first";
    const std::pair<qv_int_t, const char *> cases[] = {
        {0, HEADER MAIN_ENTRY OUTER_ENTRY INNER_ENTRY "ValueError: bad\n"},
        {1, HEADER MAIN_ENTRY "ValueError: bad\n"},
        {2, HEADER MAIN_ENTRY OUTER_ENTRY "ValueError: bad\n"},
        {5, HEADER MAIN_ENTRY OUTER_ENTRY INNER_ENTRY "ValueError: bad\n"},
        {-1, HEADER INNER_ENTRY "ValueError: bad\n"},
        {-2, HEADER INNER_ENTRY OUTER_ENTRY "ValueError: bad\n"},
        {-9, HEADER INNER_ENTRY OUTER_ENTRY MAIN_ENTRY "ValueError: bad\n"},
    };
    for (auto [limit, expected] : cases) {
        EXPECT_EQ(report(exc, limit), expected) << "limit " << limit;
    }
    EXPECT_EQ(report(make(&qv_type_KeyError, {QV_OBJ_NEW_SMALL_INT(4)})), "KeyError: 4\n") << "no traceback";
    EXPECT_EQ(report(QV_OBJ_NEW_SMALL_INT(4)), "4\n") << "not an exception";

    qv_obj_exception_clear_traceback(exc);
    // A cleared traceback prints like one that was never filled: the header goes away along with
    // the entries.
    EXPECT_EQ(report(exc), "ValueError: bad\n");
}

TEST_F(ExceptTest, ChainedReports) {
    qv_obj_t low = with_traceback(make(&qv_type_KeyError, {str("k")}));
    qv_obj_t high = make(&qv_type_RuntimeError, {str("high")});
    qv_obj_exception_add_traceback(high, qstr_from_str("main.py"), 9, QV_QSTR__lt_module_gt_);
    qv_obj_exception_t *n = qv_obj_exception_get_native(high);

    // The links are written straight into the record, so nothing else changes with them. Storing
    // __cause__ as an attribute would also set suppress_context; here that is done by hand below.
    n->context = low;
    // The earlier exception is printed first, then the joining sentence, then the one being
    // reported, each with its own traceback.
    EXPECT_EQ(report(high), HEADER MAIN_ENTRY OUTER_ENTRY INNER_ENTRY "KeyError: k\n"
                            "\nDuring handling of the above exception, another exception occurred:\n\n" HEADER
                            "  File \"main.py\", line 9, in <module>\nRuntimeError: high\n");
    n->cause = low;
    n->context = QV_OBJ_NULL;
    n->suppress_context = true;
    // low has three frames and keeps only its outermost; high has one, so the limit does not
    // change it.
    EXPECT_EQ(report(high, 1), HEADER MAIN_ENTRY "KeyError: k\n"
                               "\nThe above exception was the direct cause of the following exception:\n\n" HEADER
                               "  File \"main.py\", line 9, in <module>\nRuntimeError: high\n")
        << "the limit applies to every report in the chain";
    // `raise ... from None`: the context is suppressed and there is no cause.
    n->cause = QV_OBJ_NULL;
    // suppress_context is still true from the step above, so this link is present but must not be
    // printed.
    n->context = low;
    EXPECT_EQ(report(high, -1), HEADER "  File \"main.py\", line 9, in <module>\nRuntimeError: high\n");
    EXPECT_FALSE(qv_obj_exception_get_native(low)->marked);
}

// The two exceptions name each other as context. From a the report goes on to b, finds a again and
// stops there, so b is printed first and then a. Neither has a traceback, hence no headers.
TEST_F(ExceptTest, ContextCyclePrintsEachExceptionOnce) {
    qv_obj_t a = make(&qv_type_ValueError, {str("a")});
    qv_obj_t b = make(&qv_type_TypeError, {str("b")});
    qv_obj_exception_get_native(a)->context = b;
    qv_obj_exception_get_native(b)->context = a;
    EXPECT_EQ(report(a), "TypeError: b\n\nDuring handling of the above exception, another exception occurred:\n\n"
                         "ValueError: a\n");
    // The marks belong to a single report. One left set could make a later report take that
    // exception for already visited.
    EXPECT_FALSE(qv_obj_exception_get_native(a)->marked || qv_obj_exception_get_native(b)->marked);
}

TEST_F(ExceptTest, LongChainsRaiseInsteadOfOverflowingTheStack) {
    qv_obj_t exc = make(&qv_type_ValueError);
    // Each new exception has the previous one as its context, so exc ends up 20000 links away from
    // the oldest, which a report has to print first.
    for (int i = 0; i < 20000; ++i) {
        qv_obj_t next = make(&qv_type_ValueError);
        qv_obj_exception_get_native(next)->context = exc;
        exc = next;
    }
    // The board's stack is small; give the test one of that order.
    char here;
    // The top is taken from this frame, so only the stack used from here on counts. 65536 bytes
    // over 20000 links is about 3 bytes a link, so a report that recurses once per link must hit
    // the limit. The chain is built beforehand and is not affected.
    qv_stack_set_top(&here);
    qv_stack_set_limit(64 * 1024);
    EXPECT_EQ(raised_by([&] { report(exc); }), "RuntimeError: maximum recursion depth exceeded");
}

// Printing that raises midway leaves no exception marked.
void raising_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    // A null message makes an exception without arguments, which is why the test below expects
    // just "RuntimeError".
    qv_raise_msg(&qv_type_RuntimeError, nullptr);
}
// Only the print slot is filled, so printing a value of this type always raises.
QV_DEFINE_CONST_OBJ_TYPE(unprintable_type, 0, QV_TYPE_FLAG_NONE, print, raising_print);

TEST_F(ExceptTest, RaisingDuringAReportRestoresTheMarks) {
    // The object is the exception's only argument, so printing the exception's text has to print
    // the object, and that raises.
    qv_obj_t inner = make(&qv_type_ValueError, {QV_OBJ_FROM_PTR(qv_obj_malloc(qv_obj_base_t, &unprintable_type))});
    qv_obj_t outer = make(&qv_type_TypeError);
    qv_obj_exception_get_native(outer)->context = inner;
    // inner is the context and is printed first, so the raise comes while the report of outer is
    // still under way. The marks of both must be undone on this path too.
    EXPECT_EQ(raised_by([&] { report(outer); }), "RuntimeError");
    EXPECT_FALSE(qv_obj_exception_get_native(outer)->marked);
    EXPECT_FALSE(qv_obj_exception_get_native(inner)->marked);
}

TEST_F(ExceptTest, NoMemoryUsesTheEmergencyRecordsAndStillPrints) {
    // With the heap locked allocation fails, which sends exception creation to the records
    // preallocated in the VM state. The lock stays on while both reports are made, since printing
    // must work without heap memory as well.
    gc_lock();
    qv_obj_t exc = catch_exception([] { m_malloc(100); });
    ASSERT_NE(exc, QV_OBJ_NULL);
    EXPECT_EQ(QV_OBJ_TO_PTR(exc), (void *)&QV_STATE_VM(qv_emergency_exception_obj));
    EXPECT_EQ(qv_obj_get_type(exc), &qv_type_MemoryError);
    // Recording a traceback takes the emergency traceback record; its entries
    // are dropped since no data can be allocated.
    qv_obj_exception_add_traceback(exc, QV_QSTR_main, 1, 0);
    EXPECT_EQ(qv_obj_exception_get_native(exc)->traceback, &QV_STATE_VM(qv_emergency_traceback_obj));
    // The text is taken before the next exception is created: there is one emergency exception
    // record, and it may be used again.
    std::string out = report(exc);
    // A message exception of another type keeps its type.
    qv_obj_t value_error = qv_obj_new_exception_msg(&qv_type_ValueError, QV_ERROR_TEXT("division by zero"));
    std::string value_error_report = report(value_error);
    // The texts are compared only after the heap is usable again. The second has lost its message,
    // "division by zero", and kept only its type.
    gc_unlock();
    EXPECT_EQ(out, "MemoryError\n");
    EXPECT_EQ(value_error_report, "ValueError\n");
}

TEST_F(ExceptTest, MessagesAreFormattedIntoAStr) {
    // A variadic call does not convert its arguments to the type the format expects, so the cast
    // makes sure that %q receives a qstr.
    qv_obj_t exc =
        qv_obj_new_exception_msg_varg(&qv_type_ValueError, QV_ERROR_TEXT("%q must be %d-%d"), (qstr)QV_QSTR_index, 0, 9);
    qv_obj_t arg = qv_obj_exception_get_value(exc);
    ASSERT_TRUE(qv_obj_is_type(arg, &qv_type_str));
    const qv_obj_str_t *s = QV_OBJ_TO_PTR(arg);
    EXPECT_EQ(std::string((const char *)s->data, s->len), "index must be 0-9");
    // The terminator lies just past the counted length, so the data also works as a C string.
    EXPECT_EQ(s->data[s->len], '\0');
    // The stored hash must equal one computed from the finished text; code that compares or looks
    // up strings by hash could otherwise miss this one.
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, s->len));
    // Pieces longer than the format grow the text.
    std::string long_name(200, 'n');
    // The format has two characters and the result 200, so room estimated from the format alone
    // would not be enough.
    exc = qv_obj_new_exception_msg_varg(&qv_type_TypeError, QV_ERROR_TEXT("%s"), long_name.c_str());
    EXPECT_EQ(print_to_string(exc), long_name);
}

// Every helper runs while the array is being built, and the loop only compares the texts. A null
// message or a null StopIteration value gives no arguments, so just the type name is printed.
TEST_F(ExceptTest, RaiseHelpers) {
    const std::pair<std::string, std::string> cases[] = {
        {raised_by([] { qv_raise_msg(&qv_type_KeyError, nullptr); }), "KeyError"},
        {raised_by([] { qv_raise_msg_str(&qv_type_ValueError, "plain"); }), "ValueError: plain"},
        {raised_by([] { qv_raise_msg_str(&qv_type_ValueError, nullptr); }), "ValueError"},
        {raised_by([] { qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be >= %d"), (qstr)QV_QSTR_start, 1); }),
         "ValueError: start must be >= 1"},
        {raised_by([] { qv_raise_type_arg(&qv_type_KeyError, QV_OBJ_NEW_SMALL_INT(5)); }), "KeyError: 5"},
        {raised_by([] { qv_raise_StopIteration(QV_OBJ_NULL); }), "StopIteration"},
        {raised_by([] { qv_raise_StopIteration(QV_OBJ_NEW_SMALL_INT(3)); }), "StopIteration: 3"},
        {raised_by([] { qv_raise_OSError(2); }), "OSError: [Errno 2] " + enoent_text()},
        {raised_by([] { qv_raise_OSError(200); }), "OSError: 200"},
        {raised_by([] { qv_raise_ZeroDivisionError(); }), "ZeroDivisionError: division by zero"},
        {raised_by([] { qv_raise_recursion_depth(); }), "RuntimeError: maximum recursion depth exceeded"},
        {raised_by([] { qv_raise_TypeError_int_conversion(qv_const_none); }), "TypeError: can't convert NoneType to int"},
    };
    for (const auto &[got, expected] : cases) {
        EXPECT_EQ(got, expected);
    }
    qv_obj_t exc = catch_exception([] { qv_raise_OSError_errno_str(11, qstr_obj("busy")); });
    // repr shows both arguments as they were passed, whereas str would replace the pair with text
    // based on the errno table.
    EXPECT_EQ(print_to_string(exc, PRINT_REPR), "OSError(11, 'busy')");
}

// A type is turned into a new instance without arguments, and an instance is passed through as the
// same object. For anything else the TypeError is returned, not raised, so it can be printed here
// directly.
TEST_F(ExceptTest, WhatARaiseStatementRaises) {
    qv_obj_t from_type = qv_make_raise_obj(QV_OBJ_FROM_PTR(&qv_type_ValueError));
    EXPECT_EQ(print_to_string(from_type, PRINT_REPR), "ValueError()");
    qv_obj_t instance = make(&qv_type_KeyError);
    EXPECT_EQ(qv_make_raise_obj(instance), instance);
    EXPECT_EQ(print_to_string(qv_make_raise_obj(QV_OBJ_NEW_SMALL_INT(5)), PRINT_EXC),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(ExceptTest, PreallocatedRecordsAreReset) {
    qv_obj_exception_t *kbd = &QV_STATE_VM(qv_kbd_exception);
    // The first call brings the record to a known state. It is then given a traceback and a
    // context, and the second call has to drop both; otherwise the report would show a header and
    // a ValueError before "KeyboardInterrupt".
    qv_obj_exception_initialize0(kbd, &qv_type_KeyboardInterrupt);
    qv_obj_exception_add_traceback(QV_OBJ_FROM_PTR(kbd), QV_QSTR_main, 4, 0);
    kbd->context = make(&qv_type_ValueError);
    qv_obj_exception_initialize0(kbd, &qv_type_KeyboardInterrupt);
    EXPECT_EQ(report(QV_OBJ_FROM_PTR(kbd)), "KeyboardInterrupt\n");
}

// ---- the traceback module -------------------------------------------------------------------

qv_obj_t module_function(qstr name) {
    // A plain lookup adds nothing to the map. A missing name gives null, which the module test
    // checks before relying on the table.
    qv_map_elem_t *e = qv_map_lookup(&qv_module_traceback.globals->map, QV_OBJ_NEW_QSTR(name), QV_MAP_LOOKUP);
    return e == nullptr ? QV_OBJ_NULL : e->value;
}

typedef std::vector<std::pair<qstr, qv_obj_t>> keywords_t;

// format_exception(exc, **kw) -> the one string of the list it returns. (No
// object with a destructor lives in this frame: the call may raise.)
std::string format_exception(qv_obj_t exc, const keywords_t &kw = {}) {
    // Room for the exception and six keyword pairs, 13 slots in all. Callers must not pass more
    // pairs than that, as nothing here checks the count.
    qv_obj_t args[1 + 2 * 6] = {exc};
    size_t n_kw = 0;
    for (auto [name, value] : kw) {
        args[1 + 2 * n_kw] = QV_OBJ_NEW_QSTR(name);
        // Pair 0 goes to slots 1 and 2, pair 1 to slots 3 and 4. The count is raised in this
        // second line, after the name has used the old value.
        args[2 + 2 * n_kw++] = value;
    }
    qv_obj_t result = qv_call_function_n_kw(module_function(QV_QSTR_format_exception), 1, n_kw, args);
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(result, &len, &items);
    // A fatal assertion cannot be used in a function that returns a value, so the length is tested
    // again below before the item is read.
    EXPECT_EQ(len, 1u) << "a list of exactly one string";
    return len == 1 ? print_to_string(items[0]) : "";
}

TEST_F(ExceptTest, TracebackModule) {
    ASSERT_NE(module_function(QV_QSTR_print_exception), QV_OBJ_NULL);
    EXPECT_EQ(qv_module_traceback.globals->map.table[0].value, QV_OBJ_NEW_QSTR(QV_QSTR_traceback));
    qv_obj_t exc = with_traceback(make(&qv_type_ValueError, {str("bad")}));
    qv_obj_t cause = make(&qv_type_KeyError, {str("k")});
    qv_obj_exception_get_native(exc)->cause = cause;
    const char *cause_part = "KeyError: k\n\nThe above exception was the direct cause of the following exception:\n\n";

    EXPECT_EQ(format_exception(exc), std::string(cause_part) + HEADER MAIN_ENTRY OUTER_ENTRY INNER_ENTRY
                                         "ValueError: bad\n");
    // Without keywords every entry and the whole chain are printed, as above. Turning chain off
    // removes the cause's report and the sentence after it.
    EXPECT_EQ(format_exception(exc, {{QV_QSTR_limit, QV_OBJ_NEW_SMALL_INT(1)}, {QV_QSTR_chain, qv_const_false}}),
              HEADER MAIN_ENTRY "ValueError: bad\n");
    EXPECT_EQ(format_exception(exc, {{QV_QSTR_limit, QV_OBJ_NEW_SMALL_INT(-1)}, {QV_QSTR_chain, qv_const_false}}),
              HEADER INNER_ENTRY "ValueError: bad\n");
    // This differs from the native limit, where 0 means no limit: here leaving limit out prints
    // everything and 0 prints no entries, not even the header.
    EXPECT_EQ(format_exception(exc, {{QV_QSTR_limit, QV_OBJ_NEW_SMALL_INT(0)}, {QV_QSTR_chain, qv_const_false}}),
              "ValueError: bad\n")
        << "a zero limit prints no entries";
    EXPECT_EQ(format_exception(exc, {{QV_QSTR_tb, qv_const_none}, {QV_QSTR_chain, qv_const_false}}),
              "ValueError: bad\n");
    // value, when given, is the exception printed; tb another traceback.
    qv_obj_t other = make(&qv_type_TypeError, {str("t")});
    qv_obj_exception_add_traceback(other, qstr_from_str("x.py"), 5, 0);
    qv_obj_t other_tb = QV_OBJ_FROM_PTR(qv_obj_exception_get_native(other)->traceback);
    // The first argument is None here, so the exception can come only from value.
    EXPECT_EQ(format_exception(qv_const_none, {{QV_QSTR_value, other}}), HEADER "  File \"x.py\", line 5\nTypeError: t\n");
    // The frames of exc are printed under the type and text of other. Its traceback is replaced
    // just for the call, and the next check expects the very same object back.
    EXPECT_EQ(format_exception(other, {{QV_QSTR_tb, QV_OBJ_FROM_PTR(qv_obj_exception_get_native(exc)->traceback)}}),
              HEADER MAIN_ENTRY OUTER_ENTRY INNER_ENTRY "TypeError: t\n");
    EXPECT_EQ(QV_OBJ_FROM_PTR(qv_obj_exception_get_native(other)->traceback), other_tb) << "restored afterwards";
    // The exception is as it was.
    qv_obj_exception_t *native = qv_obj_exception_get_native(exc);
    // Several calls above turned the chain off, yet the cause link must still be there afterwards,
    // and so must all three frames, which make 9 values.
    EXPECT_EQ(native->cause, cause);
    size_t n;
    size_t *values;
    qv_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 9u);

    // Runs the call with the given keywords and returns the text of what it raised, so each bad
    // argument can be matched to its own message.
    auto call = [&](const keywords_t &kw, qv_obj_t first) { return raised_by([&] { format_exception(first, kw); }); };
    EXPECT_EQ(call({}, QV_OBJ_NEW_SMALL_INT(1)), "TypeError: exc must be an exception");
    EXPECT_EQ(call({{QV_QSTR_tb, QV_OBJ_NEW_SMALL_INT(1)}}, exc), "TypeError: tb must be a traceback");
    EXPECT_EQ(call({{QV_QSTR_file, QV_OBJ_NEW_SMALL_INT(1)}}, exc), "TypeError: file must be None");
    EXPECT_EQ(call({{QV_QSTR_limit, qstr_obj("x")}}, exc), "TypeError: can't convert str to int");
    EXPECT_EQ(native->cause, cause) << "restored after a failure too";
}

} // namespace
