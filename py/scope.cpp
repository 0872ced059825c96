// Scopes and their identifier tables (see py/scope.h).
#include "py/scope.h"

#include "py/runtime.h"

// Names of the units that have no name of their own, indexed by scope kind
// (functions and classes take theirs from the definition).
static const uint16_t scope_simple_name_table[] = {
    QV_QSTR__lt_module_gt_,   // SCOPE_MODULE
    0,                        // SCOPE_CLASS
    QV_QSTR__lt_lambda_gt_,   // SCOPE_LAMBDA
    QV_QSTR__lt_listcomp_gt_, // SCOPE_LIST_COMP
    QV_QSTR__lt_dictcomp_gt_, // SCOPE_DICT_COMP
    QV_QSTR__lt_setcomp_gt_,  // SCOPE_SET_COMP
    QV_QSTR__lt_genexpr_gt_,  // SCOPE_GEN_EXPR
    0,                        // SCOPE_FUNCTION
};
static_assert(SCOPE_MODULE == 0 && SCOPE_LAMBDA == 2 && SCOPE_GEN_EXPR == 6 && SCOPE_FUNCTION == 7);

// Identifier tables start with room for 4 entries and grow by 6.
static constexpr size_t ID_INFO_INITIAL = 4;
static constexpr size_t ID_INFO_GROW = 6;
static_assert(QV_ARRAY_SIZE(scope_simple_name_table) == SCOPE_FUNCTION + 1);

scope_t *scope_new(scope_kind_t kind, qv_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef nodes hold their name first.
        const qv_parse_node_struct_t *pns = (const qv_parse_node_struct_t *)pn;
        scope->simple_name = (uint16_t)qv_parse_node_leaf_arg(pns->nodes[0]);
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = qv_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_INITIAL;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del(scope_t, scope, 1);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// Appends a new entry for qst (a class scope may hold two: see
// scope_close_over_in_parents).
static id_info_t *scope_add_id(scope_t *scope, qstr qst, uint8_t kind) {
    if (scope->id_info_len >= scope->id_info_alloc) {
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, scope->id_info_alloc + ID_INFO_GROW);
        scope->id_info_alloc += ID_INFO_GROW;
    }
    id_info_t *id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    *added = id == nullptr;
    return id != nullptr ? id : scope_add_id(scope, qst, kind);
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// The name is free in scope: every enclosing scope up to the one that binds
// it gets it as FREE, and the binding scope makes its local a cell. A class
// scope between passes the cell on to its methods in an entry of its own,
// after the entry its body uses for a class attribute of the same name (the
// body's own reads and stores stay by name: the first entry is found first).
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        if (s->kind == SCOPE_CLASS && qst != QV_QSTR___class__) {
            bool passing_on = false;
            for (size_t i = 0; i < s->id_info_len && !passing_on; ++i) {
                passing_on = s->id_info[i].qst == qst && s->id_info[i].kind == ID_INFO_KIND_FREE;
            }
            if (passing_on) {
                return; // the scopes further out are done too
            }
            scope_add_id(s, qst, ID_INFO_KIND_FREE);
            continue;
        }
        bool added;
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE, &added);
        if (!added) {
            if (id->kind == ID_INFO_KIND_LOCAL) {
                id->kind = ID_INFO_KIND_CELL;
            }
            // Already CELL or FREE: the scopes further out are done too.
            return;
        }
    }
    // Only called when an enclosing function has the name.
    QV_ASSERT(false);
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // The module scope's names are globals, never closed over; a class
    // scope's names are its attributes, which its methods do not see (but
    // for __class__, the cell a class gives its methods for super()).
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        if (s->kind == SCOPE_CLASS && id->qst != QV_QSTR___class__) {
            continue;
        }
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 != nullptr) {
            if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
                id->kind = ID_INFO_KIND_FREE;
                scope_close_over_in_parents(scope, id->qst);
            }
            return;
        }
    }
}
