// dict, OrderedDict and the views through their native interface and their
// methods: missing keys, popitem, update, equality, printing (also as JSON),
// views, move_to_end, and constant dictionaries refusing changes.
#include <string>
#include <vector>

#include "tests/unit/errors_test_env.h"

namespace {

// Adds nothing to the base fixture. The tests allocate dictionaries, lists and tuples, so they
// derive from it instead of using plain TEST.
class DictTest : public ErrorsHeapTest {};

// A small integer is encoded in the object word itself, so EXPECT_EQ on two such words compares
// their values. Containers are compared through repr or qv_obj_equal instead.
#define I(v) QV_OBJ_NEW_SMALL_INT(v)

// Goes through the type's make_new slot with no arguments, while plain dictionaries in these tests
// mostly come from qv_obj_new_dict.
qv_obj_t new_ordered() {
    return QV_OBJ_TYPE_GET_SLOT(&qv_type_ordereddict, make_new)(&qv_type_ordereddict, 0, 0, nullptr);
}

qv_obj_t pair(qv_obj_t a, qv_obj_t b) {
    qv_obj_t items[2] = {a, b};
    return qv_obj_new_tuple(2, items);
}

// obj.name(args..., **kw) through the method table.
qv_obj_t call(qv_obj_t obj, qstr name, std::initializer_list<qv_obj_t> args,
              std::initializer_list<std::pair<qstr, qv_obj_t>> kw = {}) {
    // Two slots for what qv_load_method writes, then eight for arguments. A positional argument
    // takes one slot and a keyword two, so callers must keep args.size() + 2 * kw.size() within 8;
    // nothing here checks it.
    qv_obj_t stack[2 + 8];
    qv_load_method(obj, name, stack);
    size_t n = 2;
    for (qv_obj_t a : args) {
        stack[n++] = a;
    }
    // Keywords follow the positionals as name, value. For move_to_end(4, last=False) slots 2 to 4
    // hold 4, last, False, and the counts passed are 1 and 1, because a keyword counts once
    // although it fills two slots.
    for (auto [k, v] : kw) {
        stack[n++] = QV_OBJ_NEW_QSTR(k);
        stack[n++] = v;
    }
    return qv_call_method_n_kw(args.size(), kw.size(), stack);
}

// cls.fromkeys(keys[, value]): the class method from the method table.
qv_obj_t fromkeys(const qv_obj_type_t *cls, qv_obj_t keys, qv_obj_t value) {
    // Reads the type's own method table, so no instance is needed. The entry found is a
    // classmethod wrapper; the function inside it is called directly with cls put in front by
    // hand, as binding would do. The lookup result is used unchecked, so cls must list fromkeys in
    // that table.
    qv_obj_dict_t *locals = QV_OBJ_TYPE_GET_SLOT(cls, locals_dict);
    qv_map_elem_t *e = qv_map_lookup(&locals->map, QV_OBJ_NEW_QSTR(QV_QSTR_fromkeys), QV_MAP_LOOKUP);
    const qv_obj_static_class_method_t *method = QV_OBJ_TO_PTR(e->value);
    EXPECT_EQ(method->base.type, &qv_type_classmethod);
    qv_obj_t args[] = {QV_OBJ_FROM_PTR(cls), keys, value};
    // QV_OBJ_NULL stands for an omitted value: the count drops to 2 and the callee applies its own
    // default, which CopyAndFromkeys expects to be None.
    return qv_call_function_n_kw(method->fun, value == QV_OBJ_NULL ? 2 : 3, 0, args);
}

// The text shows entries in slot order, so comparing it checks order as well as content.
std::string repr(qv_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

// Runs the same operations three ways: native functions, qv_obj_subscr and the Python-visible
// methods. They share one dictionary, so each length check depends on the steps before it.
TEST_F(DictTest, StoreGetDeleteAndMissingKeys) {
    qv_obj_t d = qv_obj_new_dict(0);
    qv_obj_dict_store(d, I(1), qstr_obj("one"));
    qv_obj_dict_store(d, qstr_obj("two"), I(2));
    EXPECT_EQ(qv_obj_dict_len(d), 2u);
    EXPECT_EQ(qv_obj_dict_get(d, qstr_obj("two")), I(2));
    // The exception object itself is caught here, not its text, so that the value it carries can
    // be compared with the key.
    qv_obj_t missing = catch_exception([&] { qv_obj_dict_get(d, I(3)); });
    ASSERT_TRUE(qv_obj_is_type(missing, &qv_type_KeyError));
    EXPECT_EQ(qv_obj_exception_get_value(missing), I(3)) << "KeyError carries the key";
    EXPECT_EQ(raised_by([&] { qv_obj_dict_delete(d, I(3)); }), "KeyError: 3");
    qv_obj_dict_delete(d, I(1));
    EXPECT_EQ(qv_obj_dict_len(d), 1u);
    // The third argument of qv_obj_subscr picks the operation: QV_OBJ_SENTINEL loads, QV_OBJ_NULL
    // deletes, and another value is stored. Key 1 was deleted above, so this load raises.
    EXPECT_EQ(raised_by([&] { qv_obj_subscr(d, I(1), QV_OBJ_SENTINEL); }), "KeyError: 1");
    qv_obj_subscr(d, I(9), I(90));
    EXPECT_EQ(qv_obj_subscr(d, I(9), QV_OBJ_SENTINEL), I(90));
    qv_obj_subscr(d, I(9), QV_OBJ_NULL);
    // Key 9 has just been deleted. Unlike a subscript, get answers a missing key with None or the
    // given default.
    EXPECT_EQ(call(d, QV_QSTR_get, {I(9)}), qv_const_none);
    EXPECT_EQ(call(d, QV_QSTR_get, {I(9), I(0)}), I(0));
    EXPECT_EQ(call(d, QV_QSTR___getitem__, {qstr_obj("two")}), I(2));
    call(d, QV_QSTR___setitem__, {I(4), I(40)});
    call(d, QV_QSTR___delitem__, {I(4)});
    // Keys 1, 9 and 4 have come and gone, which leaves "two" alone.
    EXPECT_EQ(qv_obj_dict_len(d), 1u);
    EXPECT_TRUE(qv_obj_is_true(d));
    qv_obj_t container[] = {d};
    // The item is the left operand and the container the right one, as in Python's `in`.
    EXPECT_EQ(qv_binary_op(QV_BINARY_OP_IN, qstr_obj("two"), d), qv_const_true);
    EXPECT_EQ(qv_binary_op(QV_BINARY_OP_IN, I(1), container[0]), qv_const_false);
    EXPECT_NE(raised_by([&] { qv_unary_op(QV_UNARY_OP_HASH, d); }), "no exception") << "dicts are unhashable";
}

TEST_F(DictTest, PopSetdefaultAndPopitem) {
    qv_obj_t d = qv_obj_new_dict(0);
    // With no default given, setdefault stores None under the key and returns it.
    EXPECT_EQ(call(d, QV_QSTR_setdefault, {I(1)}), qv_const_none);
    EXPECT_EQ(call(d, QV_QSTR_setdefault, {I(2), I(20)}), I(20));
    EXPECT_EQ(call(d, QV_QSTR_setdefault, {I(2), I(99)}), I(20)) << "present: unchanged";
    EXPECT_EQ(call(d, QV_QSTR_pop, {I(2)}), I(20));
    // Key 2 went with the pop before, so the default is returned; without one, the next line
    // expects a KeyError.
    EXPECT_EQ(call(d, QV_QSTR_pop, {I(2), I(7)}), I(7));
    EXPECT_EQ(raised_by([&] { call(d, QV_QSTR_pop, {I(2)}); }), "KeyError: 2");

    // A hash table pops the filled slot with the lowest index.
    qv_obj_t h = qv_obj_new_dict(0);
    // The expected slots equal the key modulo four: 5 gives 1, 3 gives 3 and 4 gives 0. The keys
    // are stored out of that order so that popping by insertion order would give a different
    // string.
    for (int k : {5, 3, 4}) {
        qv_obj_dict_store(h, I(k), I(k * 10));
    }
    std::string popped;
    // The loop ends only if popitem really shrinks the dictionary, and it leaves h empty for the
    // error check below.
    while (qv_obj_dict_len(h) != 0) {
        popped += repr(call(h, QV_QSTR_popitem, {})) + " ";
    }
    EXPECT_EQ(popped, "(4, 40) (5, 50) (3, 30) ") << "slots 0, 1 and 3 of four";
    EXPECT_EQ(raised_by([&] { call(h, QV_QSTR_popitem, {}); }), "KeyError: popitem(): dict is empty");

    // An ordered one the last entry.
    qv_obj_t o = new_ordered();
    // Same keys in the same order as for h, so the different result comes from the kind of
    // dictionary. Key 4 was stored last and leaves first.
    for (int k : {5, 3, 4}) {
        qv_obj_dict_store(o, I(k), I(k * 10));
    }
    EXPECT_EQ(repr(call(o, QV_QSTR_popitem, {})), "(4, 40)");
    EXPECT_EQ(repr(o), "OrderedDict({5: 50, 3: 30})");
}

TEST_F(DictTest, Update) {
    qv_obj_t d = qv_obj_new_dict(0);
    qv_obj_t pairs = qv_obj_new_list(0, nullptr);
    qv_obj_list_append(pairs, pair(I(1), I(2)));
    // An element need not be a tuple; a list of two items serves as well. The temporary vector
    // lives until the end of this statement, which covers the call reading its data.
    qv_obj_list_append(pairs, qv_obj_new_list(2, std::vector<qv_obj_t>{I(3), I(4)}.data()));
    EXPECT_EQ(call(d, QV_QSTR_update, {pairs}, {{QV_QSTR_key, I(5)}}), qv_const_none);
    EXPECT_EQ(qv_obj_dict_get(d, I(3)), I(4));
    EXPECT_EQ(qv_obj_dict_get(d, qstr_obj("key")), I(5)) << "keywords are stored afterwards";
    // Keys 1 and 3 from the sequence and "key" from the keyword.
    EXPECT_EQ(qv_obj_dict_len(d), 3u);

    // From another dictionary, in its slot order; from itself, nothing.
    qv_obj_t other = new_ordered();
    qv_obj_dict_store(other, I(1), I(100));
    // Key 1 is already present, so its value changes from 2 to 100 and the length stays at 3.
    call(d, QV_QSTR_update, {other});
    EXPECT_EQ(qv_obj_dict_get(d, I(1)), I(100));
    call(d, QV_QSTR_update, {d});
    EXPECT_EQ(qv_obj_dict_len(d), 3u);

    // Elements that are too long, too short and empty must fail with the same message.
    const std::pair<std::vector<qv_obj_t>, const char *> bad[] = {
        {{I(1), I(2), I(3)}, "ValueError: dict update sequence element must have length 2"},
        {{I(1)}, "ValueError: dict update sequence element must have length 2"},
        {{}, "ValueError: dict update sequence element must have length 2"},
    };
    for (const auto &[items, expected] : bad) {
        qv_obj_t list = qv_obj_new_list(0, nullptr);
        qv_obj_list_append(list, qv_obj_new_tuple(items.size(), items.data()));
        EXPECT_EQ(raised_by([&] { call(d, QV_QSTR_update, {list}); }), expected);
    }
    // For these two calls the test requires that something is raised but leaves the message open.
    EXPECT_NE(raised_by([&] { call(d, QV_QSTR_update, {I(5)}); }), "no exception") << "not iterable";
    EXPECT_NE(raised_by([&] { call(d, QV_QSTR_update, {d, d}); }), "no exception") << "at most one positional";

    // The constructor takes what update takes.
    qv_obj_t args[] = {pairs, QV_OBJ_NEW_QSTR(QV_QSTR_value), I(6)};
    qv_obj_t made = QV_OBJ_TYPE_GET_SLOT(&qv_type_dict, make_new)(&qv_type_dict, 1, 1, args);
    EXPECT_EQ(qv_obj_dict_len(made), 3u);
    EXPECT_EQ(qv_obj_dict_get(made, qstr_obj("value")), I(6));

    // | makes a copy, |= updates in place.
    qv_obj_t merged = qv_binary_op(QV_BINARY_OP_OR, other, made);
    EXPECT_EQ(qv_obj_get_type(merged), &qv_type_ordereddict);
    EXPECT_EQ(qv_obj_dict_len(merged), 3u);
    EXPECT_EQ(qv_obj_dict_get(merged, I(1)), I(2)) << "the right side wins";
    EXPECT_EQ(qv_obj_dict_len(other), 1u);
    // The same object word comes back, so the update happened in place. Key 1 is overwritten while
    // 3 and 'value' are added, which makes three.
    EXPECT_EQ(qv_binary_op(QV_BINARY_OP_INPLACE_OR, other, made), other);
    EXPECT_EQ(qv_obj_dict_len(other), 3u);
}

TEST_F(DictTest, Equality) {
    // Stores the keys in the order given, each with twice its value. Equal keys therefore have
    // equal values, and a row in the table varies only in key set, order and type.
    auto dict_of = [](const qv_obj_type_t *type, std::vector<int> keys) {
        qv_obj_t d = QV_OBJ_TYPE_GET_SLOT(type, make_new)(type, 0, 0, nullptr);
        for (int k : keys) {
            qv_obj_dict_store(d, I(k), I(k * 2));
        }
        return d;
    };
    const qv_obj_type_t *D = &qv_type_dict, *O = &qv_type_ordereddict;
    const struct {
        const qv_obj_type_t *lt;
        std::vector<int> lk;
        const qv_obj_type_t *rt;
        std::vector<int> rk;
        bool equal;
    } cases[] = {
        {D, {1, 2}, D, {2, 1}, true},   {D, {1, 2}, D, {1}, false},   {D, {}, D, {}, true},
        {O, {1, 2}, O, {1, 2}, true},   {O, {1, 2}, O, {2, 1}, false}, // order counts between two ordered
        // Between a dict and an OrderedDict order does not count, either way round.
        {O, {1, 2}, D, {2, 1}, true},   {D, {1}, O, {1}, true},       {D, {1}, O, {2}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qv_obj_equal(dict_of(c.lt, c.lk), dict_of(c.rt, c.rk)), c.equal)
            << qstr_str(c.lt->name) << " vs " << qstr_str(c.rt->name);
    }
    // Storing under key 1 again replaces 2 by 3, so the two sides agree in keys and differ in the
    // value. Comparison with a non-dictionary yields false and must not raise.
    qv_obj_t d = dict_of(D, {1});
    qv_obj_dict_store(d, I(1), I(3));
    EXPECT_FALSE(qv_obj_equal(d, dict_of(D, {1}))) << "values are compared too";
    EXPECT_FALSE(qv_obj_equal(d, I(1)));
}

TEST_F(DictTest, PrintingAndViews) {
    // An ordered dictionary makes the order in the expected texts certain. The quote inside the
    // second key makes repr switch to double quotes for that string.
    qv_obj_t o = new_ordered();
    qv_obj_dict_store(o, I(1), qstr_obj("a"));
    qv_obj_dict_store(o, qstr_obj("b'"), qv_const_none);
    EXPECT_EQ(repr(o), "OrderedDict({1: 'a', \"b'\": None})");
    EXPECT_EQ(print_to_string(o, PRINT_STR), repr(o)) << "str of a dict is its repr";
    EXPECT_EQ(repr(call(o, QV_QSTR_keys, {})), "dict_keys([1, \"b'\"])");
    EXPECT_EQ(repr(call(o, QV_QSTR_values, {})), "dict_values(['a', None])");
    EXPECT_EQ(repr(call(o, QV_QSTR_items, {})), "dict_items([(1, 'a'), (\"b'\", None)])");

    qv_obj_t d = qv_obj_new_dict(0);
    EXPECT_EQ(repr(d), "{}");
    qv_obj_dict_store(d, I(1), I(2));
    EXPECT_EQ(repr(d), "{1: 2}");

    // JSON: keys that are not strings are quoted; the separators are the sink's.
    std::string json;
    // The first separator goes between items and the second after a key. Neither has a space,
    // hence {"1":2} here against {1: 2} from repr.
    qv_print_ext_t ext = {string_sink(&json), ",", ":"};
    qv_obj_dict_store(o, I(2), qv_const_true);
    qv_obj_print_helper(&ext.base, o, PRINT_JSON);
    EXPECT_EQ(json, "{\"1\":\"a\",\"b'\":null,\"2\":true}");
    // The sink appends to json, so the earlier text has to go first.
    json.clear();
    qv_obj_print_helper(&ext.base, d, PRINT_JSON);
    EXPECT_EQ(json, "{\"1\":2}");

    // Views share the dictionary's length and truth; only keys supports `in`;
    // only values hashes.
    qv_obj_t keys = call(o, QV_QSTR_keys, {}), values = call(o, QV_QSTR_values, {});
    EXPECT_EQ(qv_obj_len(keys), I(3));
    EXPECT_EQ(qv_binary_op(QV_BINARY_OP_IN, I(2), keys), qv_const_true);
    // values has no lookup of its own; `in` falls back to iterating it.
    EXPECT_EQ(qv_binary_op(QV_BINARY_OP_IN, I(2), values), qv_const_false);
    EXPECT_EQ(raised_by([&] { qv_unary_op(QV_UNARY_OP_HASH, values); }), "no exception");
    EXPECT_NE(raised_by([&] { qv_unary_op(QV_UNARY_OP_HASH, keys); }), "no exception");
    qv_obj_dict_delete(o, I(1));
    EXPECT_EQ(qv_obj_len(values), I(2)) << "views follow the dictionary";

    // Iteration yields the keys in slot order.
    qv_obj_iter_buf_t buf;
    qv_obj_t it = qv_getiter(o, &buf);
    std::string seen;
    // QV_OBJ_NULL marks the end. It differs from None, so a None key would not stop the loop
    // early.
    for (qv_obj_t k; (k = qv_iternext(it)) != QV_OBJ_NULL;) {
        seen += repr(k) + ";";
    }
    EXPECT_EQ(seen, "\"b'\";2;");
}

TEST_F(DictTest, CopyAndFromkeys) {
    qv_obj_t o = new_ordered();
    // The keys are not in sorted order, so the copy's text shows that insertion order was kept.
    for (int k : {3, 1, 2}) {
        qv_obj_dict_store(o, I(k), I(k));
    }
    qv_obj_t c = call(o, QV_QSTR_copy, {});
    EXPECT_EQ(repr(c), "OrderedDict({3: 3, 1: 1, 2: 2})");
    qv_obj_dict_store(c, I(9), I(9));
    EXPECT_EQ(qv_obj_dict_len(o), 3u) << "a copy is separate";
    qv_obj_t keys = qv_obj_new_list(0, nullptr);
    qv_obj_list_append(keys, qstr_obj("a"));
    qv_obj_list_append(keys, qstr_obj("b"));
    qv_obj_t fk = fromkeys(&qv_type_dict, keys, QV_OBJ_NULL);
    EXPECT_EQ(qv_obj_get_type(fk), &qv_type_dict);
    EXPECT_EQ(qv_obj_dict_len(fk), 2u);
    EXPECT_EQ(qv_obj_dict_get(fk, qstr_obj("b")), qv_const_none);
    qv_obj_t ofk = fromkeys(&qv_type_ordereddict, keys, I(0));
    EXPECT_EQ(repr(ofk), "OrderedDict({'a': 0, 'b': 0})");
}

TEST_F(DictTest, MoveToEnd) {
    qv_obj_t o = new_ordered();
    for (int k : {1, 2, 3, 4}) {
        qv_obj_dict_store(o, I(k), I(k));
    }
    // Moves to the end by default; last=False below moves to the front. The key order runs 1 2 3
    // 4, then 1 3 4 2, then 4 1 3 2, then 4 3 2 1.
    call(o, QV_QSTR_move_to_end, {I(2)});
    EXPECT_EQ(repr(o), "OrderedDict({1: 1, 3: 3, 4: 4, 2: 2})");
    call(o, QV_QSTR_move_to_end, {I(4)}, {{QV_QSTR_last, qv_const_false}});
    EXPECT_EQ(repr(o), "OrderedDict({4: 4, 1: 1, 3: 3, 2: 2})");
    call(o, QV_QSTR_move_to_end, {}, {{QV_QSTR_key, I(1)}});
    EXPECT_EQ(repr(o), "OrderedDict({4: 4, 3: 3, 2: 2, 1: 1})");
    EXPECT_EQ(raised_by([&] { call(o, QV_QSTR_move_to_end, {I(7)}); }), "KeyError: 7");
    // The lookup succeeds on a plain dict too, so the refusal comes from the method checking its
    // self argument.
    EXPECT_EQ(raised_by([&] { call(qv_obj_new_dict(0), QV_QSTR_move_to_end, {I(1)}); }),
              "TypeError: self must be of type OrderedDict, not dict");
    // Moving neither loses nor duplicates an entry, and the failed call for key 7 adds none.
    EXPECT_EQ(qv_obj_dict_len(o), 4u);
}

TEST_F(DictTest, ConstantDictionariesRefuseChanges) {
    qv_obj_t globals = QV_OBJ_FROM_PTR(qv_module_traceback.globals);
    const char *refused = "TypeError: a constant dict cannot be modified";
    EXPECT_EQ(raised_by([&] { qv_obj_dict_store(globals, I(1), I(1)); }), refused);
    EXPECT_EQ(raised_by([&] { qv_obj_subscr(globals, I(1), I(1)); }), refused);
    // The key exists, so the error cannot come from a failed lookup.
    EXPECT_EQ(raised_by([&] { call(globals, QV_QSTR_pop, {QV_OBJ_NEW_QSTR(QV_QSTR___name__)}); }), refused);
    // Even an update with nothing to store is refused.
    EXPECT_EQ(raised_by([&] { call(globals, QV_QSTR_update, {qv_obj_new_dict(0)}); }), refused);
    EXPECT_EQ(raised_by([&] { call(globals, QV_QSTR_clear, {}); }), refused);
    EXPECT_EQ(raised_by([&] { call(globals, QV_QSTR_popitem, {}); }), refused);
    EXPECT_EQ(raised_by([&] { call(globals, QV_QSTR_setdefault, {I(1)}); }), refused);
    // Reading still works, and the entry that pop was asked to remove is intact.
    EXPECT_EQ(qv_obj_dict_get(globals, QV_OBJ_NEW_QSTR(QV_QSTR___name__)), QV_OBJ_NEW_QSTR(QV_QSTR_traceback));
    qv_obj_t copy = qv_obj_dict_copy(globals);
    qv_obj_dict_store(copy, I(1), I(1));
    // The module's three entries plus the one just stored. Adding an entry to that module's
    // globals changes this number.
    EXPECT_EQ(qv_obj_dict_len(copy), 4u) << "a copy is never fixed";
}

} // namespace
