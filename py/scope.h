// Scopes: one per unit of code (module, class, function, lambda,
// comprehension), with the table of identifiers it uses.
//
// The scope pass classifies every name of a scope:
//   GLOBAL_IMPLICIT           used but never bound here: looked up by name
//   GLOBAL_IMPLICIT_ASSIGNED  bound at module or class level (a NAME store)
//   GLOBAL_EXPLICIT           declared global, or any free name in a function
//   LOCAL                     a fast local of a function-like scope
//   CELL                      a local that an inner scope closes over
//   FREE                      a variable of an enclosing function used here
// Afterwards every LOCAL, parameter and CELL has a local number; FREE
// variables come first (they arrive as the leading arguments of a closure).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emitglue.h"
#include "py/parse.h"
#include "py/qstr.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
// Kinds from here on are function-like: their names are fast locals.
#define SCOPE_IS_FUNC_LIKE(s) ((s) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(s) (SCOPE_LIST_COMP <= (s) && (s) <= SCOPE_GEN_EXPR)

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

enum : uint8_t {
    QV_EMIT_OPT_NONE = 0,
    QV_EMIT_OPT_BYTECODE = 1,
    QV_EMIT_OPT_NATIVE_PYTHON = 2, // the native emitters do not exist
    QV_EMIT_OPT_VIPER = 3,
    QV_EMIT_OPT_ASM = 4,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next; // all scopes of a compilation, in creation order
    qv_parse_node_t pn;
    qv_raw_code_t *raw_code;
    uint16_t simple_name; // qstr
    uint16_t scope_flags; // QV_SCOPE_FLAG_* (py/bc.h)
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    size_t id_info_alloc;
    size_t id_info_len;
    id_info_t *id_info;
};

// A new scope with its raw-code record. The simple name is the function or
// class name for those kinds, otherwise the kind's fixed name.
scope_t *scope_new(scope_kind_t kind, qv_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);

// The record of qst, or null. Pointers into the table stay valid only until
// the next identifier is added.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The record of qst, adding one of the given kind (flags 0, local number 0)
// when absent; *added says which.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added);
// The record of qst in the outermost (module) scope, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Makes id FREE here when an enclosing function binds the name, marking it as
// a cell there and free in the scopes between.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
