// displayio.Group's Python face. Every method first reduces self (which may
// be an instance of a Python subclass) to its native group.
#include "shared-module/displayio/Group.h"

#include "py/argcheck.h"
#include "py/objlist.h"
#include "py/runtime.h"

namespace {

// Gives Python a container of layers that is placed, scaled and hidden as a whole and is used much
// like a list. The list-style methods turn a Python index into a checked position, then call the
// native group functions that get, set, insert or remove members. Sorting is the exception and
// works on the members list itself. The constructor and the property setters share checked_scale
// and checked_coordinate, so a limit changed in either helper applies to both.
uint32_t checked_scale(qv_int_t scale) {
    return uint32_t(qv_arg_validate_int_range(scale, 1, DISPLAYIO_GROUP_MAX_SCALE, QV_QSTR_scale));
}

// The accepted range is exactly that of int16_t, so the narrowing cast cannot change the number:
// 32767 passes and 32768 raises an error that carries the given name.
int16_t checked_coordinate(qv_obj_t value, qstr name) {
    return int16_t(qv_arg_validate_int_range(qv_obj_get_int(value), -32768, 32767, name));
}

// All three arguments are keyword-only. They are validated before the allocation, so a bad scale
// or position raises before any group exists.
qv_obj_t group_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_scale, ARG_x, ARG_y };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_scale, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 1}},
        {QV_QSTR_x, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_y, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    uint32_t scale = checked_scale(args[ARG_scale].u_int);
    // The parser has already produced a plain integer; it is wrapped as an object again because
    // checked_coordinate takes the form that the x and y setters receive.
    int16_t x = checked_coordinate(QV_OBJ_NEW_SMALL_INT(args[ARG_x].u_int), QV_QSTR_x);
    int16_t y = checked_coordinate(QV_OBJ_NEW_SMALL_INT(args[ARG_y].u_int), QV_QSTR_y);
    auto *self = qv_obj_malloc(displayio_group_t, &displayio_group_type);
    common_hal_displayio_group_construct(self, scale, x, y);
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t group_get_hidden(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_displayio_group_get_hidden(native_group(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(group_get_hidden_obj, group_get_hidden);
qv_obj_t group_set_hidden(qv_obj_t self_in, qv_obj_t value) {
    common_hal_displayio_group_set_hidden(native_group(self_in), qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(group_set_hidden_obj, group_set_hidden);
QV_PROPERTY_GETSET(group_hidden_obj, &group_get_hidden_obj, &group_set_hidden_obj);

qv_obj_t group_get_scale(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_scale(native_group(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(group_get_scale_obj, group_get_scale);
qv_obj_t group_set_scale(qv_obj_t self_in, qv_obj_t value) {
    displayio_group_t *self = native_group(self_in);
    // The range check sees the signed number before it becomes uint32_t, so -1 raises instead of
    // turning into a huge scale.
    common_hal_displayio_group_set_scale(self, checked_scale(qv_obj_get_int(value)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(group_set_scale_obj, group_set_scale);
QV_PROPERTY_GETSET(group_scale_obj, &group_get_scale_obj, &group_set_scale_obj);

qv_obj_t group_get_x(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_x(native_group(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(group_get_x_obj, group_get_x);
qv_obj_t group_set_x(qv_obj_t self_in, qv_obj_t value) {
    displayio_group_t *self = native_group(self_in);
    common_hal_displayio_group_set_x(self, checked_coordinate(value, QV_QSTR_x));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(group_set_x_obj, group_set_x);
QV_PROPERTY_GETSET(group_x_obj, &group_get_x_obj, &group_set_x_obj);

qv_obj_t group_get_y(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_y(native_group(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(group_get_y_obj, group_get_y);
qv_obj_t group_set_y(qv_obj_t self_in, qv_obj_t value) {
    displayio_group_t *self = native_group(self_in);
    common_hal_displayio_group_set_y(self, checked_coordinate(value, QV_QSTR_y));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(group_set_y_obj, group_set_y);
QV_PROPERTY_GETSET(group_y_obj, &group_get_y_obj, &group_set_y_obj);

qv_obj_t group_append(qv_obj_t self_in, qv_obj_t layer) {
    displayio_group_t *self = native_group(self_in);
    // Appending is inserting one past the last member, so append and insert share a single native
    // entry point.
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

qv_obj_t group_insert(qv_obj_t self_in, qv_obj_t index_obj, qv_obj_t layer) {
    displayio_group_t *self = native_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    // qv_get_index accepts only positions of existing members, so the one just past the end is let
    // through by hand. With three members, 3 appends, -1 becomes 2 and inserts before the last
    // layer, and 4 raises IndexError, where a Python list would clamp it to the end. On an empty
    // group 0 takes the first branch.
    size_t index = qv_obj_is_small_int(index_obj) && QV_OBJ_SMALL_INT_VALUE(index_obj) == qv_int_t(len)
                       ? len
                       : qv_get_index(&displayio_group_type, len, index_obj, false);
    common_hal_displayio_group_insert(self, index, layer);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

qv_obj_t group_index(qv_obj_t self_in, qv_obj_t layer) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_index(native_group(self_in), layer));
}
QV_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

// Called without an argument, i is -1, which qv_get_index turns into the last position: 2 in a
// group of three. An empty group has no valid position, so pop raises IndexError there. The
// removed layer is returned to the caller.
qv_obj_t group_pop(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_i };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_i, QV_ARG_INT, {.u_int = -1}},
    };
    displayio_group_t *self = native_group(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    size_t index = qv_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self),
                                QV_OBJ_NEW_SMALL_INT(args[ARG_i].u_int), false);
    return common_hal_displayio_group_pop(self, index);
}
QV_DEFINE_CONST_FUN_OBJ_KW(group_pop_obj, 1, group_pop);

qv_obj_t group_remove(qv_obj_t self_in, qv_obj_t layer) {
    displayio_group_t *self = native_group(self_in);
    // The position goes into pop without a test, so this line depends on the index call not
    // returning normally for a layer that is absent. Unlike pop, remove discards the layer it
    // takes out.
    common_hal_displayio_group_pop(self, size_t(common_hal_displayio_group_index(self, layer)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

qv_obj_t group_sort(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    displayio_group_t *self = native_group(pos_args[0]);
    // list.sort expects a list as its first argument, so the members list takes the place of the
    // group. Keywords such as key and reverse pass through untouched, and the layers are reordered
    // in place.
    qv_obj_t args[1] = {self->members};
    return qv_obj_list_sort(1, args, kw_args);
}
QV_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

qv_obj_t group_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    displayio_group_t *self = native_group(self_in);
    uint16_t len = uint16_t(common_hal_displayio_group_get_len(self));
    switch (op) {
    // An empty group is false in a condition, as an empty list is, so a test for a missing group
    // should compare with None.
    case QV_UNARY_OP_BOOL:
        return qv_obj_new_bool(len != 0);
    case QV_UNARY_OP_LEN:
        return QV_OBJ_NEW_SMALL_INT(len);
    default:
        // QV_OBJ_NULL tells the runtime that the operator is not supported, and it then raises the
        // TypeError.
        return QV_OBJ_NULL;
    }
}

// Serves g[i], g[i] = layer and del g[i]. The index is resolved once, before the three cases part,
// so each accepts negative positions and raises IndexError when out of range.
qv_obj_t group_subscr(qv_obj_t self_in, qv_obj_t index_obj, qv_obj_t value) {
    displayio_group_t *self = native_group(self_in);
    if (qv_obj_is_type(index_obj, &qv_type_slice)) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("Slices not supported"));
    }
    size_t index = qv_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self), index_obj, false);
    if (value == QV_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, index);
    }
    // A delete arrives as a null value and goes through the same native removal as pop, with the
    // returned layer dropped.
    if (value == QV_OBJ_NULL) {
        common_hal_displayio_group_pop(self, index);
    } else {
        common_hal_displayio_group_set(self, index, value);
    }
    return qv_const_none;
}

const qv_rom_map_elem_t group_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_hidden), QV_ROM_PTR(&group_hidden_obj)},
    {QV_ROM_QSTR(QV_QSTR_scale), QV_ROM_PTR(&group_scale_obj)},
    {QV_ROM_QSTR(QV_QSTR_x), QV_ROM_PTR(&group_x_obj)},
    {QV_ROM_QSTR(QV_QSTR_y), QV_ROM_PTR(&group_y_obj)},
    {QV_ROM_QSTR(QV_QSTR_append), QV_ROM_PTR(&group_append_obj)},
    {QV_ROM_QSTR(QV_QSTR_insert), QV_ROM_PTR(&group_insert_obj)},
    {QV_ROM_QSTR(QV_QSTR_index), QV_ROM_PTR(&group_index_obj)},
    {QV_ROM_QSTR(QV_QSTR_pop), QV_ROM_PTR(&group_pop_obj)},
    {QV_ROM_QSTR(QV_QSTR_remove), QV_ROM_PTR(&group_remove_obj)},
    {QV_ROM_QSTR(QV_QSTR_sort), QV_ROM_PTR(&group_sort_obj)},
};
QV_DEFINE_CONST_DICT(group_locals_dict, group_locals_table);

} // namespace

// Iteration has no code of its own: the generic iterator calls group_subscr with 0, 1, 2 and so on
// until IndexError ends the loop. That error is therefore part of the contract, and removing
// layers inside a loop shifts later ones down, so some are skipped.
QV_DEFINE_CONST_OBJ_TYPE(displayio_group_type, QV_QSTR_Group, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         group_make_new, unary_op, group_unary_op, subscr, group_subscr, iter,
                         qv_obj_generic_subscript_getiter, locals_dict, &group_locals_dict);
