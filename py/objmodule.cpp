// Module objects and the tables of built-in modules.
//
// Built-in modules are constant records with constant globals: they need no
// RAM unless a program changes them (builtins through the override dict,
// sys.path through the interpreter state).
#include "py/builtin.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/runtime.h"

// Modules defined elsewhere in the interpreter.
extern const qv_obj_module_t qv_module_gc;
extern const qv_obj_module_t qv_module_math;
extern const qv_obj_module_t qv_module_traceback;
extern const qv_obj_module_t qv_module_struct;
extern const qv_obj_module_t qv_module_array;
extern const qv_obj_module_t qv_module_collections;
extern const qv_obj_module_t qv_module_io;

// The final "'>" closes whichever quote is open, giving <module 'm'> without a file and <module
// 'm' from 'm.py'> with one.
static void module_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_obj_module_t *self = QV_OBJ_TO_PTR(self_in);
    qv_map_t *globals = &self->globals->map;
    qv_map_elem_t *name = qv_map_lookup(globals, QV_OBJ_NEW_QSTR(QV_QSTR___name__), QV_MAP_LOOKUP);
    qv_map_elem_t *file = qv_map_lookup(globals, QV_OBJ_NEW_QSTR(QV_QSTR___file__), QV_MAP_LOOKUP);
    qv_print_str(print, "<module '");
    if (name != nullptr) {
        qv_obj_print_helper(print, name->value, PRINT_STR);
    }
    if (file != nullptr) {
        qv_print_str(print, "' from '");
        qv_obj_print_helper(print, file->value, PRINT_STR);
    }
    qv_print_str(print, "'>");
}

// Stores a builtins name in the override dict, or deletes it when value is null. The constant
// table is not touched, so deleting an override uncovers the built-in entry of the same name, if
// there is one. False is returned only when the name to delete has no override.
bool qv_module_builtins_override_store(qstr name, qv_obj_t value) {
    qv_obj_dict_t *override = QV_STATE_VM(qv_module_builtins_override_dict);
    if (value == QV_OBJ_NULL) {
        qv_map_elem_t *elem = override == nullptr ? nullptr
                                                  : qv_map_lookup(&override->map, QV_OBJ_NEW_QSTR(name),
                                                                  QV_MAP_LOOKUP_REMOVE_IF_FOUND);
        if (elem == nullptr) {
            return false;
        }
        // Clear the slot that the lookup hands back, so the removed value is not still referenced
        // from it.
        elem->value = QV_OBJ_NULL;
        return true;
    }
    // The dict is made at the first store; until then the null pointer lets module_attr skip the
    // extra lookup.
    if (override == nullptr) {
        override = (qv_obj_dict_t *)QV_OBJ_TO_PTR(qv_obj_new_dict(1));
        QV_STATE_VM(qv_module_builtins_override_dict) = override;
    }
    qv_map_lookup(&override->map, QV_OBJ_NEW_QSTR(name), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

// Serves load, store and delete through dest. On entry a null dest[0] means load, and the result
// goes into dest[0], which stays null when the name is not found. Otherwise dest[1] is the value
// to store, or null to delete, and setting dest[0] to null reports success; leaving it alone
// reports that the request was refused.
static void module_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    qv_obj_module_t *self = QV_OBJ_TO_PTR(self_in);
    qv_map_t *globals = &self->globals->map;
    if (dest[0] == QV_OBJ_NULL) {
        qv_obj_dict_t *override = QV_STATE_VM(qv_module_builtins_override_dict);
        // This must come before the constant table, or a reassigned name such as len would still
        // read as the built-in one.
        if (self == &qv_module_builtins && override != nullptr) {
            // Names assigned into builtins read back as programs see them.
            qv_map_elem_t *elem = qv_map_lookup(&override->map, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP);
            if (elem != nullptr) {
                dest[0] = elem->value;
                return;
            }
        }
        // A built-in module's globals are a constant table; a module made
        // from Python code has a dict of its own.
        const qv_map_elem_t *elem =
            globals->is_fixed ? qv_map_lookup_const_qstr(globals, attr) : qv_map_lookup_qstr(globals, attr);
        if (elem != nullptr) {
            dest[0] = elem->value;
            return;
        }
        // Tried after the globals, so a module that defines its own __dict__ gets that value. For
        // builtins this dict does not include the overrides.
        if (attr == QV_QSTR___dict__) {
            dest[0] = QV_OBJ_FROM_PTR(self->globals);
            return;
        }
        // When attr is __getattr__ itself, the search above has already missed it, so a second
        // search is pointless.
        if (attr != QV_QSTR___getattr__) {
            elem = qv_map_lookup(globals, QV_OBJ_NEW_QSTR(QV_QSTR___getattr__), QV_MAP_LOOKUP);
            if (elem != nullptr) {
                dest[0] = qv_call_function_1(elem->value, QV_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        // Reached only when the lookups above miss, so an entry for path in the constant globals
        // of sys would hide the value kept in the interpreter state.
        if (self == &qv_module_sys && attr == QV_QSTR_path) {
            dest[0] = QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH];
        }
        return;
    }
    qv_obj_t value = dest[1];
    // A constant table accepts no writes. Only names in builtins and a new value for sys.path have
    // somewhere else to go; assigning math.pi or deleting sys.path leaves dest[0] set and so is
    // refused.
    if (globals->is_fixed) {
        if (self == &qv_module_builtins) {
            if (qv_module_builtins_override_store(attr, value)) {
                dest[0] = QV_OBJ_NULL;
            }
        } else if (self == &qv_module_sys && attr == QV_QSTR_path && value != QV_OBJ_NULL) {
            QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH] = value;
            dest[0] = QV_OBJ_NULL;
        }
        return;
    }
    // Deleting a name that is not there leaves dest[0] set, which reports failure.
    if (value == QV_OBJ_NULL) {
        qv_map_elem_t *elem = qv_map_lookup(globals, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
        if (elem != nullptr) {
            elem->value = QV_OBJ_NULL;
            dest[0] = QV_OBJ_NULL;
        }
    } else {
        qv_map_lookup(globals, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = QV_OBJ_NULL;
    }
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_module, QV_QSTR_module, QV_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

// Finds or creates the module in the loaded modules dict. A second call with the same name returns
// the same object with its globals as they are, not a fresh module.
qv_obj_t qv_obj_new_module(qstr module_name) {
    qv_map_t *modules = &QV_STATE_VM(qv_loaded_modules_dict).map;
    qv_map_elem_t *elem = qv_map_lookup(modules, QV_OBJ_NEW_QSTR(module_name), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value means the lookup has just added the key; anything else is a module already
    // loaded.
    if (elem->value != QV_OBJ_NULL) {
        return elem->value;
    }
    qv_obj_module_t *o = qv_obj_malloc(qv_obj_module_t, &qv_type_module);
    // Store something now so that a MemoryError below leaves no null value.
    elem->value = QV_OBJ_FROM_PTR(o);
    o->globals = (qv_obj_dict_t *)QV_OBJ_TO_PTR(qv_obj_new_dict(1));
    qv_obj_dict_store(QV_OBJ_FROM_PTR(o->globals), QV_OBJ_NEW_QSTR(QV_QSTR___name__), QV_OBJ_NEW_QSTR(module_name));
    return QV_OBJ_FROM_PTR(o);
}

// ---- the tables ---------------------------------------------------------------------------

// Every built-in module of the firmware is listed here, found by name.
static const qv_rom_map_elem_t builtin_module_table[] = {
    {QV_ROM_QSTR(QV_QSTR_builtins), QV_ROM_PTR(&qv_module_builtins)},
    {QV_ROM_QSTR(QV_QSTR_gc), QV_ROM_PTR(&qv_module_gc)},
    {QV_ROM_QSTR(QV_QSTR_math), QV_ROM_PTR(&qv_module_math)},
    {QV_ROM_QSTR(QV_QSTR_quorrel), QV_ROM_PTR(&qv_module_quorrel)},
    {QV_ROM_QSTR(QV_QSTR_struct), QV_ROM_PTR(&qv_module_struct)},
    {QV_ROM_QSTR(QV_QSTR_sys), QV_ROM_PTR(&qv_module_sys)},
    {QV_ROM_QSTR(QV_QSTR_traceback), QV_ROM_PTR(&qv_module_traceback)},
    {QV_ROM_QSTR(QV_QSTR___future__), QV_ROM_PTR(&qv_module___future__)},
    {QV_ROM_QSTR(QV_QSTR___main__), QV_ROM_PTR(&qv_module___main__)},
};
static QV_DEFINE_CONST_DICT(builtin_module_map, builtin_module_table);

// A file on the import path with the same name takes precedence over these.
static const qv_rom_map_elem_t builtin_extensible_module_table[] = {
    {QV_ROM_QSTR(QV_QSTR_array), QV_ROM_PTR(&qv_module_array)},
    {QV_ROM_QSTR(QV_QSTR_collections), QV_ROM_PTR(&qv_module_collections)},
    {QV_ROM_QSTR(QV_QSTR_errno), QV_ROM_PTR(&qv_module_errno)},
    {QV_ROM_QSTR(QV_QSTR_io), QV_ROM_PTR(&qv_module_io)},
    {QV_ROM_QSTR(QV_QSTR_json), QV_ROM_PTR(&json_module)},
};
static QV_DEFINE_CONST_DICT(builtin_extensible_module_map, builtin_extensible_module_table);

qv_obj_t qv_module_get_builtin(qstr module_name, bool extensible) {
    qv_obj_dict_t *table = (qv_obj_dict_t *)(extensible ? &builtin_extensible_module_map : &builtin_module_map);
    qv_map_elem_t *elem = qv_map_lookup(&table->map, QV_OBJ_NEW_QSTR(module_name), QV_MAP_LOOKUP);
    if (elem == nullptr && !extensible) {
        elem = qv_map_lookup((qv_map_t *)&qv_port_builtin_module_map.map, QV_OBJ_NEW_QSTR(module_name), QV_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        return !extensible && module_name == QV_QSTR_usys ? QV_OBJ_FROM_PTR(&qv_module_sys) : QV_OBJ_NULL;
    }
    qv_obj_module_t *module = QV_OBJ_TO_PTR(elem->value);
    qv_map_elem_t *init = qv_map_lookup(&module->globals->map, QV_OBJ_NEW_QSTR(QV_QSTR___init__), QV_MAP_LOOKUP);
    if (init != nullptr) {
        qv_call_function_0(init->value);
    }
    return elem->value;
}

void qv_module_for_each_builtin_name(void (*f)(void *ctx, qstr name), void *ctx) {
    for (const qv_rom_map_elem_t &entry : builtin_module_table) {
        f(ctx, QV_OBJ_QSTR_VALUE(entry.key));
    }
    for (const qv_rom_map_elem_t &entry : builtin_extensible_module_table) {
        f(ctx, QV_OBJ_QSTR_VALUE(entry.key));
    }
    const qv_map_t &port = qv_port_builtin_module_map.map;
    for (size_t i = 0; i < port.used; ++i) {
        f(ctx, QV_OBJ_QSTR_VALUE(port.table[i].key));
    }
}

// ---- __main__, quorrel and __future__ ---------------------------------------------------

const qv_obj_module_t qv_module___main__ = {{&qv_type_module}, &QV_STATE_VM(dict_main)};

static QV_DEFINE_CONST_FUN_OBJ_1(quorrel_const_obj, qv_identity);

static const qv_rom_map_elem_t quorrel_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_quorrel)},
    // const(x) is folded by the compiler; at run time it is x.
    {QV_ROM_QSTR(QV_QSTR_const), QV_ROM_PTR(&quorrel_const_obj)},
};
static QV_DEFINE_CONST_DICT(quorrel_globals, quorrel_globals_table);
QV_DEFINE_CONST_MODULE(qv_module_quorrel, quorrel_globals);

// Only annotations is offered as a feature: loading another one, such as division, finds nothing
// in module_attr and leaves dest[0] null.
static const qv_rom_map_elem_t future_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR___future__)},
    {QV_ROM_QSTR(QV_QSTR_annotations), QV_ROM_TRUE},
};
static QV_DEFINE_CONST_DICT(future_globals, future_globals_table);
QV_DEFINE_CONST_MODULE(qv_module___future__, future_globals);
