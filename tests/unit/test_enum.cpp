// Enumeration helpers: members found by value in table order, validation
// naming the argument, and the "module.Type.MEMBER" form. No module of this
// round has an enum yet, so a small one is defined here from existing names.
#include "tests/unit/errors_test_env.h"

#include "py/enum.h"

namespace {

extern const qv_obj_type_t test_kind_type;
TW_ENUM_VALUE(test_kind, START, QV_QSTR_start, 0);
TW_ENUM_VALUE(test_kind, STOP, QV_QSTR_stop, -7);
TW_ENUM_VALUE(test_kind, STEP, QV_QSTR_step, -7); // same value: the earlier member wins
const qv_rom_map_elem_t test_kind_locals_table[] = {
    TW_ENUM_ENTRY(test_kind, START, QV_QSTR_start),
    {QV_ROM_QSTR(QV_QSTR_value), QV_ROM_INT(5)}, // not a member: never found
    TW_ENUM_ENTRY(test_kind, STOP, QV_QSTR_stop),
    TW_ENUM_ENTRY(test_kind, STEP, QV_QSTR_step),
};
TW_DEFINE_ENUM_TYPE(test_kind, QV_QSTR_builtins, QV_QSTR_slice, test_kind_locals_table);

class EnumTest : public ErrorsHeapTest {};

TEST_F(EnumTest, FindByValue) {
    const struct {
        int value;
        qv_obj_t expected;
    } cases[] = {
        {0, QV_OBJ_FROM_PTR(&test_kind_START_obj)},
        {-7, QV_OBJ_FROM_PTR(&test_kind_STOP_obj)},
        {5, qv_const_none}, // the plain integer entry is not a member
        {1, qv_const_none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tw_enum_find(&test_kind_type, c.value), c.expected) << c.value;
    }
}

TEST_F(EnumTest, ValueChecksTheType) {
    EXPECT_EQ(tw_enum_value(&test_kind_type, QV_OBJ_FROM_PTR(&test_kind_STEP_obj), QV_QSTR_value), -7);
    for (qv_obj_t bad : {QV_OBJ_NEW_SMALL_INT(0), qv_const_none, QV_OBJ_FROM_PTR(&test_kind_type)}) {
        std::string error = raised_by([&] { tw_enum_value(&test_kind_type, bad, QV_QSTR_value); });
        EXPECT_EQ(error.rfind("TypeError: ", 0), 0u) << error;
        EXPECT_NE(error.find("value"), std::string::npos) << error;
    }
}

TEST_F(EnumTest, PrintsModuleTypeAndMember) {
    EXPECT_EQ(print_to_string(QV_OBJ_FROM_PTR(&test_kind_STOP_obj), PRINT_STR), "builtins.slice.stop");
    EXPECT_EQ(print_to_string(QV_OBJ_FROM_PTR(&test_kind_START_obj), PRINT_REPR), "builtins.slice.start");
}

} // namespace
