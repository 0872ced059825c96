// import: built-in modules first, then source files and packages on
// sys.path, then the extensible built-ins.
#include <string.h>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

// The filesystem's view of a path: 0 absent, 1 directory, 2 file.
enum { IMPORT_STAT_NO_EXIST = 0, IMPORT_STAT_DIR = 1, IMPORT_STAT_FILE = 2 };
int qv_vfs_import_stat(const char *path);

// Paths are built in a fixed buffer, as on the board.
#define IMPORT_PATH_MAX (96)

static int stat_path(vstr_t *path) {
    return qv_vfs_import_stat(vstr_null_terminated_str(path));
}

// Tries path + ".py"; the result is a file or nothing.
static int stat_file_py(vstr_t *path) {
    vstr_add_str(path, ".py");
    int stat = stat_path(path);
    if (stat == IMPORT_STAT_FILE) {
        return stat;
    }
    vstr_cut_tail_bytes(path, 3);
    return IMPORT_STAT_NO_EXIST;
}

// What a path names for import: a package directory (path unchanged) or a
// source file (path + ".py"), or nothing.
static int stat_module(vstr_t *path) {
    int stat = stat_path(path);
    if (stat == IMPORT_STAT_DIR) {
        return stat;
    }
    return stat_file_py(path);
}

static void path_add_component(vstr_t *path, const char *str, size_t len) {
    if (path->len + len + 1 >= path->alloc) {
        qv_raise_msg(&qv_type_ImportError, QV_ERROR_TEXT("import path too long"));
    }
    vstr_add_strn(path, str, len);
}

// Removes a module from sys.modules when its loading raises.
struct import_cleanup_t {
    nlr_jump_callback_node_t node;
    qv_obj_t module_name;
};

static void remove_failed_module(void *ctx) {
    import_cleanup_t *cleanup = (import_cleanup_t *)ctx;
    qv_map_elem_t *elem = qv_map_lookup(&QV_STATE_VM(qv_loaded_modules_dict).map, cleanup->module_name,
                                        QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem != nullptr) {
        elem->value = QV_OBJ_NULL;
    }
}

// Runs a source file with the module's globals as globals and locals.
static void do_load_source(qv_obj_t module, vstr_t *file) {
    qstr file_qstr = qstr_from_strn(vstr_str(file), vstr_len(file));
    qv_lexer_t *lex = qv_lexer_new_from_file(file_qstr);
    qv_obj_module_t *m = QV_OBJ_TO_PTR(module);
    qv_obj_dict_store(QV_OBJ_FROM_PTR(m->globals), QV_OBJ_NEW_QSTR(QV_QSTR___file__), QV_OBJ_NEW_QSTR(file_qstr));
    qv_parse_compile_execute(lex, QV_PARSE_FILE_INPUT, m->globals, m->globals);
}

// Loads the module found at path (stat says what it is) under full_name.
static qv_obj_t load_found(qstr full_name, vstr_t *path, int stat) {
    qv_obj_t module = qv_obj_new_module(full_name);
    import_cleanup_t cleanup;
    cleanup.module_name = QV_OBJ_NEW_QSTR(full_name);
    nlr_push_jump_callback(&cleanup.node, remove_failed_module);
    if (stat == IMPORT_STAT_DIR) {
        qv_obj_module_t *m = QV_OBJ_TO_PTR(module);
        qv_obj_dict_store(QV_OBJ_FROM_PTR(m->globals), QV_OBJ_NEW_QSTR(QV_QSTR___path__),
                          QV_OBJ_NEW_QSTR(qstr_from_strn(vstr_str(path), vstr_len(path))));
        size_t len = path->len;
        path_add_component(path, "/__init__", 9);
        if (stat_file_py(path) == IMPORT_STAT_FILE) {
            do_load_source(module, path);
        }
        path->len = len;
    } else {
        do_load_source(module, path);
    }
    nlr_pop_jump_callback(false);
    // The parser's and compiler's memory can go now.
    gc_collect();
    return module;
}

static qv_obj_t loaded_module(qstr full_name) {
    qv_map_elem_t *elem = qv_map_lookup(&QV_STATE_VM(qv_loaded_modules_dict).map, QV_OBJ_NEW_QSTR(full_name),
                                        QV_MAP_LOOKUP);
    return elem == nullptr ? QV_OBJ_NULL : elem->value;
}

[[noreturn]] static void raise_not_found(qstr full_name) {
    qv_raise_msg_varg(&qv_type_ImportError, QV_ERROR_TEXT("no module named '%q'"), full_name);
}

// The first component: a built-in, a file or package on sys.path, or an
// extensible built-in.
static qv_obj_t import_top_level(qstr name, vstr_t *path) {
    qv_obj_t module = qv_module_get_builtin(name, false);
    if (module != QV_OBJ_NULL) {
        return module;
    }
    size_t n_paths;
    qv_obj_t *paths;
    qv_obj_get_array(QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH], &n_paths, &paths);
    const char *name_str = qstr_str(name);
    for (size_t i = 0; i < n_paths; ++i) {
        size_t entry_len;
        const char *entry = qv_obj_str_get_data(paths[i], &entry_len);
        vstr_reset(path);
        path_add_component(path, entry, entry_len);
        if (entry_len > 0 && entry[entry_len - 1] != '/') {
            path_add_component(path, "/", 1);
        }
        path_add_component(path, name_str, strlen(name_str));
        int stat = stat_module(path);
        if (stat != IMPORT_STAT_NO_EXIST) {
            return load_found(name, path, stat);
        }
    }
    module = qv_module_get_builtin(name, true);
    if (module == QV_OBJ_NULL) {
        raise_not_found(name);
    }
    return module;
}

// A later component: a module inside a constant module, or a file or package
// under the outer package's __path__.
static qv_obj_t import_submodule(qv_obj_t outer, qstr component, qstr full_name, vstr_t *path) {
    qv_obj_module_t *outer_module = QV_OBJ_TO_PTR(outer);
    qv_map_t *outer_globals = &outer_module->globals->map;
    if (outer_globals->is_fixed) {
        qv_map_elem_t *elem = qv_map_lookup(outer_globals, QV_OBJ_NEW_QSTR(component), QV_MAP_LOOKUP);
        if (elem != nullptr && qv_obj_is_type(elem->value, &qv_type_module)) {
            return elem->value;
        }
    }
    qv_map_elem_t *outer_path = qv_map_lookup(outer_globals, QV_OBJ_NEW_QSTR(QV_QSTR___path__), QV_MAP_LOOKUP);
    if (outer_path == nullptr) {
        raise_not_found(full_name);
    }
    size_t len;
    const char *dir = qv_obj_str_get_data(outer_path->value, &len);
    vstr_reset(path);
    path_add_component(path, dir, len);
    path_add_component(path, "/", 1);
    const char *component_str = qstr_str(component);
    path_add_component(path, component_str, strlen(component_str));
    int stat = stat_module(path);
    if (stat == IMPORT_STAT_NO_EXIST) {
        raise_not_found(full_name);
    }
    qv_obj_t module = load_found(full_name, path, stat);
    qv_store_attr(outer, component, module);
    return module;
}

// The absolute name of a relative import, from the importer's __name__.
static qstr resolve_relative(qv_obj_t globals_in, qv_int_t level, const char *name, size_t name_len) {
    qv_obj_t globals = globals_in == qv_const_none ? QV_OBJ_FROM_PTR(QV_STATE_THREAD(dict_globals)) : globals_in;
    if (!qv_obj_is_dict_or_ordereddict(globals)) {
        qv_raise_TypeError(QV_ERROR_TEXT("globals must be a dict"));
    }
    qv_map_t *map = qv_obj_dict_get_map(globals);
    qv_obj_t base_name = qv_obj_dict_get(globals, QV_OBJ_NEW_QSTR(QV_QSTR___name__));
    size_t base_len;
    const char *base = qv_obj_str_get_data(base_name, &base_len);
    // A package's own __init__ consumes one level.
    if (qv_map_lookup(map, QV_OBJ_NEW_QSTR(QV_QSTR___path__), QV_MAP_LOOKUP) != nullptr) {
        level -= 1;
    }
    for (; level > 0; --level) {
        while (base_len > 0 && base[base_len - 1] != '.') {
            --base_len;
        }
        if (base_len == 0) {
            qv_raise_msg(&qv_type_ImportError, QV_ERROR_TEXT("attempted relative import beyond top-level package"));
        }
        --base_len; // the dot
    }
    if (base_len == 0) {
        qv_raise_msg(&qv_type_ImportError, QV_ERROR_TEXT("attempted relative import beyond top-level package"));
    }
    vstr_t full;
    vstr_init(&full, base_len + 1 + name_len);
    vstr_add_strn(&full, base, base_len);
    if (name_len > 0) {
        vstr_add_byte(&full, '.');
        vstr_add_strn(&full, name, name_len);
    }
    qstr q = qstr_from_strn(vstr_str(&full), vstr_len(&full));
    vstr_clear(&full);
    return q;
}

static qv_obj_t builtin___import__(size_t n_args, const qv_obj_t *args) {
    qv_obj_t fromlist = n_args > 3 ? args[3] : qv_const_none;
    qv_int_t level = n_args > 4 ? qv_obj_get_int(args[4]) : 0;
    if (level < 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("import level must not be negative"));
    }
    size_t name_len;
    const char *name = qv_obj_str_get_data(args[0], &name_len);
    qstr full_name;
    if (level > 0) {
        full_name = resolve_relative(n_args > 1 ? args[1] : qv_const_none, level, name, name_len);
    } else {
        if (name_len == 0) {
            qv_raise_ValueError(QV_ERROR_TEXT("empty module name"));
        }
        full_name = qstr_from_strn(name, name_len);
    }

    char path_buf[IMPORT_PATH_MAX];
    vstr_t path;
    vstr_init_fixed_buf(&path, sizeof(path_buf), path_buf);

    // An empty sys.path forces built-in modules and bypasses sys.modules.
    size_t n_paths;
    qv_obj_t *paths;
    qv_obj_get_array(QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH], &n_paths, &paths);
    bool use_loaded = n_paths > 0;

    const char *full = qstr_str(full_name);
    size_t full_len = strlen(full);
    qv_obj_t top = QV_OBJ_NULL;
    qv_obj_t outer = QV_OBJ_NULL;
    size_t start = 0;
    while (start <= full_len) {
        size_t end = start;
        while (end < full_len && full[end] != '.') {
            ++end;
        }
        qstr so_far = qstr_from_strn(full, end);
        qstr component = qstr_from_strn(full + start, end - start);
        qv_obj_t module = use_loaded ? loaded_module(so_far) : QV_OBJ_NULL;
        if (module == QV_OBJ_NULL) {
            module = outer == QV_OBJ_NULL ? import_top_level(component, &path)
                                          : import_submodule(outer, component, so_far, &path);
        }
        if (top == QV_OBJ_NULL) {
            top = module;
        }
        outer = module;
        start = end + 1;
    }
    return fromlist != qv_const_none ? outer : top;
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin___import___obj, 1, 5, builtin___import__);
