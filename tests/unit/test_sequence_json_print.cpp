// Lists and tuples printed with the JSON kind (the json module's path, which
// Python code reaches only through json.dumps): both print as arrays, items
// in JSON kind, with the extended record's item separator.
#include <string>

#include "py/objlist.h"
#include "py/objtuple.h"
#include "tests/unit/errors_test_env.h"

namespace {

class SequenceJsonPrintTest : public ErrorsHeapTest {};

#define I(v) QV_OBJ_NEW_SMALL_INT(v)

std::string print_json(qv_obj_t o, const char *item_separator) {
    std::string out;
    qv_print_ext_t ext = {string_sink(&out), item_separator, ":"};
    qv_obj_print_helper(&ext.base, o, PRINT_JSON);
    return out;
}

TEST_F(SequenceJsonPrintTest, ListsAndTuplesAreArrays) {
    qv_obj_t pair[2] = {I(2), I(3)};
    qv_obj_t inner = qv_obj_new_tuple(2, pair);
    qv_obj_t one[1] = {I(4)};
    qv_obj_t items[4] = {I(1), inner, qv_obj_new_tuple(1, one), qv_const_none};
    qv_obj_t list = qv_obj_new_list(4, items);
    EXPECT_EQ(print_json(list, ","), "[1,[2,3],[4],null]");
    EXPECT_EQ(print_json(list, ", "), "[1, [2, 3], [4], null]");
    EXPECT_EQ(print_json(qv_obj_new_tuple(0, nullptr), ","), "[]");
    EXPECT_EQ(print_json(qv_obj_new_list(0, nullptr), ","), "[]");
    // The other kinds keep the Python forms, items in repr form.
    EXPECT_EQ(print_to_string(list, PRINT_STR), "[1, (2, 3), (4,), None]");
}

} // namespace
