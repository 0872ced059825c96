// import: built-in modules first, then source files (or compiled .qvy
// modules where there is no source) and packages on sys.path, then the
// extensible built-ins.
#include <string.h>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

// qv_vfs_import_stat's answers (py/port.h).
enum { IMPORT_STAT_NO_EXIST = 0, IMPORT_STAT_DIR = 1, IMPORT_STAT_FILE = 2 };

// Paths are built in a fixed buffer, as on the board. A candidate whose
// longest form (with "/__init__.qvy" and the NUL) would not fit is treated
// as absent, so long names end in ImportError rather than overrun.
#define IMPORT_PATH_MAX (96)
#define IMPORT_LONGEST_SUFFIX "/__init__.qvy"

struct import_path_t {
    char text[IMPORT_PATH_MAX];
    size_t len;
};

// What a candidate path names.
enum module_kind_t {
    MODULE_NONE,
    MODULE_SOURCE,     // path.py (or path/__init__.py for a package)
    MODULE_COMPILED,   // path.qvy (or path/__init__.qvy)
    MODULE_NAMESPACE,  // a directory without initialiser
};

// Sets path to dir + "/" (unless dir is empty) + name; false when it does not fit.
static bool path_set(import_path_t *path, const char *dir, size_t dir_len, const char *name, size_t name_len) {
    bool sep = dir_len > 0;
    if (dir_len + sep + name_len + sizeof(IMPORT_LONGEST_SUFFIX) > IMPORT_PATH_MAX) {
        return false;
    }
    memcpy(path->text, dir, dir_len);
    path->len = dir_len;
    if (sep) {
        path->text[path->len++] = '/';
    }
    memcpy(path->text + path->len, name, name_len);
    path->len += name_len;
    path->text[path->len] = '\0';
    return true;
}

// Appends suffix (it fits: path_set reserved room) and stats the result.
static int stat_with_suffix(import_path_t *path, const char *suffix) {
    size_t len = path->len;
    strcpy(path->text + len, suffix);
    int stat = qv_vfs_import_stat(path->text);
    path->text[len] = '\0';
    return stat;
}

// A file path.py or path.qvy; the suffix is left on path when found.
static module_kind_t find_file(import_path_t *path, const char *stem_suffix) {
    static const struct {
        const char *suffix;
        module_kind_t kind;
    } forms[] = {{".py", MODULE_SOURCE}, {".qvy", MODULE_COMPILED}};
    size_t stem = strlen(stem_suffix);
    for (const auto &form : forms) {
        char suffix[sizeof(IMPORT_LONGEST_SUFFIX)];
        memcpy(suffix, stem_suffix, stem);
        strcpy(suffix + stem, form.suffix);
        if (stat_with_suffix(path, suffix) == IMPORT_STAT_FILE) {
            strcpy(path->text + path->len, suffix);
            path->len += strlen(suffix);
            return form.kind;
        }
    }
    return MODULE_NONE;
}

// What path names for import. For a package, *is_package is set and path
// is left at its directory unless an initialiser was found (then path is
// that file); for a module file, path is the file.
static module_kind_t stat_module(import_path_t *path, bool *is_package, size_t *dir_len) {
    *is_package = false;
    *dir_len = path->len;
    if (qv_vfs_import_stat(path->text) != IMPORT_STAT_DIR) {
        return find_file(path, "");
    }
    module_kind_t init = find_file(path, "/__init__");
    if (init != MODULE_NONE) {
        *is_package = true;
        return init;
    }
    module_kind_t file = find_file(path, "");
    if (file != MODULE_NONE) {
        return file;
    }
    *is_package = true;
    return MODULE_NAMESPACE;
}

[[noreturn]] static void raise_not_found(qstr full_name) {
    qv_raise_msg_varg(&qv_type_ImportError, QV_ERROR_TEXT("no module named '%q'"), full_name);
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

static qv_obj_t new_str_qstr(const char *data, size_t len) {
    return QV_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

struct module_source_t {
    qv_obj_module_t *module;
    qv_obj_t file_name;
};

// The module's file, opened, and its __file__.
static qv_lexer_t *open_module_source(const void *source_in) {
    const module_source_t *source = (const module_source_t *)source_in;
    qv_lexer_t *lex = qv_lexer_new_from_file(QV_OBJ_QSTR_VALUE(source->file_name));
    qv_obj_dict_store(QV_OBJ_FROM_PTR(source->module->globals), QV_OBJ_NEW_QSTR(QV_QSTR___file__), source->file_name);
    return lex;
}

// Runs a file with the module's globals as globals and locals.
static void do_load(qv_obj_module_t *module, const import_path_t *file, module_kind_t kind) {
    qv_obj_t file_name = new_str_qstr(file->text, file->len);
    if (kind == MODULE_COMPILED) {
        qv_obj_t module_fun = qv_persistent_load_module_fun(QV_OBJ_QSTR_VALUE(file_name), module->globals);
        qv_obj_dict_store(QV_OBJ_FROM_PTR(module->globals), QV_OBJ_NEW_QSTR(QV_QSTR___file__), file_name);
        qv_execute_module_fun(module_fun, module->globals);
        return;
    }
    const module_source_t source = {module, file_name};
    qv_parse_compile_execute(open_module_source, &source, QV_PARSE_FILE_INPUT, module->globals, module->globals);
}

// Loads the module found at path under full_name.
static qv_obj_t load_found(qstr full_name, const import_path_t *path, module_kind_t kind, bool is_package,
                           size_t dir_len) {
    qv_obj_t module = qv_obj_new_module(full_name);
    if (!qv_obj_is_type(module, &qv_type_module)) {
        raise_not_found(full_name); // sys.modules may hold anything under the name
    }
    import_cleanup_t cleanup;
    cleanup.module_name = QV_OBJ_NEW_QSTR(full_name);
    nlr_push_jump_callback(&cleanup.node, remove_failed_module);
    qv_obj_module_t *m = QV_OBJ_TO_PTR(module);
    if (is_package) {
        qv_obj_dict_store(QV_OBJ_FROM_PTR(m->globals), QV_OBJ_NEW_QSTR(QV_QSTR___path__),
                          new_str_qstr(path->text, dir_len));
    }
    if (kind != MODULE_NAMESPACE) {
        do_load(m, path, kind);
    }
    nlr_pop_jump_callback(false);
    // The parser's and compiler's memory can go now.
    gc_collect();
    return module;
}

// Looks for the module as dir/name on the filesystem and loads it;
// QV_OBJ_NULL when there is nothing there.
static qv_obj_t load_from_dir(qstr full_name, const char *dir, size_t dir_len, qstr name) {
    size_t name_len;
    const char *name_str = (const char *)qstr_data(name, &name_len);
    import_path_t path;
    if (!path_set(&path, dir, dir_len, name_str, name_len)) {
        return QV_OBJ_NULL;
    }
    bool is_package;
    size_t package_dir_len;
    module_kind_t kind = stat_module(&path, &is_package, &package_dir_len);
    if (kind == MODULE_NONE) {
        return QV_OBJ_NULL;
    }
    return load_found(full_name, &path, kind, is_package, package_dir_len);
}

// The first component: a built-in, a file or package on sys.path, or an
// extensible built-in.
static qv_obj_t import_top_level(qstr name) {
    qv_obj_t module = qv_module_get_builtin(name, false);
    if (module != QV_OBJ_NULL) {
        return module;
    }
    size_t n_paths;
    qv_obj_t *paths;
    qv_obj_get_array(QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH], &n_paths, &paths);
    for (size_t i = 0; i < n_paths; ++i) {
        // As CPython does, entries that are not strings are skipped.
        if (!qv_obj_is_str(paths[i])) {
            continue;
        }
        size_t entry_len;
        const char *entry = qv_obj_str_get_data(paths[i], &entry_len);
        module = load_from_dir(name, entry, entry_len, name);
        if (module != QV_OBJ_NULL) {
            return module;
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
static qv_obj_t import_submodule(qv_obj_t outer, qstr component, qstr full_name) {
    if (!qv_obj_is_type(outer, &qv_type_module)) {
        raise_not_found(full_name); // sys.modules may hold anything
    }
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
    size_t dir_len;
    const char *dir = qv_obj_str_get_data(outer_path->value, &dir_len);
    qv_obj_t module = load_from_dir(full_name, dir, dir_len, component);
    if (module == QV_OBJ_NULL) {
        raise_not_found(full_name);
    }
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
    for (; level > 0 && base_len > 0; --level) {
        while (base_len > 0 && base[base_len - 1] != '.') {
            --base_len;
        }
        if (base_len > 0) {
            --base_len; // the dot
        }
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

// A component names a file or directory entry: not empty, and no separator
// or NUL that would make the path mean something else.
static bool is_valid_component(const char *text, size_t len) {
    return len > 0 && memchr(text, '/', len) == nullptr && memchr(text, '\0', len) == nullptr;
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

    // An empty sys.path forces built-in modules and bypasses sys.modules.
    size_t n_paths;
    qv_obj_t *paths;
    qv_obj_get_array(QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH], &n_paths, &paths);
    bool use_loaded = n_paths > 0;

    size_t full_len;
    const char *full = (const char *)qstr_data(full_name, &full_len);
    qv_obj_t top = QV_OBJ_NULL;
    qv_obj_t outer = QV_OBJ_NULL;
    for (size_t start = 0; start <= full_len;) {
        size_t end = start;
        while (end < full_len && full[end] != '.') {
            ++end;
        }
        if (!is_valid_component(full + start, end - start)) {
            raise_not_found(full_name);
        }
        qstr so_far = qstr_from_strn(full, end);
        qstr component = qstr_from_strn(full + start, end - start);
        qv_obj_t module = QV_OBJ_NULL;
        if (use_loaded) {
            qv_map_elem_t *loaded =
                qv_map_lookup(&QV_STATE_VM(qv_loaded_modules_dict).map, QV_OBJ_NEW_QSTR(so_far), QV_MAP_LOOKUP);
            module = loaded == nullptr ? QV_OBJ_NULL : loaded->value;
        }
        if (module == QV_OBJ_NULL) {
            module = outer == QV_OBJ_NULL ? import_top_level(component) : import_submodule(outer, component, so_far);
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
