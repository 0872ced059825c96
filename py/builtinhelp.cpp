// help(): the welcome text, the list of built-in modules, or the members of
// an object.
#include <string.h>

#include "py/builtin.h"
#include "py/map.h"
#include "py/runtime.h"

#define HELP_VERSION "10.3.0-alpha.2"
#define HELP_COLUMNS (4)
#define HELP_COLUMN_WIDTH (18)

static void print_welcome() {
    qv_cprintf(&qv_sys_stdout_print,
               QV_ERROR_TEXT("Welcome to Tarnwick %s!\n\n"
                             "Type help('modules') for the built-in modules,\n"
                             "help(obj) for the members of an object.\n"),
               HELP_VERSION);
}

struct name_list_t {
    qstr names[64];
    size_t len;
};

static void collect_name(void *ctx, qstr name) {
    name_list_t *list = (name_list_t *)ctx;
    if (list->len < QV_ARRAY_SIZE(list->names)) {
        list->names[list->len++] = name;
    }
}

static void print_modules() {
    name_list_t list;
    list.len = 0;
    qv_module_for_each_builtin_name(collect_name, &list);
    // Insertion sort by text: the list is short.
    for (size_t i = 1; i < list.len; ++i) {
        qstr q = list.names[i];
        size_t j = i;
        while (j > 0 && strcmp(qstr_str(list.names[j - 1]), qstr_str(q)) > 0) {
            list.names[j] = list.names[j - 1];
            --j;
        }
        list.names[j] = q;
    }
    // Column-major, each name padded to the next multiple of the width.
    size_t rows = (list.len + HELP_COLUMNS - 1) / HELP_COLUMNS;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < HELP_COLUMNS; ++c) {
            size_t i = c * rows + r;
            if (i >= list.len) {
                break;
            }
            const char *name = qstr_str(list.names[i]);
            size_t len = strlen(name);
            qv_print_str(&qv_sys_stdout_print, name);
            bool last = c + 1 == HELP_COLUMNS || (c + 1) * rows + r >= list.len;
            if (!last) {
                size_t pad = HELP_COLUMN_WIDTH - len % HELP_COLUMN_WIDTH;
                for (size_t k = 0; k < pad; ++k) {
                    qv_print_str(&qv_sys_stdout_print, " ");
                }
            }
        }
        qv_print_str(&qv_sys_stdout_print, "\n");
    }
    qv_cprintf(&qv_sys_stdout_print, QV_ERROR_TEXT("Plus any modules on the filesystem\n"));
}

static void print_members(qv_map_t *map) {
    for (size_t i = 0; i < map->alloc; ++i) {
        if (map->is_ordered ? i < map->used : qv_map_slot_is_filled(map, i)) {
            qv_print_str(&qv_sys_stdout_print, "  ");
            qv_obj_print_helper(&qv_sys_stdout_print, map->table[i].key, PRINT_STR);
            qv_print_str(&qv_sys_stdout_print, " -- ");
            qv_obj_print_helper(&qv_sys_stdout_print, map->table[i].value, PRINT_STR);
            qv_print_str(&qv_sys_stdout_print, "\n");
        }
    }
}

static void print_object(qv_obj_t obj) {
    const qv_obj_type_t *type = qv_obj_get_type(obj);
    qv_cprintf(&qv_sys_stdout_print, QV_ERROR_TEXT("object "));
    qv_obj_print_helper(&qv_sys_stdout_print, obj, PRINT_STR);
    qv_cprintf(&qv_sys_stdout_print, QV_ERROR_TEXT(" is of type %q\n"), (qstr)type->name);
    qv_map_t *members = nullptr;
    if (type == &qv_type_module) {
        members = &((qv_obj_module_t *)QV_OBJ_TO_PTR(obj))->globals->map;
    } else {
        const qv_obj_type_t *owner = type == &qv_type_type ? (const qv_obj_type_t *)QV_OBJ_TO_PTR(obj) : type;
        if (QV_OBJ_TYPE_HAS_SLOT(owner, locals_dict)) {
            members = &QV_OBJ_TYPE_GET_SLOT(owner, locals_dict)->map;
        }
    }
    if (members != nullptr) {
        print_members(members);
    }
}

static qv_obj_t builtin_help(size_t n_args, const qv_obj_t *args) {
    if (n_args == 0) {
        print_welcome();
    } else if (args[0] == QV_OBJ_NEW_QSTR(QV_QSTR_modules)) {
        print_modules();
    } else {
        print_object(args[0]);
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_help_obj, 0, 1, builtin_help);
