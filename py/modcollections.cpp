// The collections module.
#include "py/map.h"
#include "py/modcollections.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Publishes OrderedDict and deque as ready-made types, plus a function that asks
// new_namedtuple_type for a tuple type. That function turns the type name into a qstr first and
// passes the field specification on as given, for new_namedtuple_type to interpret.
static qv_obj_t collections_namedtuple(qv_obj_t name, qv_obj_t fields) {
    return new_namedtuple_type(qv_obj_str_get_qstr(name), fields);
}
static QV_DEFINE_CONST_FUN_OBJ_2(collections_namedtuple_obj, collections_namedtuple);

static const qv_rom_map_elem_t collections_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_collections)},
    {QV_ROM_QSTR(QV_QSTR_OrderedDict), QV_ROM_PTR(&qv_type_ordereddict)},
    {QV_ROM_QSTR(QV_QSTR_deque), QV_ROM_PTR(&qv_type_deque)},
    {QV_ROM_QSTR(QV_QSTR_namedtuple), QV_ROM_PTR(&collections_namedtuple_obj)},
};
static QV_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

QV_DEFINE_CONST_MODULE(qv_module_collections, collections_module_globals);
