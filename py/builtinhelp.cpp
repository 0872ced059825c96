// help(): the welcome text, the list of built-in modules, or the members of
// an object.

#include "py/builtin.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/runtime.h"

// Prints interactive help to the sys.stdout printer. builtin_help chooses between the welcome
// text, the table of built-in modules and a description of one object, and returns None in each
// case. The module table is gathered through a callback into a list, sorted and then laid out in
// columns. For an object, print_object finds the map that holds its members and print_members
// walks it.
#define HELP_VERSION "10.3.0-alpha.2"
#define HELP_COLUMNS (4)
#define HELP_COLUMN_WIDTH (18)

static void print_welcome() {
    qv_cprintf(&qv_sys_stdout_print,
               QV_ERROR_TEXT("Welcome to Tarnwick %s!\n"
                             "\n"
                             "The board runs code.py from its drive; edit it with any text editor.\n"
                             "help(\"modules\") lists the built-in modules; help(obj) lists the members of obj.\n"
                             "\n"),
               HELP_VERSION);
    qv_cprintf(&qv_sys_stdout_print, QV_ERROR_TEXT("Control keys at the prompt:\n"
                                                   "  CTRL-A  raw REPL\n"
                                                   "  CTRL-B  friendly REPL and its banner\n"
                                                   "  CTRL-C  interrupt a running program\n"
                                                   "  CTRL-D  soft reboot (on an empty line)\n"
                                                   "  CTRL-E  paste mode\n"));
}

// Callback for qv_module_for_each_builtin_name; ctx points to the caller's list object.
static void collect_name(void *ctx, qstr name) {
    qv_obj_list_append(*(qv_obj_t *)ctx, QV_OBJ_NEW_QSTR(name));
}

static void print_modules() {
    qv_obj_t list = qv_obj_new_list(0, nullptr);
    qv_module_for_each_builtin_name(collect_name, &list);
    qv_obj_list_sort(1, &list, nullptr);
    size_t len;
    qv_obj_t *names;
    // The items pointer is fetched after the last append, since a growing list may move its
    // storage.
    qv_obj_list_get(list, &len, &names);
    // Column-major; each name padded to the next multiple of the width.
    size_t rows = (len + HELP_COLUMNS - 1) / HELP_COLUMNS;
    // Rows are rounded up: 10 names give (10 + 3) / 4 = 3 rows, and row 0 shows indexes 0, 3, 6
    // and 9. With no names there are no rows, so the inner loop never runs with a step of 0.
    for (size_t r = 0; r < rows; ++r) {
        for (size_t i = r; i < len; i += rows) {
            size_t name_len;
            const char *name = (const char *)qstr_data(QV_OBJ_QSTR_VALUE(names[i]), &name_len);
            qv_print_strn(&qv_sys_stdout_print, name, name_len, 0, 0, 0);
            // Padding is at least one space, so names never touch: 5 characters get 13 spaces, 18
            // get 18, and 20 get 16 to reach column 36.
            for (size_t pad = HELP_COLUMN_WIDTH - name_len % HELP_COLUMN_WIDTH; pad > 0; --pad) {
                qv_print_str(&qv_sys_stdout_print, " ");
            }
        }
        qv_print_str(&qv_sys_stdout_print, "\n");
    }
    qv_cprintf(&qv_sys_stdout_print, QV_ERROR_TEXT("Plus any modules on the filesystem\n"));
}

static void print_members(qv_map_t *map) {
    for (size_t i = 0; i < map->alloc; ++i) {
        // An ordered map packs its entries into the first used slots, while a hashed one can have
        // gaps anywhere, so its slots are tested one by one.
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
        // A type lists its own members and any other object those of its type. Only that one
        // locals_dict is read, so inherited members are not shown, and a type without one prints
        // just the first line.
        const qv_obj_type_t *owner = type == &qv_type_type ? (const qv_obj_type_t *)QV_OBJ_TO_PTR(obj) : type;
        if (QV_OBJ_TYPE_HAS_SLOT(owner, locals_dict)) {
            members = &QV_OBJ_TYPE_GET_SLOT(owner, locals_dict)->map;
        }
    }
    if (members != nullptr) {
        print_members(members);
    }
}

// The modules case compares object words rather than text, so it matches the interned string.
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
