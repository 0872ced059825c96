// The compiler: the driver (scopes and passes) and one compile function per
// parse-tree rule. The same code runs in every pass; in the scope pass only
// the classification of names and the creation of scopes matter, and the
// emitter writes nothing.
#include "py/compile.h"

#include <string.h>

#include "py/emit.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/verifybc.h"

// A label number, or "no loop" for break and continue.
typedef size_t label_t;
// All bits set, a number that label counting from 0 does not reach in practice. compile_all puts
// it into both loop targets, start_loop and end_loop then swap real labels in and out, and
// compile_break_cont_stmt reports a break or continue that still finds it.
static constexpr label_t LABEL_NONE = (label_t)-1;

// The star bitmap of a call is a non-negative small integer, so a * argument
// may sit at positions 0 .. 29 only.
static constexpr size_t STAR_ARG_POSITION_LIMIT = 30;

// Bytecode fields that bound what a program may contain.
static constexpr size_t MAX_CALL_POSITIONAL = 0xFF; // low byte of a call operand
// Compared with the number of targets before the star: 255 names before it still fit, 256 are a
// syntax error.
static constexpr size_t MAX_UNPACK_LEFT = 0xFF;     // low byte of UNPACK_EX
static constexpr size_t MAX_CLOSED_OVER = 0xFF;     // byte of MAKE_CLOSURE
static constexpr size_t MAX_CELL_LOCAL = 0xFF;      // bytes of the cell list
static constexpr size_t MAX_UNWIND_DEPTH = 0x7F;    // 7 bits of UNWIND_JUMP
// Checked three times: for the parameter counts as they are read, while slots are being numbered,
// and for the total once the closed-over variables are added.
static constexpr size_t MAX_LOCALS = 0xFFFF;        // 16-bit frame counters

// The ways c_assign may treat a target. A plain assignment uses ASSIGN_STORE alone. An augmented
// one visits the same target twice: the load visit evaluates object and index once and leaves them
// on the stack below the value, and the store visit uses those leftovers and evaluates nothing
// again.
enum assign_kind_t {
    ASSIGN_STORE = 0,
    ASSIGN_AUG_LOAD = 1,
    ASSIGN_AUG_STORE = 2,
};

// The state of one compilation. It lives in the frame of qv_compile_to_raw_code, which zeroes it,
// and compile_all then sets what must not start at zero. The compile functions share it and
// communicate through it and through the emitted stack layout.
struct compiler_t {
    qstr source_file;
    uint8_t is_repl;
    // Set by compile_scope at the start of a pass. Name handling reads it: in the scope pass names
    // are classified, in the others code for them is emitted.
    qv_pass_kind_t pass;
    uint8_t have_star; // a * was seen in the parameter list being read

    // An error is recorded here and not raised on the spot, so compile functions return normally
    // after one. compile_all stops at the next scope or pass, and qv_compile_to_raw_code raises
    // the object after cleaning up.
    qv_obj_t compile_error; // the first error, QV_OBJ_NULL when none
    size_t compile_error_line;
    size_t cur_line; // line of the innermost statement or expression entered

    // Set back to 0 at the start of a pass over a scope. Labels are matched between passes by
    // number alone, so the passes must request them in the same order and in the same number; a
    // request that depends on the pass would shift the later ones.
    label_t next_label;
    // Defaults met so far in the parameter list being compiled from outside: first the
    // keyword-only ones, then the positional ones. compile_funcdef_lambdef saves and clears both,
    // because a default value may contain a lambda with its own list.
    uint16_t num_dict_params;
    uint16_t num_default_params;

    label_t break_label; // may carry QV_EMIT_BREAK_FROM_FOR
    label_t continue_label;
    // The number of protected blocks open at this point of the code. The next field is that number
    // as it was on entry to the innermost loop; the difference is what a break or continue has to
    // unwind.
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;

    // The scopes in order of creation, linked by next. New ones go to the tail, so a parent stands
    // before its children, and the loops in compile_all depend on that order.
    scope_t *scope_head;
    scope_t *scope_tail;
    scope_t *scope_cur;

    // Two emitters serve one compilation in turn: one without labels for the scope pass, then one
    // with room for the largest label count that pass found.
    emit_t *emit;
    qv_emit_common_t emit_common;
};

// The common signature of the entries in the rule table. The node passed is the rule's own node,
// and an expression rule must leave one value more on the stack than it found, a statement rule
// none.
typedef void (*compile_function_t)(compiler_t *comp, qv_parse_node_struct_t *pns);

static void compile_node(compiler_t *comp, qv_parse_node_t pn);

// ---- small helpers ------------------------------------------------------------------

static size_t pn_num_nodes(const qv_parse_node_struct_t *pns) {
    return qv_parse_node_struct_num_nodes(pns);
}

static size_t pn_kind(const qv_parse_node_struct_t *pns) {
    return qv_parse_node_struct_kind(pns);
}

static qv_parse_node_struct_t *pn_struct(qv_parse_node_t pn) {
    return qv_parse_node_as_struct(pn);
}

static qstr pn_qstr(qv_parse_node_t pn) {
    return (qstr)qv_parse_node_leaf_arg(pn);
}

// A testlist_comp node holding an element and a comprehension's for clause.
static bool testlist_comp_has_comp_for(const qv_parse_node_struct_t *pns) {
    // A pair such as (x, y) has two children as well, so the count alone does not settle it; the
    // kind of the second child does.
    return pn_num_nodes(pns) == 2 && qv_parse_node_is_struct_kind(pns->nodes[1], QV_RULE_comp_for);
}

// Hands out 0, 1, 2 and so on within one pass of a scope. The number names a place only after
// qv_emit_bc_label_assign has been called for it; jumps may be emitted before that.
static label_t comp_next_label(compiler_t *comp) {
    return comp->next_label++;
}

// Keeps the first error and ignores later ones, which are often only consequences. The line is
// that of the offending node if it is a struct node with a line; a leaf has none, so an error on a
// bare name gets cur_line, the line of the node entered last.
static void compile_syntax_error(compiler_t *comp, qv_parse_node_t pn, qv_obj_t exc) {
    if (comp->compile_error != QV_OBJ_NULL) {
        return;
    }
    comp->compile_error = exc;
    comp->compile_error_line = comp->cur_line;
    if (qv_parse_node_is_struct(pn) && pn_struct(pn)->source_line != 0) {
        comp->compile_error_line = pn_struct(pn)->source_line;
    }
}

// The test is repeated here, ahead of the one in compile_syntax_error, so that no exception object
// is built for a message that would be dropped.
static void compile_error(compiler_t *comp, qv_parse_node_t pn, qv_rom_error_text_t msg) {
    if (comp->compile_error != QV_OBJ_NULL) {
        return;
    }
    compile_syntax_error(comp, pn, qv_obj_new_exception_msg(&qv_type_SyntaxError, msg));
}

// An error message naming an identifier (%q).
static void compile_error_qstr(compiler_t *comp, qv_parse_node_t pn, qv_rom_error_text_t fmt, qstr qst) {
    if (comp->compile_error != QV_OBJ_NULL) {
        return;
    }
    compile_syntax_error(comp, pn, qv_obj_new_exception_msg_varg(&qv_type_SyntaxError, fmt, qst));
}

// Appends the scope to the list and makes the current scope its parent. The module scope is
// created first, while scope_cur is still null, and a null parent is what marks the module later
// on. Apart from that one, scopes are created only in the scope pass; later passes fetch them from
// the parse tree.
static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, qv_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    return scope;
}

typedef void (*apply_fun_t)(compiler_t *comp, qv_parse_node_t pn);

// Calls f on the children in source order if pn is a list node of the given rule, or on pn itself
// if it is a single element. The loop does not stop at an error, so f must cope with being called
// after one has been recorded.
static void apply_to_single_or_list(compiler_t *comp, qv_parse_node_t pn, size_t rule_id, apply_fun_t f) {
    qv_parse_node_t *nodes;
    size_t n = qv_parse_node_extract_list(&pn, rule_id, &nodes);
    for (size_t i = 0; i < n; ++i) {
        f(comp, nodes[i]);
    }
}

// ---- names ------------------------------------------------------------------------------

// A name that is used: new names start as implicit globals.
static void compile_load_id(compiler_t *comp, qstr qst) {
    // The scope pass only notes the name. If nothing binds it by the end of this scope,
    // compile_all asks scope_check_to_close_over whether an enclosing function does; otherwise it
    // stays a global.
    if (comp->pass == QV_PASS_SCOPE) {
        bool added;
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
    } else {
        qv_emit_common_id_op(comp->emit, comp->scope_cur, qst, QV_EMIT_ID_LOAD);
    }
}

// A name that is bound (stored or deleted) in scope: a local of a function,
// an assigned name (looked up by name) of a module or class body.
static id_info_t *get_id_for_modification(scope_t *scope, qstr qst) {
    // Only an implicit global changes its kind, so names declared global or nonlocal keep theirs.
    // In a function, "print(x)" followed by "x = 1" first enters x as an implicit global and then
    // turns it into a local; as code is emitted only in later passes, the earlier read uses the
    // local too.
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

static void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QV_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        qv_emit_common_id_op(comp->emit, comp->scope_cur, qst, QV_EMIT_ID_STORE);
    }
}

// Deleting counts as binding: "del x" in a function makes x a local there, just as a store would.
static void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QV_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        qv_emit_common_id_op(comp->emit, comp->scope_cur, qst, QV_EMIT_ID_DELETE);
    }
}

// The caller enters an unknown name as UNDECIDED, so any other kind shows that the scope has
// already used the name; an earlier global declaration is the one accepted exception. With "x = 1"
// before "global x" in a function, x is LOCAL by now and the declaration is refused.
static void compile_declare_global(compiler_t *comp, qv_parse_node_t pn, id_info_t *id) {
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_error_qstr(comp, pn, QV_ERROR_TEXT("name '%q' is used before its global declaration"), id->qst);
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The module body then treats the name as an explicit global too.
    id_info_t *module_id = scope_find_global(comp->scope_cur, id->qst);
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

// A name new to the scope is looked up at once, which works because the enclosing scopes have
// finished their scope pass. It is made an implicit global for the search; if it still is one
// afterwards, no enclosing function binds it. A name that is already FREE was declared or resolved
// before and is accepted again.
static void compile_declare_nonlocal(compiler_t *comp, qv_parse_node_t pn, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_error_qstr(comp, pn, QV_ERROR_TEXT("no binding for nonlocal '%q' found"), id->qst);
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_error_qstr(comp, pn, QV_ERROR_TEXT("name '%q' is used before its nonlocal declaration"), id->qst);
    }
}

// ---- exception levels and loops ---------------------------------------------------------

static void compile_increase_except_level(compiler_t *comp, label_t label, int kind) {
    // Opens a protected block whose handler starts at label, and keeps the deepest nesting seen in
    // exc_stack_size. For try/except/finally the level goes from 0 to 1 for the finally and to 2
    // for the except, so the scope needs room for 2 blocks.
    qv_emit_bc_setup_block(comp->emit, label, kind);
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Closes the innermost block on the compiler's side together with the instruction that ends its
// handler. It comes after the handler code, so a break inside an except clause still counts that
// block among those to unwind.
static void compile_decrease_except_level(compiler_t *comp) {
    QV_ASSERT(comp->cur_except_level > 0);
    comp->cur_except_level -= 1;
    qv_emit_bc_end_finally(comp->emit);
}

// The break and continue targets of the enclosing loop, saved while a loop
// body is compiled.
struct loop_labels_t {
    label_t break_label;
    label_t continue_label;
    uint16_t except_level;
};

// Makes new targets current and returns the old ones, which the caller keeps in its own frame so
// that loops can nest. The present block depth is recorded as well: in a loop that itself stands
// inside a try, the depth at entry is 1, and a break directly in its body unwinds 1 - 1 = 0
// blocks.
static loop_labels_t start_loop(compiler_t *comp, label_t *break_label, label_t *continue_label) {
    loop_labels_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    *break_label = comp_next_label(comp);
    *continue_label = comp_next_label(comp);
    comp->break_label = *break_label;
    comp->continue_label = *continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

// Restores only the targets for break and continue. The loop's own labels remain usable, and the
// callers still place break_label after this call.
static void end_loop(compiler_t *comp, const loop_labels_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

// ---- making functions -------------------------------------------------------------------

// Makes the function of this_scope, passing it the cells of the variables it
// closes over (in the order of the current scope's table).
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                     size_t n_kw_defaults) {
    // The defaults, if there are any, must already lie on the stack as a tuple or null and a dict
    // or null; the cells are pushed above them. The flag is set again in each pass, which changes
    // nothing.
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= QV_SCOPE_FLAG_DEFKWARGS;
    }
    // The count includes positional defaults only; keyword-only defaults are reported by the flag
    // above.
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;

    // The cells must be pushed in the order in which scope_compute_things numbers the free
    // variables of this_scope, and both walk the parent's table in the same way. Change one of the
    // loops and the other has to follow. In the scope pass the new scope's table is still empty,
    // so nothing is found there.
    size_t n_free = 0;
    scope_t *cur = comp->scope_cur;
    // Module names are looked up by name in the globals dictionary and not through cells, so a
    // function made directly in the module has nothing to take from here.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                const id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                    // The local slot holds the cell itself.
                    qv_emit_bc_load_local(comp->emit, id->qst, id->local_num, QV_EMIT_IDOP_LOCAL_FAST);
                    ++n_free;
                    break;
                }
            }
        }
    }
    // MAKE_CLOSURE has one byte for the count: 255 cells are accepted, 256 are refused.
    if (n_free > MAX_CLOSED_OVER) {
        compile_error(comp, this_scope->pn, QV_ERROR_TEXT("too many closed-over variables"));
        return;
    }
    if (n_free == 0) {
        qv_emit_bc_make_function(comp->emit, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        qv_emit_bc_make_closure(comp->emit, this_scope, n_free, n_pos_defaults, n_kw_defaults);
    }
}

// A parameter as seen from the enclosing scope: compiles its default value.
static void compile_funcdef_lambdef_param(compiler_t *comp, qv_parse_node_t pn) {
    // A parameter that is a bare name has no default and keeps the null set here.
    qv_parse_node_t pn_default = QV_PARSE_NODE_NULL;
    qstr name = 0;
    if (qv_parse_node_is_struct(pn)) {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        size_t kind = pn_kind(pns);
        // After a star, with or without a name, the following parameters are keyword-only. The
        // star parameter itself cannot have a default, so there is nothing to compile for it.
        if (kind == QV_RULE_typedargslist_star || kind == QV_RULE_varargslist_star) {
            comp->have_star = true;
            return;
        }
        if (kind == QV_RULE_typedargslist_dbl_star || kind == QV_RULE_varargslist_dbl_star) {
            return;
        }
        // typedargslist_name: name, annotation, default; varargslist_name: name, default
        name = pn_qstr(pns->nodes[0]);
        pn_default = kind == QV_RULE_typedargslist_name ? pns->nodes[2] : pns->nodes[1];
    }
    if (qv_parse_node_is_null(pn_default)) {
        // "def f(a=1, b)" is refused because a already has a default. "def f(a=1, *, b)" passes,
        // since a keyword-only parameter may go without one at any position.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_error(comp, pn, QV_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    emit_t *emit = comp->emit;
    if (comp->have_star) {
        // A keyword-only default: the positional defaults so far become a
        // tuple below the dict of keyword defaults.
        comp->num_dict_params += 1;
        // Done once, at the first keyword-only default. For "def f(a=1, b=2, *, c=3)" the stack
        // holds 1 and 2; they become the tuple (1, 2), an empty dict goes on top, and 3 is then
        // stored under 'c'. Without positional defaults a null takes the tuple's place, so the
        // dict has the same neighbour in either case.
        if (comp->num_dict_params == 1) {
            if (comp->num_default_params > 0) {
                qv_emit_bc_build(emit, comp->num_default_params, QV_EMIT_BUILD_TUPLE);
            } else {
                qv_emit_bc_load_null(emit);
            }
            qv_emit_bc_build(emit, 0, QV_EMIT_BUILD_MAP);
        }
        // The value goes first and the name second, the order STORE_MAP expects; the dict stays on
        // the stack for the next default.
        compile_node(comp, pn_default);
        qv_emit_bc_load_const_str(emit, name);
        qv_emit_bc_store_map(emit);
    } else {
        comp->num_default_params += 1;
        compile_node(comp, pn_default);
    }
}

// Compiles the default values in the enclosing scope and then makes the function. The names of the
// parameters are not touched here: compile_scope enters them when it runs the scope pass over the
// function itself.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, qv_parse_node_t pn_params, size_t pn_list_kind) {
    // Default values may hold lambdas with defaults of their own.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    apply_to_single_or_list(comp, pn_params, pn_list_kind, compile_funcdef_lambdef_param);
    if (comp->compile_error == QV_OBJ_NULL) {
        // With positional defaults only, no dict was started: "lambda x=1: x" leaves a 1, which
        // becomes the tuple (1,) followed by a null for the missing dict. With no defaults at all
        // nothing is pushed, and the two zero counts say so.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            qv_emit_bc_build(comp->emit, comp->num_default_params, QV_EMIT_BUILD_TUPLE);
            qv_emit_bc_load_null(comp->emit);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// Creates (in the scope pass) and makes the function of a funcdef node; its
// scope is kept in the node's blank child. Returns the function's name.
static qstr compile_funcdef_helper(compiler_t *comp, qv_parse_node_struct_t *pns, uint16_t emit_options) {
    // The pointer to the scope is stored in the parse tree in the scope pass, and later passes
    // read it back, so they meet the same scope and do not append a second one. For the same
    // reason emit_options has an effect only in the scope pass.
    if (comp->pass == QV_PASS_SCOPE) {
        pns->nodes[4] = (qv_parse_node_t)scope_new_and_link(comp, SCOPE_FUNCTION, (qv_parse_node_t)pns, emit_options);
    }
    scope_t *fscope = (scope_t *)pns->nodes[4];
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], QV_RULE_typedargslist);
    return fscope->simple_name;
}

static void compile_trailer_paren_helper(compiler_t *comp, qv_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra);

// Builds the class by an ordinary call. For "class C(A, metaclass=M)" the stack becomes: the
// builder, the body function, 'C', A, 'metaclass', M, and the call is made with 3 positional
// arguments and 1 keyword pair. The resulting class is left on the stack for the caller to
// decorate or store.
static qstr compile_classdef_helper(compiler_t *comp, qv_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == QV_PASS_SCOPE) {
        pns->nodes[3] = (qv_parse_node_t)scope_new_and_link(comp, SCOPE_CLASS, (qv_parse_node_t)pns, emit_options);
    }
    qv_emit_bc_load_build_class(comp->emit);
    scope_t *cscope = (scope_t *)pns->nodes[3];
    close_over_variables_etc(comp, cscope, 0, 0);
    qv_emit_bc_load_const_str(comp->emit, cscope->simple_name);
    // The bases are a call's arguments after the body function and the name;
    // "class C():" leaves an empty classdef_2 node.
    qv_parse_node_t parents = pns->nodes[1];
    if (qv_parse_node_is_struct_kind(parents, QV_RULE_classdef_2)) {
        parents = QV_PARSE_NODE_NULL;
    }
    compile_trailer_paren_helper(comp, parents, false, 2);
    return cscope->simple_name;
}

// ---- assignment -------------------------------------------------------------------------

static void c_assign(compiler_t *comp, qv_parse_node_t pn, assign_kind_t kind);

// The last trailer decides what is stored to; what stands before it is evaluated as usual. For
// "a.b[i] += 1" the load visit leaves a.b, i and the old value, the caller turns the old value
// into the result, and the store visit finds a.b, i, result.
static void c_assign_atom_expr(compiler_t *comp, qv_parse_node_struct_t *pns, assign_kind_t kind) {
    emit_t *emit = comp->emit;
    if (kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    if (qv_parse_node_is_struct(pns->nodes[1])) {
        qv_parse_node_struct_t *pns1 = pn_struct(pns->nodes[1]);
        if (pn_kind(pns1) == QV_RULE_atom_expr_trailers) {
            // All trailers but the last are an ordinary expression.
            size_t n = pn_num_nodes(pns1);
            // In the store visit of an augmented assignment the object is already on the stack.
            // Evaluating it again would repeat its side effects and unbalance the stack.
            if (kind != ASSIGN_AUG_STORE) {
                for (size_t i = 0; i + 1 < n; ++i) {
                    compile_node(comp, pns1->nodes[i]);
                }
            }
            pns1 = pn_struct(pns1->nodes[n - 1]);
        }
        if (pn_kind(pns1) == QV_RULE_trailer_bracket) {
            // The store wants value, container, index from bottom to top. Rotating moves the
            // result from above the index to below the container.
            if (kind == ASSIGN_AUG_STORE) {
                qv_emit_bc_rot_three(emit);
                qv_emit_bc_subscr(emit, QV_EMIT_SUBSCR_STORE);
            } else {
                compile_node(comp, pns1->nodes[0]);
                if (kind == ASSIGN_AUG_LOAD) {
                    qv_emit_bc_dup_top_two(emit);
                    qv_emit_bc_subscr(emit, QV_EMIT_SUBSCR_LOAD);
                } else {
                    qv_emit_bc_subscr(emit, QV_EMIT_SUBSCR_STORE);
                }
            }
            return;
        }
        if (pn_kind(pns1) == QV_RULE_trailer_period) {
            qstr attr = pn_qstr(pns1->nodes[0]);
            // Only the object has to be kept here, so one copy is enough. The store visit then
            // finds object, result and swaps them, because STORE_ATTR takes the object from the
            // top.
            if (kind == ASSIGN_AUG_LOAD) {
                qv_emit_bc_dup_top(emit);
                qv_emit_bc_attr(emit, attr, QV_EMIT_ATTR_LOAD);
            } else {
                if (kind == ASSIGN_AUG_STORE) {
                    qv_emit_bc_rot_two(emit);
                }
                qv_emit_bc_attr(emit, attr, QV_EMIT_ATTR_STORE);
            }
            return;
        }
    }
    // Reached when the last trailer is neither an index nor an attribute, as in "f(x) = 1".
    compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("cannot assign to expression"));
}

// Unpacks the value on the stack into the targets, one of which may be starred.
static void c_assign_tuple(compiler_t *comp, size_t num_tail, qv_parse_node_t *nodes_tail) {
    // The maximum value stands for "no star found". Since it is never a valid index, the loop at
    // the end can compare with it without a separate flag.
    size_t star_index = (size_t)-1;
    for (size_t i = 0; i < num_tail; ++i) {
        if (qv_parse_node_is_struct_kind(nodes_tail[i], QV_RULE_star_expr)) {
            if (star_index != (size_t)-1) {
                compile_error(comp, nodes_tail[i], QV_ERROR_TEXT("multiple starred expressions in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index == (size_t)-1) {
        qv_emit_bc_unpack_sequence(comp->emit, num_tail);
    } else {
        if (star_index > MAX_UNPACK_LEFT) {
            compile_error(comp, nodes_tail[star_index], QV_ERROR_TEXT("too many expressions in star-unpacking assignment"));
            return;
        }
        // The operands are the numbers of targets before and after the star: "a, *b, c = v" gives
        // 1 and 1.
        qv_emit_bc_unpack_ex(comp->emit, star_index, num_tail - star_index - 1);
    }
    // The targets are stored from left to right, so unpacking has to leave the first value on top.
    // A star is removed here because c_assign itself rejects a starred node.
    for (size_t i = 0; i < num_tail; ++i) {
        if (i == star_index) {
            c_assign(comp, pn_struct(nodes_tail[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes_tail[i], ASSIGN_STORE);
        }
    }
}

// Stores into one target and takes the value from the stack, or does one half of an augmented
// assignment as kind says. Sequences come back here for each of their targets; that recursion
// follows the nesting of the source, hence the stack check.
static void c_assign(compiler_t *comp, qv_parse_node_t pn, assign_kind_t kind) {
    qv_cstack_check();
    if (qv_parse_node_is_id(pn)) {
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, pn_qstr(pn));
        } else {
            compile_store_id(comp, pn_qstr(pn));
        }
        return;
    }
    // A leaf that is not a name, such as the number in "1 = x", can hold no value.
    if (!qv_parse_node_is_struct(pn)) {
        goto cannot_assign;
    }
    {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        switch (pn_kind(pns)) {
            case QV_RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case QV_RULE_testlist_star_expr:
            case QV_RULE_exprlist:
                if (kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                c_assign_tuple(comp, pn_num_nodes(pns), pns->nodes);
                return;
            // The two bracket forms end in the common code after the switch if they hold a
            // testlist_comp. Augmented assignment to a sequence, as in "(a, b) += c", is refused
            // before that.
            case QV_RULE_atom_paren:
                // "()" is no target; other parentheses kept a testlist_comp.
                if (kind != ASSIGN_STORE || !qv_parse_node_is_struct_kind(pns->nodes[0], QV_RULE_testlist_comp)) {
                    goto cannot_assign;
                }
                pns = pn_struct(pns->nodes[0]);
                break;
            case QV_RULE_atom_bracket:
                if (kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                // "[] = v" is legal: the value is unpacked into 0 targets, which checks that it is
                // empty.
                if (qv_parse_node_is_null(pns->nodes[0])) {
                    c_assign_tuple(comp, 0, nullptr);
                    return;
                }
                if (!qv_parse_node_is_struct_kind(pns->nodes[0], QV_RULE_testlist_comp)) {
                    // brackets around one target
                    c_assign_tuple(comp, 1, pns->nodes);
                    return;
                }
                pns = pn_struct(pns->nodes[0]);
                break;
            default:
                goto cannot_assign;
        }
        // a parenthesised or bracketed sequence of targets
        if (testlist_comp_has_comp_for(pns)) {
            goto cannot_assign;
        }
        c_assign_tuple(comp, pn_num_nodes(pns), pns->nodes);
        return;
    }
cannot_assign:
    compile_error(comp, pn, QV_ERROR_TEXT("cannot assign to expression"));
}

// ---- conditions -------------------------------------------------------------------------

// Jumps to label when the truth of pn equals jump_if; constant conditions and
// and/or/not chains become jumps without evaluating a truth value.
static void c_if_cond(compiler_t *comp, qv_parse_node_t pn, bool jump_if, label_t label) {
    // Whatever the shape of the condition, the code leaves the stack as it found it, both on the
    // jump and on the way through. Conditional statements and expressions rely on this.
    qv_cstack_check();
    emit_t *emit = comp->emit;
    if (qv_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            qv_emit_bc_jump(emit, label);
        }
        return;
    }
    if (qv_parse_node_is_const_true(pn)) {
        if (jump_if) {
            qv_emit_bc_jump(emit, label);
        }
        return;
    }
    if (qv_parse_node_is_struct(pn)) {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        size_t kind = pn_kind(pns);
        size_t n = pn_num_nodes(pns);
        if (kind == QV_RULE_or_test || kind == QV_RULE_and_test) {
            // "or" jumping on true (and "and" on false) jumps at the first
            // operand that decides; the other case needs a label of its own.
            bool all_same = (kind == QV_RULE_or_test) == jump_if;
            // For "a and b" with a jump on false, either operand being false is enough, so both
            // get the same jump to the same label.
            if (all_same) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // For "if a or b" the caller wants a jump on false. If a is true the test is
                // decided the other way, so a jumps to label2, just behind the test; only the last
                // operand b jumps to the caller's label, when it is false.
                label_t label2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, label2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                qv_emit_bc_label_assign(emit, label2);
            }
            return;
        }
        // Reversing the sense of the jump replaces the NOT instruction, and nested negations
        // cancel out.
        if (kind == QV_RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    qv_emit_bc_pop_jump_if(emit, jump_if, label);
}

// ---- statements ---------------------------------------------------------------------------

static void compile_generic_all_nodes(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // Visits the children in source order, and what they leave on the stack is left there: nothing
    // for statements, one value each for expressions. The loop ends at the first error.
    size_t n = pn_num_nodes(pns);
    for (size_t i = 0; i < n && comp->compile_error == QV_OBJ_NULL; ++i) {
        compile_node(comp, pns->nodes[i]);
    }
}

// The count is taken from the node, so each child must leave exactly one value. A starred element
// does not get that far: compile_star_expr reports it.
static void compile_generic_tuple(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_generic_all_nodes(comp, pns);
    qv_emit_bc_build(comp->emit, pn_num_nodes(pns), QV_EMIT_BUILD_TUPLE);
}

// Returns true if the decorator is an instruction to the compiler and not an object to call, even
// when its second part is wrong and an error has been recorded. The caller then emits neither a
// load nor a call for it.
static bool compile_built_in_decorator(compiler_t *comp, size_t name_len, qv_parse_node_t *name_nodes,
                                       uint16_t *emit_options) {
    if (pn_qstr(name_nodes[0]) != QV_QSTR_quorrel) {
        return false;
    }
    if (name_len == 2 && pn_qstr(name_nodes[1]) == QV_QSTR_bytecode) {
        *emit_options = QV_EMIT_OPT_BYTECODE;
    } else {
        compile_error(comp, name_nodes[0], QV_ERROR_TEXT("invalid quorrel decorator"));
    }
    return true;
}

// Decorators are evaluated in source order before the function exists and applied in reverse
// order. For "@a" above "@b(1)" above "def f" the stack becomes a, b(1), f; the first call yields
// b(1)(f), the second passes that to a, and the result is stored as f.
static void compile_decorated(compiler_t *comp, qv_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    qv_parse_node_t *nodes;
    size_t n = qv_parse_node_extract_list(&pns->nodes[0], QV_RULE_decorators, &nodes);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_built_in = 0;
    for (size_t i = 0; i < n; ++i) {
        // decorator: dotted name, then the call's arguments (or null)
        qv_parse_node_struct_t *pns_decorator = pn_struct(nodes[i]);
        qv_parse_node_t *name_nodes;
        size_t name_len = qv_parse_node_extract_list(&pns_decorator->nodes[0], QV_RULE_dotted_name, &name_nodes);
        if (compile_built_in_decorator(comp, name_len, name_nodes, &emit_options)) {
            ++n_built_in;
            continue;
        }
        // A dotted decorator is a name followed by attribute loads: "@x.y.z" loads x, then .y,
        // then .z.
        compile_node(comp, name_nodes[0]);
        for (size_t j = 1; j < name_len; ++j) {
            qv_emit_bc_attr(emit, pn_qstr(name_nodes[j]), QV_EMIT_ATTR_LOAD);
        }
        if (!qv_parse_node_is_null(pns_decorator->nodes[1])) {
            compile_node(comp, pns_decorator->nodes[1]);
        }
    }
    if (comp->compile_error != QV_OBJ_NULL) {
        return;
    }

    qv_parse_node_struct_t *pns_body = pn_struct(pns->nodes[1]);
    qstr body_name;
    if (pn_kind(pns_body) == QV_RULE_funcdef) {
        body_name = compile_funcdef_helper(comp, pns_body, emit_options);
    } else if (pn_kind(pns_body) == QV_RULE_async_funcdef) {
        // The flags are set while the enclosing scope is in its scope pass. The function's own
        // pass comes later, so the checks for async statements and for "yield from" in its body
        // already see them.
        qv_parse_node_struct_t *pns_def = pn_struct(pns_body->nodes[0]);
        body_name = compile_funcdef_helper(comp, pns_def, emit_options);
        ((scope_t *)pns_def->nodes[4])->scope_flags |= QV_SCOPE_FLAG_GENERATOR | QV_SCOPE_FLAG_ASYNC;
    } else {
        body_name = compile_classdef_helper(comp, pns_body, emit_options);
    }
    // Innermost decorator first: each call takes the object below it.
    for (size_t i = 0; i < n - n_built_in; ++i) {
        // Decorators consumed by the compiler left nothing on the stack, so they are subtracted
        // from the number of calls.
        qv_emit_bc_call_function(emit, 1, 0, 0);
    }
    compile_store_id(comp, body_name);
}

static void compile_funcdef(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qstr fname = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, fname);
}

// Handles bare expressions, annotated, augmented, chained and plain assignments. The last two
// statements are the common end: an annotated assignment with a value, or a right side that is an
// ordinary expression, arrives there with pn_rhs set.
static void compile_expr_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    qv_parse_node_t pn_target = pns->nodes[0];
    qv_parse_node_t pn_rhs = pns->nodes[1];
    if (qv_parse_node_is_null(pn_rhs)) {
        // Limited to the module scope, so a bare expression inside a function defined
        // interactively is evaluated and dropped without being printed.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // Interactive input prints the value of an expression statement.
            compile_load_id(comp, QV_QSTR___repl_print__);
            compile_node(comp, pn_target);
            qv_emit_bc_call_function(emit, 1, 0, 0);
            qv_emit_bc_pop_top(emit);
        } else if (qv_parse_node_is_const(pn_target)) {
            // a lone constant has no effect
        } else {
            compile_node(comp, pn_target);
            qv_emit_bc_pop_top(emit);
        }
        return;
    }
    if (qv_parse_node_is_struct(pn_rhs)) {
        qv_parse_node_struct_t *pns1 = pn_struct(pn_rhs);
        switch (pn_kind(pns1)) {
            case QV_RULE_annassign:
                // The annotation is not evaluated.
                if (qv_parse_node_is_null(pns1->nodes[1])) {
                    // "x: T" alone makes x a local of a function.
                    if (comp->pass == QV_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION &&
                        qv_parse_node_is_id(pn_target)) {
                        // Only the scope pass has anything to do: the annotation produces no code,
                        // and the name just has to be in the table as a local. The kind given here
                        // is meant for a new entry.
                        bool added;
                        scope_find_or_add_id(comp->scope_cur, pn_qstr(pn_target), ID_INFO_KIND_LOCAL, &added);
                    }
                    return;
                }
                pn_rhs = pns1->nodes[1];
                break;
            case QV_RULE_expr_stmt_augassign: {
                // "x += 1" loads x, pushes 1, applies the in-place operation and stores x. The
                // store also makes x a local of a function during the scope pass, so the load
                // before it refers to that local as well.
                c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
                compile_node(comp, pns1->nodes[1]);
                // The token is turned into an operation by its distance from "|=": distance 0
                // gives QV_BINARY_OP_INPLACE_OR. This requires the augmented tokens and the
                // in-place operations to be numbered in the same order.
                size_t tok = qv_parse_node_leaf_arg(pns1->nodes[0]);
                qv_emit_bc_binary_op(emit, (qv_binary_op_t)(QV_BINARY_OP_INPLACE_OR + (tok - QV_TOKEN_DEL_PIPE_EQUAL)));
                c_assign(comp, pn_target, ASSIGN_AUG_STORE);
                return;
            }
            case QV_RULE_expr_stmt_assign_list: {
                // t1 = t2 = ... = v: stored left to right
                size_t rhs = pn_num_nodes(pns1) - 1;
                // The node holds the second target onwards, with the value last. For "a = b = v"
                // the value is pushed and copied, a takes the copy and b the original; for three
                // targets the middle one gets a copy too. The value is thus evaluated once and
                // nothing remains on the stack.
                compile_node(comp, pns1->nodes[rhs]);
                qv_emit_bc_dup_top(emit);
                c_assign(comp, pn_target, ASSIGN_STORE);
                for (size_t i = 0; i < rhs; ++i) {
                    if (i + 1 < rhs) {
                        qv_emit_bc_dup_top(emit);
                    }
                    c_assign(comp, pns1->nodes[i], ASSIGN_STORE);
                }
                return;
            }
            default:
                break;
        }
    }

    // t = v; "a, b = c, d" swaps on the stack instead of building a tuple
    if (qv_parse_node_is_struct_kind(pn_rhs, QV_RULE_testlist_star_expr) &&
        qv_parse_node_is_struct_kind(pn_target, QV_RULE_testlist_star_expr) &&
        pn_num_nodes(pn_struct(pn_rhs)) == 2 && pn_num_nodes(pn_struct(pn_target)) == 2) {
        // Only the form with two targets and two values is handled this way. A starred target
        // takes a variable number of values and therefore goes through the general unpacking
        // below.
        qv_parse_node_struct_t *pns_rhs = pn_struct(pn_rhs);
        qv_parse_node_struct_t *pns_target = pn_struct(pn_target);
        if (!qv_parse_node_is_struct_kind(pns_target->nodes[0], QV_RULE_star_expr) &&
            !qv_parse_node_is_struct_kind(pns_target->nodes[1], QV_RULE_star_expr)) {
            // For "a, b = c, d" the stack holds c, d and after the swap d, c. The store to a takes
            // c, the store to b takes d. Both values are read before either store, so "a, b = b,
            // a" exchanges them.
            compile_node(comp, pns_rhs->nodes[0]);
            compile_node(comp, pns_rhs->nodes[1]);
            qv_emit_bc_rot_two(emit);
            c_assign(comp, pns_target->nodes[0], ASSIGN_STORE);
            c_assign(comp, pns_target->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    // The value is pushed first and the target's own subexpressions are evaluated after it,
    // because the stores find the value below container and index.
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_target, ASSIGN_STORE);
}

static void c_del_stmt(compiler_t *comp, qv_parse_node_t pn);

// Deletes the elements of a parenthesised or bracketed list one after another. A single element in
// brackets comes without a list node and is deleted itself. A comprehension is not a list of
// targets and is refused.
static void c_del_sequence(compiler_t *comp, qv_parse_node_t pn_item) {
    if (qv_parse_node_is_struct_kind(pn_item, QV_RULE_testlist_comp)) {
        qv_parse_node_struct_t *pns = pn_struct(pn_item);
        if (testlist_comp_has_comp_for(pns)) {
            compile_error(comp, pn_item, QV_ERROR_TEXT("cannot delete expression"));
            return;
        }
        for (size_t i = 0; i < pn_num_nodes(pns); ++i) {
            c_del_stmt(comp, pns->nodes[i]);
        }
    } else {
        c_del_stmt(comp, pn_item);
    }
}

// Emits the deletion of one target. As in assignment, only the last trailer is special: "del
// a.b[i]" loads a, then .b, then i, and ends in a subscript deletion. If the last trailer is a
// call, control falls through to the error at the end.
static void c_del_stmt(compiler_t *comp, qv_parse_node_t pn) {
    qv_cstack_check();
    emit_t *emit = comp->emit;
    if (qv_parse_node_is_id(pn)) {
        compile_delete_id(comp, pn_qstr(pn));
        return;
    }
    if (qv_parse_node_is_struct_kind(pn, QV_RULE_atom_expr_normal)) {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        compile_node(comp, pns->nodes[0]);
        if (qv_parse_node_is_struct(pns->nodes[1])) {
            qv_parse_node_struct_t *pns1 = pn_struct(pns->nodes[1]);
            if (pn_kind(pns1) == QV_RULE_atom_expr_trailers) {
                size_t n = pn_num_nodes(pns1);
                for (size_t i = 0; i + 1 < n; ++i) {
                    compile_node(comp, pns1->nodes[i]);
                }
                pns1 = pn_struct(pns1->nodes[n - 1]);
            }
            if (pn_kind(pns1) == QV_RULE_trailer_bracket) {
                compile_node(comp, pns1->nodes[0]);
                qv_emit_bc_subscr(emit, QV_EMIT_SUBSCR_DELETE);
                return;
            }
            if (pn_kind(pns1) == QV_RULE_trailer_period) {
                qv_emit_bc_attr(emit, pn_qstr(pns1->nodes[0]), QV_EMIT_ATTR_DELETE);
                return;
            }
        }
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_atom_paren)) {
        // Empty parentheses and empty brackets contain nothing to delete and also end in the error
        // at the bottom.
        qv_parse_node_t inner = pn_struct(pn)->nodes[0];
        if (qv_parse_node_is_struct_kind(inner, QV_RULE_testlist_comp)) {
            c_del_sequence(comp, inner);
            return;
        }
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_atom_bracket)) {
        qv_parse_node_t inner = pn_struct(pn)->nodes[0];
        if (!qv_parse_node_is_null(inner)) {
            c_del_sequence(comp, inner);
            return;
        }
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_exprlist)) {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        for (size_t i = 0; i < pn_num_nodes(pns); ++i) {
            c_del_stmt(comp, pns->nodes[i]);
        }
        return;
    }
    compile_error(comp, pn, QV_ERROR_TEXT("cannot delete expression"));
}

static void compile_del_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], QV_RULE_exprlist, c_del_stmt);
}

// Both statements are one unwinding jump; only the label differs. For a loop over an iterator the
// break label carries a flag bit, which is handed to the emitter as it is, so the label must not
// be used as a plain number here.
static void compile_break_cont_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    bool is_break = pn_kind(pns) == QV_RULE_break_stmt;
    label_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == LABEL_NONE) {
        compile_error(comp, (qv_parse_node_t)pns,
                      is_break ? QV_ERROR_TEXT("'break' outside loop") : QV_ERROR_TEXT("'continue' not properly in loop"));
        return;
    }
    // Counts the blocks opened since the loop was entered. A break inside a try inside the loop
    // body has a depth of 1, and that block's finally, if it has one, runs before the jump is
    // completed.
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    if (depth > MAX_UNWIND_DEPTH) {
        compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("too many nested blocks to leave"));
        return;
    }
    qv_emit_bc_unwind_jump(comp->emit, label, depth);
}

// A bare return pushes None, so RETURN_VALUE finds a value on the stack in both forms.
static void compile_return_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    if (!SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (qv_parse_node_is_null(pns->nodes[0])) {
        qv_emit_bc_load_const_tok(comp->emit, QV_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    qv_emit_bc_return_value(comp->emit);
}

static void compile_yield_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // The value sent back into the generator is the result of the yield expression. As a statement
    // it has no use and is removed to keep the stack level.
    compile_node(comp, pns->nodes[0]);
    qv_emit_bc_pop_top(comp->emit);
}

// The operand of RAISE_VARARGS is the number of values pushed: 0 for a bare raise, which re-raises
// the active exception, 1 for "raise x", and 2 for "raise x from y", with x below y.
static void compile_raise_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_parse_node_t arg = pns->nodes[0];
    if (qv_parse_node_is_null(arg)) {
        qv_emit_bc_raise_varargs(comp->emit, 0);
    } else if (qv_parse_node_is_struct_kind(arg, QV_RULE_raise_stmt_arg)) {
        // raise x from y
        compile_node(comp, pn_struct(arg)->nodes[0]);
        compile_node(comp, pn_struct(arg)->nodes[1]);
        qv_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, arg);
        qv_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// Imports a (possibly dotted, possibly "as") module name; *q_base receives
// the name the statement binds.
static void do_import_name(compiler_t *comp, qv_parse_node_t pn, qstr *q_base) {
    // The caller has pushed the import level and the list of wanted names; IMPORT_NAME replaces
    // them with a module. "import a.b.c" imports the joined name and binds a, the outermost
    // package. "import a.b.c as m" goes on from that package through .b and .c and binds the
    // innermost module as m.
    emit_t *emit = comp->emit;
    bool is_as = false;
    if (qv_parse_node_is_struct_kind(pn, QV_RULE_dotted_as_name)) {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        *q_base = pn_qstr(pns->nodes[1]);
        pn = pns->nodes[0];
        is_as = true;
    }
    if (qv_parse_node_is_null(pn)) {
        // "from . import x": the empty module name
        *q_base = QV_QSTR_;
        qv_emit_bc_import(emit, QV_QSTR_, QV_EMIT_IMPORT_NAME);
        return;
    }
    if (qv_parse_node_is_id(pn)) {
        if (!is_as) {
            *q_base = pn_qstr(pn);
        }
        qv_emit_bc_import(emit, pn_qstr(pn), QV_EMIT_IMPORT_NAME);
        return;
    }
    // a.b.c: the joined name is imported; "as" then walks to the last part
    qv_parse_node_struct_t *pns = pn_struct(pn);
    size_t n = pn_num_nodes(pns);
    if (!is_as) {
        *q_base = pn_qstr(pns->nodes[0]);
    }
    // One dot between each two parts plus the lengths of the parts: for a.bc.d that is 2 + 1 + 2 +
    // 1 = 6 characters. There is no terminating zero, as the length is passed along.
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(pn_qstr(pns->nodes[i]));
    }
    char *buf = m_new(char, len);
    char *dest = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *dest++ = '.';
        }
        size_t part_len;
        const byte *part = qstr_data(pn_qstr(pns->nodes[i]), &part_len);
        memcpy(dest, part, part_len);
        dest += part_len;
    }
    // The interned name does not depend on the buffer, which is released on the next line.
    qstr q_full = qstr_from_strn(buf, len);
    m_del(char, buf, len);
    qv_emit_bc_import(emit, q_full, QV_EMIT_IMPORT_NAME);
    if (is_as) {
        // Starts at 1 because the import without a list of names has already produced the first
        // part.
        for (size_t i = 1; i < n; ++i) {
            qv_emit_bc_attr(emit, pn_qstr(pns->nodes[i]), QV_EMIT_ATTR_LOAD);
        }
    }
}

// One complete import: level 0, no list of names, the module, the store. "import a, b" runs it
// twice, so a is already bound if importing b fails.
static void compile_dotted_as_name(compiler_t *comp, qv_parse_node_t pn) {
    qv_emit_bc_load_const_small_int(comp->emit, 0); // absolute import
    qv_emit_bc_load_const_tok(comp->emit, QV_TOKEN_KW_NONE); // no fromlist
    qstr q_base = 0;
    do_import_name(comp, pn, &q_base);
    compile_store_id(comp, q_base);
}

static void compile_import_name(compiler_t *comp, qv_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], QV_RULE_dotted_as_names, compile_dotted_as_name);
}

// Handles "from m import ...". The module is imported once, each name is taken from it and stored,
// and the module itself is dropped. Its own name is not bound, so the base name that
// do_import_name returns is ignored.
static void compile_import_from(compiler_t *comp, qv_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    qv_parse_node_t pn_import_source = pns->nodes[0];

    // Leading dots make a relative import: "." counts 1, "..." counts 3.
    size_t import_level = 0;
    qv_parse_node_t pn_rel = QV_PARSE_NODE_NULL;
    if (qv_parse_node_is_token(pn_import_source) ||
        qv_parse_node_is_struct_kind(pn_import_source, QV_RULE_one_or_more_period_or_ellipsis)) {
        pn_rel = pn_import_source;
        pn_import_source = QV_PARSE_NODE_NULL;
    } else if (qv_parse_node_is_struct_kind(pn_import_source, QV_RULE_import_from_2b)) {
        // The form with dots and a name, as in "from ..pkg import x": the first child holds the
        // dots, the second the name. With dots alone the name stays null, and do_import_name then
        // imports the empty name.
        qv_parse_node_struct_t *pns_2b = pn_struct(pn_import_source);
        pn_rel = pns_2b->nodes[0];
        pn_import_source = pns_2b->nodes[1];
    }
    qv_parse_node_t *dots;
    size_t n_dots = qv_parse_node_extract_list(&pn_rel, QV_RULE_one_or_more_period_or_ellipsis, &dots);
    for (size_t i = 0; i < n_dots; ++i) {
        // The dots may arrive as a mixture of single periods and ellipsis tokens: four dots read
        // as an ellipsis and a period count 3 + 1 = 4.
        import_level += qv_parse_node_is_token_kind(dots[i], QV_TOKEN_DEL_PERIOD) ? 1 : 3;
    }

    qstr q_unused = 0;
    if (qv_parse_node_is_token_kind(pns->nodes[1], QV_TOKEN_OP_STAR)) {
        // Which names a star import brings is known only at run time, whereas the locals of a
        // function get their numbers during compilation. Class bodies are excluded by the same
        // test.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("import * only allowed at module level"));
            return;
        }
        qv_emit_bc_load_const_small_int(emit, (qv_int_t)import_level);
        qv_emit_bc_load_const_str(emit, QV_QSTR__star_);
        qv_emit_bc_build(emit, 1, QV_EMIT_BUILD_TUPLE);
        do_import_name(comp, pn_import_source, &q_unused);
        qv_emit_bc_import(emit, QV_QSTRnull, QV_EMIT_IMPORT_STAR);
        return;
    }

    qv_emit_bc_load_const_small_int(emit, (qv_int_t)import_level);
    // the fromlist tuple of the imported names
    qv_parse_node_t *names;
    // The names are listed twice: here as a tuple of strings for the import itself, and in the
    // second loop to fetch and bind them. The tuple holds the original names, not those after
    // "as".
    size_t n = qv_parse_node_extract_list(&pns->nodes[1], QV_RULE_import_as_names, &names);
    for (size_t i = 0; i < n; ++i) {
        qv_emit_bc_load_const_str(emit, pn_qstr(pn_struct(names[i])->nodes[0]));
    }
    qv_emit_bc_build(emit, n, QV_EMIT_BUILD_TUPLE);
    do_import_name(comp, pn_import_source, &q_unused);
    for (size_t i = 0; i < n; ++i) {
        // import_as_name: name, then its "as" name or null
        qv_parse_node_struct_t *pns_name = pn_struct(names[i]);
        qstr name = pn_qstr(pns_name->nodes[0]);
        // IMPORT_FROM pushes the attribute and leaves the module below it. For "from m import a, b
        // as c" the stack is m, m.a, then m, m.b, and the stores go to a and c. The final pop
        // removes m.
        qv_emit_bc_import(emit, name, QV_EMIT_IMPORT_FROM);
        compile_store_id(comp, qv_parse_node_is_null(pns_name->nodes[1]) ? name : pn_qstr(pns_name->nodes[1]));
    }
    qv_emit_bc_pop_top(emit);
}

static void compile_global_nonlocal_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // A declaration produces no code. Its effect is on the kinds in the scope's table, and these
    // are settled before the later passes start.
    if (comp->pass != QV_PASS_SCOPE) {
        return;
    }
    bool is_global = pn_kind(pns) == QV_RULE_global_stmt;
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("nonlocal declaration not allowed at module level"));
        return;
    }
    qv_parse_node_t *nodes;
    size_t n = qv_parse_node_extract_list(&pns->nodes[0], QV_RULE_name_list, &nodes);
    for (size_t i = 0; i < n; ++i) {
        bool added;
        // A new name is entered as UNDECIDED, a name already used keeps its kind. The two declare
        // functions recognise a declaration that comes too late by that difference.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, pn_qstr(nodes[i]), ID_INFO_KIND_UNDECIDED, &added);
        if (is_global) {
            compile_declare_global(comp, (qv_parse_node_t)pns, id);
        } else {
            compile_declare_nonlocal(comp, (qv_parse_node_t)pns, id);
        }
    }
}

static void compile_assert_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // Optimised code carries no assertions.
    if (QV_STATE_VM(qv_optimise_value) != 0) {
        return;
    }
    // The condition jumps over the raise if it is true. The message is compiled behind that jump
    // and so is evaluated only when the assertion fails. The optimisation setting is read in each
    // pass, and as it decides whether a label is requested, it must stay the same during a
    // compilation.
    emit_t *emit = comp->emit;
    label_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // Loaded as a global directly and not through compile_load_id, so no entry is made in the
    // scope's table and a local variable of that name has no influence.
    qv_emit_bc_load_global(emit, QV_QSTR_AssertionError, QV_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!qv_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        qv_emit_bc_call_function(emit, 1, 0, 0);
    }
    qv_emit_bc_raise_varargs(emit, 1);
    qv_emit_bc_label_assign(emit, l_end);
}

static void compile_if_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // if_stmt: condition, body, elif list, else body
    emit_t *emit = comp->emit;
    // The branches are tested in order; a branch that was taken jumps to l_end past the others,
    // and a test that fails goes to its own l_fail just before the next test. The conditions leave
    // nothing on the stack, so the branches begin and end at the same depth.
    label_t l_end = comp_next_label(comp);
    qv_parse_node_t *elifs;
    size_t n_elif = qv_parse_node_extract_list(&pns->nodes[2], QV_RULE_if_stmt_elif_list, &elifs);
    bool has_else = !qv_parse_node_is_null(pns->nodes[3]);

    // With a condition known to be false, neither test nor body is compiled, and the first elif or
    // the else follows directly.
    if (!qv_parse_node_is_const_false(pns->nodes[0])) {
        label_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        // A condition known to be true ends the chain, since what follows cannot be reached.
        // c_if_cond emitted no jump to l_fail in that case, so that label may stay unplaced.
        if (qv_parse_node_is_const_true(pns->nodes[0])) {
            qv_emit_bc_label_assign(emit, l_end);
            return;
        }
        // If nothing follows the body, its end already is l_end and the jump would lead to the
        // next instruction.
        if (n_elif > 0 || has_else) {
            qv_emit_bc_jump(emit, l_end);
        }
        qv_emit_bc_label_assign(emit, l_fail);
    }
    for (size_t i = 0; i < n_elif; ++i) {
        qv_parse_node_struct_t *pns_elif = pn_struct(elifs[i]);
        if (qv_parse_node_is_const_false(pns_elif->nodes[0])) {
            continue;
        }
        label_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns_elif->nodes[0], false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (qv_parse_node_is_const_true(pns_elif->nodes[0])) {
            qv_emit_bc_label_assign(emit, l_end);
            return;
        }
        if (i + 1 < n_elif || has_else) {
            qv_emit_bc_jump(emit, l_end);
        }
        qv_emit_bc_label_assign(emit, l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    qv_emit_bc_label_assign(emit, l_end);
}

static void compile_while_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // while_stmt: condition, body, else body
    emit_t *emit = comp->emit;
    // The test stands below the body, so a round costs one conditional jump. The order in the code
    // is: jump to continue_label, top_label, body, continue_label, test with a jump to top_label,
    // else body, break_label. A break lands behind the else body and skips it.
    label_t break_label, continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    if (!qv_parse_node_is_const_false(pns->nodes[0])) {
        label_t top_label = comp_next_label(comp);
        // A loop on a true constant enters the body directly, and c_if_cond below turns the test
        // into an unconditional jump. On a false constant the whole loop is left out and only the
        // else body remains.
        if (!qv_parse_node_is_const_true(pns->nodes[0])) {
            qv_emit_bc_jump(emit, continue_label);
        }
        qv_emit_bc_label_assign(emit, top_label);
        compile_node(comp, pns->nodes[1]);
        qv_emit_bc_label_assign(emit, continue_label);
        c_if_cond(comp, pns->nodes[0], true, top_label);
    }
    // The else body belongs to the enclosing loop.
    end_loop(comp, saved);
    compile_node(comp, pns->nodes[2]);
    qv_emit_bc_label_assign(emit, break_label);
}

// "for name in range(start, end, step)" counts on the stack instead of
// calling range: the counter (and end, unless it is a constant) live there.
static void compile_for_stmt_optimised_range(compiler_t *comp, qv_parse_node_t pn_var, qv_parse_node_t pn_start,
                                             qv_parse_node_t pn_end, qv_parse_node_t pn_step,
                                             qv_parse_node_t pn_body, qv_parse_node_t pn_else) {
    // With a constant end only the counter is on the stack, otherwise the end lies below it. Both
    // stay there throughout the loop, so each way out must remove them: one or two values as
    // counted in on_stack.
    emit_t *emit = comp->emit;
    label_t break_label, continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    label_t top_label = comp_next_label(comp);
    label_t entry_label = comp_next_label(comp);

    // A small constant can be pushed again for each comparison at no risk of side effects. Any
    // other expression must be evaluated just once, and its value therefore needs a place on the
    // stack.
    bool end_on_stack = !qv_parse_node_is_small_int(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // The first round starts at the test as well, so an empty range such as range(0) does not run
    // the body or assign the variable.
    qv_emit_bc_jump(emit, entry_label);
    qv_emit_bc_label_assign(emit, top_label);
    // The variable receives a copy. Assigning to it in the body leaves the hidden counter alone,
    // just as it would not disturb a real range iterator.
    qv_emit_bc_dup_top(emit);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    qv_emit_bc_label_assign(emit, continue_label);
    compile_node(comp, pn_step);
    qv_emit_bc_binary_op(emit, QV_BINARY_OP_INPLACE_ADD);
    qv_emit_bc_label_assign(emit, entry_label);
    if (end_on_stack) {
        // From end, counter the copy makes end, counter, end, counter, and the swap gives end,
        // counter, counter, end. The comparison is then counter against end, and its operands are
        // used up.
        qv_emit_bc_dup_top_two(emit);
        qv_emit_bc_rot_two(emit);
    } else {
        qv_emit_bc_dup_top(emit);
        compile_node(comp, pn_end);
    }
    // The sign gives the direction: range(0, 5) goes on while the counter is less than 5, range(5,
    // 0, -1) while it is greater than 0. The step must therefore be a known constant, which
    // try_compile_for_range checks.
    bool step_negative = qv_parse_node_leaf_small_int(pn_step) < 0;
    qv_emit_bc_binary_op(emit, step_negative ? QV_BINARY_OP_MORE : QV_BINARY_OP_LESS);
    qv_emit_bc_pop_jump_if(emit, true, top_label);

    end_loop(comp, saved);
    // The counter (and end) go before the else body, which may break or
    // continue an enclosing loop.
    label_t end_label = 0;
    int on_stack = end_on_stack ? 2 : 1;
    // With an else body the two exits need separate code: running out of values pops, runs the
    // else body and jumps to end_label. A break arrives with the counter still on the stack, so
    // the size is adjusted upwards again before its own pops. Without an else both exits share
    // those pops.
    if (!qv_parse_node_is_null(pn_else)) {
        for (int i = 0; i < on_stack; ++i) {
            qv_emit_bc_pop_top(emit);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        qv_emit_bc_jump(emit, end_label);
        qv_emit_bc_adjust_stack_size(emit, on_stack);
    }
    // Breaks from this loop carry no iterator flag, because the loop has no iterator slots; the
    // pops below remove what it does keep on the stack.
    qv_emit_bc_label_assign(emit, break_label);
    for (int i = 0; i < on_stack; ++i) {
        qv_emit_bc_pop_top(emit);
    }
    if (!qv_parse_node_is_null(pn_else)) {
        qv_emit_bc_label_assign(emit, end_label);
    }
}

// A range argument that is an ordinary expression (not *x, **x, k=v, or a
// comprehension).
static bool is_plain_range_arg(qv_parse_node_t pn) {
    // Only struct nodes can be one of the special forms. The kind "argument" also includes "n :=
    // 5", so range(n := 5) is left to the ordinary loop too.
    if (!qv_parse_node_is_struct(pn)) {
        return true;
    }
    size_t kind = pn_kind(pn_struct(pn));
    return kind != QV_RULE_arglist_star && kind != QV_RULE_arglist_dbl_star && kind != QV_RULE_argument;
}

// Recognises a loop over a direct call of range with a single name as its target. All the tests
// come before the first emitted instruction, so after a false result the caller can compile the
// ordinary loop from the start. A further trailer, as in range(5)[1:], makes the node a different
// kind and fails the test.
static bool try_compile_for_range(compiler_t *comp, qv_parse_node_struct_t *pns) {
    if (!qv_parse_node_is_id(pns->nodes[0]) || !qv_parse_node_is_struct_kind(pns->nodes[1], QV_RULE_atom_expr_normal)) {
        return false;
    }
    qv_parse_node_struct_t *pns_it = pn_struct(pns->nodes[1]);
    if (!qv_parse_node_is_id(pns_it->nodes[0]) || pn_qstr(pns_it->nodes[0]) != QV_QSTR_range ||
        !qv_parse_node_is_struct_kind(pns_it->nodes[1], QV_RULE_trailer_paren)) {
        return false;
    }
    qv_parse_node_t pn_args = pn_struct(pns_it->nodes[1])->nodes[0];
    qv_parse_node_t *args;
    size_t n_args = qv_parse_node_extract_list(&pn_args, QV_RULE_arglist, &args);
    // A wrong number of arguments is left to the real call, which reports it when the program
    // runs.
    if (n_args < 1 || n_args > 3) {
        return false;
    }
    for (size_t i = 0; i < n_args; ++i) {
        if (!is_plain_range_arg(args[i])) {
            return false;
        }
    }
    // Defaults for the shorter forms. range(5) runs with start 0, end 5, step 1; range(2, 5)
    // replaces start and end; range(2, 5, 2) the step as well.
    qv_parse_node_t pn_start = qv_parse_node_new_small_int(0);
    qv_parse_node_t pn_end = args[0];
    qv_parse_node_t pn_step = qv_parse_node_new_small_int(1);
    if (n_args >= 2) {
        pn_start = args[0];
        pn_end = args[1];
    }
    if (n_args == 3) {
        pn_step = args[2];
        // The direction of the test must be known: a non-zero small constant.
        if (!qv_parse_node_is_small_int(pn_step) || qv_parse_node_leaf_small_int(pn_step) == 0) {
            return false;
        }
    }
    compile_for_stmt_optimised_range(comp, pns->nodes[0], pn_start, pn_end, pn_step, pns->nodes[2], pns->nodes[3]);
    return true;
}

static void compile_for_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else body
    if (try_compile_for_range(comp, pns)) {
        return;
    }
    // The general loop keeps the iterator on the stack and fetches at the top. Order in the code:
    // iterable, continue_label, FOR_ITER, store, body, jump back, pop_label, else body,
    // break_label. An exhausted iterator goes to pop_label and runs the else body, a break goes
    // past it.
    emit_t *emit = comp->emit;
    label_t break_label, continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    // A break out of this loop pops the iterator's slots too.
    comp->break_label |= QV_EMIT_BREAK_FROM_FOR;
    label_t pop_label = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    qv_emit_bc_get_iter(emit, true);
    qv_emit_bc_label_assign(emit, continue_label);
    qv_emit_bc_for_iter(emit, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    qv_emit_bc_jump(emit, continue_label);
    qv_emit_bc_label_assign(emit, pop_label);
    // Accounts for the iterator's slots being gone after exhaustion. A break has them removed
    // through its flag, so both ways reach break_label with the same stack.
    qv_emit_bc_for_iter_end(emit);

    end_loop(comp, saved);
    compile_node(comp, pns->nodes[3]);
    qv_emit_bc_label_assign(emit, break_label);
}

static void compile_try_except(compiler_t *comp, qv_parse_node_t pn_body, size_t n_except,
                               qv_parse_node_t *pn_excepts, qv_parse_node_t pn_else) {
    // The order in the code is: body, handler with its clauses one below the other, re-raise, else
    // body. l_success leads from the body to the else, l_end from a finished clause past it.
    emit_t *emit = comp->emit;
    label_t l_handler = comp_next_label(comp);
    label_t l_success = comp_next_label(comp);
    label_t l_end = comp_next_label(comp);

    compile_increase_except_level(comp, l_handler, QV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    // Leaves the protected block and jumps to the else body. That body is compiled after the block
    // has been closed, so an exception raised in it is not caught by these clauses.
    qv_emit_bc_pop_except_jump(emit, l_success);

    // The exception is on top of the stack here.
    qv_emit_bc_label_assign(emit, l_handler);
    qv_emit_bc_start_except_handler(emit);

    for (size_t i = 0; i < n_except; ++i) {
        // try_stmt_except: the "E [as name]" part (or null), the body
        qv_parse_node_struct_t *pns_except = pn_struct(pn_excepts[i]);
        qstr exc_name = 0;
        label_t l_next = comp_next_label(comp);
        if (qv_parse_node_is_null(pns_except->nodes[0])) {
            // A clause without a type catches everything, so clauses after it could never run. The
            // level is lowered before returning, because the block opened above is still counted.
            if (i + 1 != n_except) {
                compile_error(comp, pn_excepts[i], QV_ERROR_TEXT("default 'except:' must be last"));
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            qv_parse_node_t pn_exc_type = pns_except->nodes[0];
            if (qv_parse_node_is_struct_kind(pn_exc_type, QV_RULE_try_stmt_as_name)) {
                exc_name = pn_qstr(pn_struct(pn_exc_type)->nodes[1]);
                pn_exc_type = pn_struct(pn_exc_type)->nodes[0];
            }
            // The comparison uses up a copy, so the exception is still there for the clause's name
            // or for the next clause. On no match control goes to l_next with just the exception
            // on the stack.
            qv_emit_bc_dup_top(emit);
            compile_node(comp, pn_exc_type);
            qv_emit_bc_binary_op(emit, QV_BINARY_OP_EXCEPTION_MATCH);
            qv_emit_bc_pop_jump_if(emit, false, l_next);
        }

        // Without a name nothing refers to the exception in the clause, so it is removed first. A
        // string number of 0 serves as "no name".
        if (exc_name == 0) {
            qv_emit_bc_pop_top(emit);
            compile_node(comp, pns_except->nodes[1]);
        } else {
            // The name is cleared and deleted however the body ends:
            //     try: body
            //     finally: name = None; del name
            compile_store_id(comp, exc_name);
            label_t l_cleanup = comp_next_label(comp);
            // The clause body runs in a block of its own, so the cleanup below also happens if the
            // body raises, returns or leaves a loop.
            compile_increase_except_level(comp, l_cleanup, QV_EMIT_SETUP_BLOCK_FINALLY);
            compile_node(comp, pns_except->nodes[1]);
            // The normal end pushes a None so that the cleanup code finds something on the stack
            // whether it is reached from above or entered as a handler.
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
            qv_emit_bc_label_assign(emit, l_cleanup);
            qv_emit_bc_adjust_stack_size(emit, 1); // a return value may be waiting here
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
            compile_store_id(comp, exc_name);
            // Storing None first makes sure the name exists: if the body has already deleted it,
            // the deletion here would otherwise fail.
            compile_delete_id(comp, exc_name);
            qv_emit_bc_adjust_stack_size(emit, -1);
            compile_decrease_except_level(comp);
        }
        // Ends the handling and jumps past both the remaining clauses and the else body.
        qv_emit_bc_pop_except_jump(emit, l_end);
        qv_emit_bc_label_assign(emit, l_next);
        qv_emit_bc_adjust_stack_size(emit, 1); // the exception, when no clause matched
    }

    // No clause matched: re-raise.
    compile_decrease_except_level(comp);
    qv_emit_bc_end_except_handler(emit);

    qv_emit_bc_label_assign(emit, l_success);
    compile_node(comp, pn_else);
    qv_emit_bc_label_assign(emit, l_end);
}

static void compile_try_finally(compiler_t *comp, qv_parse_node_t pn_body, size_t n_except,
                                qv_parse_node_t *pn_excepts, qv_parse_node_t pn_else, qv_parse_node_t pn_finally) {
    // The finally code is compiled once and serves all ways out of the body. What it finds on the
    // stack tells END_FINALLY, emitted by the last call, how to go on afterwards.
    emit_t *emit = comp->emit;
    label_t l_finally = comp_next_label(comp);
    // With except clauses present the whole try/except lies inside this block. An exception raised
    // in a clause or in the else body therefore still passes through the finally.
    compile_increase_except_level(comp, l_finally, QV_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        // room for what an unwinding jump leaves when it enters the finally
        qv_emit_bc_adjust_stack_size(emit, 3);
        compile_node(comp, pn_body);
        qv_emit_bc_adjust_stack_size(emit, -3);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    // The normal way in: a None and then straight into the finally code, without a jump.
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_label_assign(emit, l_finally);
    // Allows for one more value than the None, as some ways of entering leave two. The adjustment
    // below takes it back once the finally body has been compiled, so the size seen by the code
    // after the statement is right.
    qv_emit_bc_adjust_stack_size(emit, 1);
    compile_node(comp, pn_finally);
    qv_emit_bc_adjust_stack_size(emit, -1);
    compile_decrease_except_level(comp);
}

static void compile_try_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // try_stmt: body, then the except clauses / else / finally
    qv_parse_node_t pn_more = pns->nodes[1];
    // Three shapes arrive here: a finally alone, except clauses followed by an else or a finally,
    // and except clauses alone. The first passes 0 clauses to compile_try_finally, which then
    // compiles the body directly and not through compile_try_except.
    qv_parse_node_t *excepts;
    if (qv_parse_node_is_struct_kind(pn_more, QV_RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, QV_PARSE_NODE_NULL, pn_struct(pn_more)->nodes[0]);
    } else if (qv_parse_node_is_struct_kind(pn_more, QV_RULE_try_stmt_except_and_more)) {
        // except clauses, else body, finally clause
        qv_parse_node_struct_t *pns2 = pn_struct(pn_more);
        size_t n_except = qv_parse_node_extract_list(&pns2->nodes[0], QV_RULE_try_stmt_except_list, &excepts);
        if (qv_parse_node_is_null(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n_except, excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n_except, excepts, pns2->nodes[1],
                                pn_struct(pns2->nodes[2])->nodes[0]);
        }
    } else {
        size_t n_except = qv_parse_node_extract_list(&pn_more, QV_RULE_try_stmt_except_list, &excepts);
        compile_try_except(comp, pns->nodes[0], n_except, excepts, QV_PARSE_NODE_NULL);
    }
}

// Turns "with a, b: body" into "with a: with b: body" by recursion over the items, with the body
// at the innermost level. The managers are thus entered from left to right and left from right to
// left, and b is evaluated inside the block of a.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, qv_parse_node_t *nodes, qv_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    emit_t *emit = comp->emit;
    label_t l_end = comp_next_label(comp);
    if (qv_parse_node_is_struct_kind(nodes[0], QV_RULE_with_item)) {
        // "a as b"
        qv_parse_node_struct_t *pns = pn_struct(nodes[0]);
        compile_node(comp, pns->nodes[0]);
        compile_increase_except_level(comp, l_end, QV_EMIT_SETUP_BLOCK_WITH);
        // The result of __enter__ is on top after the setup. It is stored while the block is
        // already open, so a failing store still has the manager's __exit__ called. Without "as"
        // it is popped instead.
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        compile_increase_except_level(comp, l_end, QV_EMIT_SETUP_BLOCK_WITH);
        qv_emit_bc_pop_top(emit);
    }
    compile_with_stmt_helper(comp, n - 1, nodes + 1, body);
    // Places l_end, the handler address given at the setup, and emits the call of __exit__. The
    // instruction that ends the handler follows from the level being lowered.
    qv_emit_bc_with_cleanup(emit, l_end);
    compile_decrease_except_level(comp);
}

static void compile_with_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // with_stmt: the items, the body
    qv_parse_node_t *nodes;
    size_t n = qv_parse_node_extract_list(&pns->nodes[0], QV_RULE_with_stmt_list, &nodes);
    compile_with_stmt_helper(comp, n, nodes, pns->nodes[1]);
}

// Awaits the value on top of the stack (an awaitable's iterator).
static void compile_yield_from(compiler_t *comp) {
    // Runs the iterator until it finishes and leaves its result on the stack. The None is the
    // first value sent in, as a generator that has just been created accepts nothing else.
    qv_emit_bc_get_iter(comp->emit, false);
    qv_emit_bc_load_const_tok(comp->emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_yield(comp->emit, QV_EMIT_YIELD_FROM);
}

// Replaces the object on top of the stack with the awaited result of calling the given method on
// it without arguments.
static void compile_await_object_method(compiler_t *comp, qstr method) {
    qv_emit_bc_load_method(comp->emit, method, false);
    qv_emit_bc_call_method(comp->emit, 0, 0, 0);
    compile_yield_from(comp);
}

static void compile_async_for_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else body
    emit_t *emit = comp->emit;
    // One round is: await __anext__ under an except handler, store the result, leave the handler,
    // run the body, jump back. The handler recognises StopAsyncIteration as the end of the loop
    // and passes any other exception on.
    label_t l_else = comp_next_label(comp);
    label_t l_handler = comp_next_label(comp);
    label_t l_body = comp_next_label(comp);
    label_t l_reraise = comp_next_label(comp);

    // The async iterator stays on the stack for the whole loop.
    compile_node(comp, pns->nodes[1]);
    qv_emit_bc_load_method(emit, QV_QSTR___aiter__, false);
    qv_emit_bc_call_method(emit, 0, 0, 0);

    label_t break_label, continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);

    qv_emit_bc_label_assign(emit, continue_label);
    // The block is opened anew in each round, because the way to the body leaves it. start_loop
    // ran before this, so the recorded depth is the one outside the block.
    compile_increase_except_level(comp, l_handler, QV_EMIT_SETUP_BLOCK_EXCEPT);
    qv_emit_bc_dup_top(emit);
    compile_await_object_method(comp, QV_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    qv_emit_bc_pop_except_jump(emit, l_body);

    // StopAsyncIteration ends the loop; any other exception goes on.
    qv_emit_bc_label_assign(emit, l_handler);
    qv_emit_bc_start_except_handler(emit);
    qv_emit_bc_dup_top(emit);
    qv_emit_bc_load_global(emit, QV_QSTR_StopAsyncIteration, QV_EMIT_IDOP_GLOBAL_GLOBAL);
    qv_emit_bc_binary_op(emit, QV_BINARY_OP_EXCEPTION_MATCH);
    qv_emit_bc_pop_jump_if(emit, false, l_reraise);
    // The loop is over: the exception is dropped, and l_else is reached with just the iterator on
    // the stack.
    qv_emit_bc_pop_top(emit);
    qv_emit_bc_pop_except_jump(emit, l_else);

    qv_emit_bc_label_assign(emit, l_reraise);
    qv_emit_bc_adjust_stack_size(emit, 1);
    compile_decrease_except_level(comp);
    qv_emit_bc_end_except_handler(emit);

    qv_emit_bc_label_assign(emit, l_body);
    // Compiled after the handler has been closed, so a StopAsyncIteration raised in the body
    // itself does not end the loop silently.
    compile_node(comp, pns->nodes[2]);
    qv_emit_bc_jump(emit, continue_label);

    end_loop(comp, saved);
    qv_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pns->nodes[3]);
    qv_emit_bc_label_assign(emit, break_label);
    // Both the normal end and a break come here with the iterator still on the stack.
    qv_emit_bc_pop_top(emit);
}

// The hidden local holding the manager of an async with at this block level:
// a name no source can spell, distinct for each enclosing async with.
static qstr async_with_manager_name(compiler_t *comp) {
    // Eight characters are exactly enough: three for the prefix and five digits for the largest
    // 16-bit level, 65535. The rest of the array is zero, but the length is what counts.
    char name[8] = {'*', 'a', 'w'};
    size_t len = 3;
    // Writes the digits with the lowest first, so level 12 gives the ending 21. The order does not
    // matter as long as different levels give different names. The name depends on the level
    // alone, so each pass computes the same one.
    for (unsigned level = comp->cur_except_level;; level /= 10) {
        name[len++] = (char)('0' + level % 10);
        if (level < 10) {
            break;
        }
    }
    return qstr_from_strn(name, len);
}

static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, qv_parse_node_t *nodes, qv_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    // One item is compiled around the rest, as in the ordinary with. An item opens two blocks, so
    // the next item sees a level higher by two: for "async with a, b" at level 0 the hidden names
    // end in 0 and 2.
    emit_t *emit = comp->emit;
    label_t l_except = comp_next_label(comp);
    label_t l_reraise = comp_next_label(comp);
    label_t l_done = comp_next_label(comp);
    label_t l_finally = comp_next_label(comp);
    label_t l_end = comp_next_label(comp);

    // The manager lives in a hidden local, so that no handler ever reaches
    // below the words a finally handler is given (one or two, unknown to the
    // code). An exception in the body goes to an except handler, which is
    // always given exactly one word, calls __aexit__ with it, and clears the
    // local; the finally then calls __aexit__(None, None, None) only when the
    // local still holds the manager (normal end, return, break, continue).
    qstr manager = async_with_manager_name(comp);
    qv_parse_node_t pn_target = QV_PARSE_NODE_NULL;
    qv_parse_node_t pn_manager = nodes[0];
    if (qv_parse_node_is_struct_kind(nodes[0], QV_RULE_with_item)) {
        pn_manager = pn_struct(nodes[0])->nodes[0];
        pn_target = pn_struct(nodes[0])->nodes[1];
    }
    compile_node(comp, pn_manager);
    compile_store_id(comp, manager);
    compile_load_id(comp, manager);
    // The manager is entered before the blocks are set up, so if __aenter__ fails its __aexit__ is
    // not called.
    compile_await_object_method(comp, QV_QSTR___aenter__);
    if (qv_parse_node_is_null(pn_target)) {
        qv_emit_bc_pop_top(emit);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }

    // (The except handler's room covers what an unwinding jump leaves for the finally.)
    compile_increase_except_level(comp, l_finally, QV_EMIT_SETUP_BLOCK_FINALLY);
    // The inner block catches exceptions from the body, the outer one sees the other ways out. A
    // return or break in the body passes through both, and only the outer one has code for it.
    compile_increase_except_level(comp, l_except, QV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_async_with_stmt_helper(comp, n - 1, nodes + 1, body);
    qv_emit_bc_pop_except_jump(emit, l_done);

    // An exception: __aexit__(type(exc), exc, None); a true result swallows it.
    qv_emit_bc_label_assign(emit, l_except);
    qv_emit_bc_start_except_handler(emit);
    qv_emit_bc_dup_top(emit);
    compile_load_id(comp, manager);
    // Cleared before __aexit__ is called. If that call raises, the finally code below finds None
    // and does not call it a second time.
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    compile_store_id(comp, manager);
    qv_emit_bc_load_method(emit, QV_QSTR___aexit__, false);
    // The stack is exc, exc, method, manager, and the upper three must become method, manager,
    // exc. One rotation moves the manager below the other two, the second does the same with the
    // method. Then the type is derived from a copy of exc and swapped below it.
    qv_emit_bc_rot_three(emit);
    qv_emit_bc_rot_three(emit);
    qv_emit_bc_dup_top(emit);
    qv_emit_bc_attr(emit, QV_QSTR___class__, QV_EMIT_ATTR_LOAD);
    qv_emit_bc_rot_two(emit);
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    // stack: exc, __aexit__, manager, type(exc), exc, None
    qv_emit_bc_call_method(emit, 3, 0, 0);
    compile_yield_from(comp);
    // A false result means that the exception is not swallowed: exc is still on the stack and goes
    // to the re-raise. With a true result it is popped and control continues at the normal end.
    qv_emit_bc_pop_jump_if(emit, false, l_reraise);
    qv_emit_bc_pop_top(emit);
    qv_emit_bc_pop_except_jump(emit, l_done);
    qv_emit_bc_label_assign(emit, l_reraise);
    qv_emit_bc_adjust_stack_size(emit, 1);
    compile_decrease_except_level(comp);
    qv_emit_bc_end_except_handler(emit);

    // The finally, for every way out: the payload stays untouched on top.
    qv_emit_bc_label_assign(emit, l_done);
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_label_assign(emit, l_finally);
    qv_emit_bc_adjust_stack_size(emit, 1); // a two-word payload
    // None in the hidden local means that the except handler has already called __aexit__, so the
    // call is skipped. The test works above the payload and leaves it as it was.
    compile_load_id(comp, manager);
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_binary_op(emit, QV_BINARY_OP_IS);
    qv_emit_bc_pop_jump_if(emit, true, l_end);
    compile_load_id(comp, manager);
    qv_emit_bc_load_method(emit, QV_QSTR___aexit__, false);
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_dup_top(emit);
    qv_emit_bc_dup_top(emit);
    // The three arguments are all None because no exception is involved on this path. The awaited
    // result is popped: there is nothing it could swallow.
    qv_emit_bc_call_method(emit, 3, 0, 0);
    compile_yield_from(comp);
    qv_emit_bc_pop_top(emit);
    qv_emit_bc_label_assign(emit, l_end);
    qv_emit_bc_adjust_stack_size(emit, -1);
    compile_decrease_except_level(comp);
    // The manager is not kept alive past the statement.
    qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    compile_store_id(comp, manager);
}

static void compile_async_with_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_parse_node_t *nodes;
    size_t n = qv_parse_node_extract_list(&pns->nodes[0], QV_RULE_with_stmt_list, &nodes);
    compile_async_with_stmt_helper(comp, n, nodes, pns->nodes[1]);
}

// Dispatches on what follows the word async. For a function the flags are added after its scope
// has been created but before that scope's own pass, as for a decorated one.
static void compile_async_stmt(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_parse_node_struct_t *pns0 = pn_struct(pns->nodes[0]);
    if (pn_kind(pns0) == QV_RULE_funcdef) {
        compile_funcdef(comp, pns0);
        ((scope_t *)pns0->nodes[4])->scope_flags |= QV_SCOPE_FLAG_GENERATOR | QV_SCOPE_FLAG_ASYNC;
        return;
    }
    // Both statements contain suspension points, so they need a scope marked as async. The module
    // never gets that mark, nor does a plain def or a comprehension, so they are refused there.
    if ((comp->scope_cur->scope_flags & QV_SCOPE_FLAG_ASYNC) == 0) {
        compile_error(comp, (qv_parse_node_t)pns, pn_kind(pns0) == QV_RULE_for_stmt
                                                      ? QV_ERROR_TEXT("'async for' outside async function")
                                                      : QV_ERROR_TEXT("'async with' outside async function"));
        return;
    }
    if (pn_kind(pns0) == QV_RULE_for_stmt) {
        compile_async_for_stmt(comp, pns0);
    } else {
        compile_async_with_stmt(comp, pns0);
    }
}

// ---- expressions --------------------------------------------------------------------------

static void compile_declare_global_or_nonlocal(compiler_t *comp, qv_parse_node_t pn, id_info_t *id, bool is_global) {
    if (is_global) {
        compile_declare_global(comp, pn, id);
    } else {
        compile_declare_nonlocal(comp, pn, id);
    }
}

// Evaluates the value, stores a copy and leaves the original as the result of the expression. It
// is also called for an argument written as "f(x := 1)", where the parse node has another shape.
static void compile_namedexpr_helper(compiler_t *comp, qv_parse_node_t pn_name, qv_parse_node_t pn_expr) {
    if (!qv_parse_node_is_id(pn_name)) {
        compile_error(comp, pn_name, QV_ERROR_TEXT("cannot use assignment expressions with expression"));
        return;
    }
    compile_node(comp, pn_expr);
    qv_emit_bc_dup_top(comp->emit);
    qstr target = pn_qstr(pn_name);
    scope_t *scope = comp->scope_cur;
    // In a comprehension the name is bound in the enclosing scope, keeping its
    // global or nonlocal declaration there.
    if (comp->pass == QV_PASS_SCOPE && SCOPE_IS_COMP_LIKE(scope->kind)) {
        // First binds the name in the enclosing scope as a normal store there would, because the
        // lookup that follows must find a binding. In "[y := x for x in a]" inside a function, y
        // becomes a local of that function, and the comprehension then reaches it as a nonlocal.
        id_info_t *id_parent = get_id_for_modification(scope->parent, target);
        bool added;
        if (id_parent->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(scope, target, ID_INFO_KIND_GLOBAL_EXPLICIT, &added);
        } else {
            id_info_t *id = scope_find_or_add_id(scope, target, ID_INFO_KIND_UNDECIDED, &added);
            // Only the module scope has no parent, so this tells whether the comprehension stands
            // directly in the module. The name is then declared global and needs no cell.
            bool is_global = scope->parent->parent == nullptr;
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Read earlier in the comprehension: that read refers to the
                // same binding, so the declaration applies to it as well.
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            compile_declare_global_or_nonlocal(comp, pn_name, id, is_global);
        }
    }
    // After the declarations above the name already has its kind in the comprehension, so this
    // store does not turn it into a local of the comprehension.
    compile_store_id(comp, target);
}

static void compile_namedexpr(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

static void compile_test_if_expr(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // value, then test_if_else: condition, else value
    emit_t *emit = comp->emit;
    // The condition is tested first although it is written second. Each branch pushes one value,
    // but only one of them runs, so the emitter's count has to be corrected between them; both
    // meet at l_end with a single value.
    qv_parse_node_struct_t *pns_if_else = pn_struct(pns->nodes[1]);
    label_t l_fail = comp_next_label(comp);
    label_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_if_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    qv_emit_bc_jump(emit, l_end);
    qv_emit_bc_label_assign(emit, l_fail);
    qv_emit_bc_adjust_stack_size(emit, -1); // the other branch's value
    compile_node(comp, pns_if_else->nodes[1]);
    qv_emit_bc_label_assign(emit, l_end);
}

static void compile_lambdef(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // lambdef: parameters, body, blank (the scope)
    if (comp->pass == QV_PASS_SCOPE) {
        // The scope is kept in the third child of the node, which the grammar leaves blank, in the
        // same way as for a funcdef. A lambda has no decorators, so it takes the emit options of
        // the enclosing scope.
        pns->nodes[2] = (qv_parse_node_t)scope_new_and_link(comp, SCOPE_LAMBDA, (qv_parse_node_t)pns,
                                                            comp->scope_cur->emit_options);
    }
    compile_funcdef_lambdef(comp, (scope_t *)pns->nodes[2], pns->nodes[0], QV_RULE_varargslist);
}

// Here the value itself is wanted and not only its truth. For "a or b" a true a jumps to the end
// and stays on the stack as the result; a false one is popped and b is evaluated in its place. The
// last operand needs no test.
static void compile_or_and_test(compiler_t *comp, qv_parse_node_struct_t *pns) {
    bool cond = pn_kind(pns) == QV_RULE_or_test;
    label_t l_end = comp_next_label(comp);
    size_t n = pn_num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            qv_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
        }
    }
    qv_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_not_test_2(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    qv_emit_bc_unary_op(comp->emit, QV_UNARY_OP_NOT);
}

// An operator made of one token is a leaf; "not in", "is" and "is not" have struct nodes of their
// own.
static qv_binary_op_t comparison_op(qv_parse_node_t pn_op) {
    if (qv_parse_node_is_token(pn_op)) {
        size_t tok = qv_parse_node_leaf_arg(pn_op);
        if (tok == QV_TOKEN_KW_IN) {
            return QV_BINARY_OP_IN;
        }
        // < > == <= >= != are in the order of the relational operations.
        static_assert(QV_TOKEN_OP_NOT_EQUAL - QV_TOKEN_OP_LESS == QV_BINARY_OP_NOT_EQUAL - QV_BINARY_OP_LESS);
        // Uses the distance from "<": that token itself gives distance 0 and so QV_BINARY_OP_LESS.
        // The assertion above compares the distance between the first and the last of the group in
        // both numberings.
        return (qv_binary_op_t)(QV_BINARY_OP_LESS + (tok - QV_TOKEN_OP_LESS));
    }
    const qv_parse_node_struct_t *pns = pn_struct(pn_op);
    if (pn_kind(pns) == QV_RULE_comp_op_not_in) {
        return QV_BINARY_OP_NOT_IN;
    }
    // comp_op_is: null, or the "not" of "is not"
    return qv_parse_node_is_null(pns->nodes[0]) ? QV_BINARY_OP_IS : QV_BINARY_OP_IS_NOT;
}

static void compile_comparison(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // operand, operator, operand, operator, ...
    emit_t *emit = comp->emit;
    // "a < b" has 3 children and "a < b < c" has 5, so more than 3 means a chain. A chain stops at
    // the first false link, and its middle operands are evaluated only once.
    size_t n = pn_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    bool multi = n > 3;
    label_t l_fail = multi ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool last = i + 2 >= n;
        if (!last) {
            // keep the middle operand for the next comparison
            qv_emit_bc_dup_top(emit);
            // For "a < b < c" the stack a, b, b becomes b, a, b. The comparison leaves b and the
            // result; if it is true it is popped and b is the left operand of the next link, if
            // false control jumps to l_fail with b still below the result.
            qv_emit_bc_rot_three(emit);
        }
        qv_emit_bc_binary_op(emit, comparison_op(pns->nodes[i]));
        if (!last) {
            qv_emit_bc_jump_if_or_pop(emit, false, l_fail);
        }
    }
    if (multi) {
        // The last link leaves only its result, whereas a failed link has one value more. The
        // successful way jumps over the code that removes it, and both meet with one value.
        label_t l_end = comp_next_label(comp);
        qv_emit_bc_jump(emit, l_end);
        // a failed link: the false result over the kept operand
        qv_emit_bc_label_assign(emit, l_fail);
        qv_emit_bc_adjust_stack_size(emit, 1);
        qv_emit_bc_rot_two(emit);
        qv_emit_bc_pop_top(emit);
        qv_emit_bc_label_assign(emit, l_end);
    }
}

// Assignment targets do not come this way, as c_assign_tuple takes the star off itself. What
// arrives here is a star in a value, such as "x = *a, b".
static void compile_star_expr(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("starred expression is only allowed as an assignment target"));
}

// One node holds a whole chain of the same operator. Applying the operation after each further
// operand groups from the left: a | b | c becomes (a | b) | c. and_expr needs no branch, as its
// operation is the initial value.
static void compile_binary_op(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_binary_op_t op = QV_BINARY_OP_AND;
    if (pn_kind(pns) == QV_RULE_expr) {
        op = QV_BINARY_OP_OR;
    } else if (pn_kind(pns) == QV_RULE_xor_expr) {
        op = QV_BINARY_OP_XOR;
    }
    size_t n = pn_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        qv_emit_bc_binary_op(comp->emit, op);
    }
}

static void compile_term(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // operand, operator token, operand, ...
    size_t n = pn_num_nodes(pns);
    // Operands and operators alternate, so i steps over the operators by twos. Operators in one
    // node may differ: "a - b + c" has five children and is computed as (a - b) + c.
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // Shifts, sums and products share this function. The operation is found by the token's
        // distance from "<<", with distance 0 giving the left shift, so tokens and operations must
        // be numbered in the same order.
        size_t tok = qv_parse_node_leaf_arg(pns->nodes[i]);
        qv_emit_bc_binary_op(comp->emit, (qv_binary_op_t)(QV_BINARY_OP_LSHIFT + (tok - QV_TOKEN_OP_DBL_LESS)));
    }
}

static void compile_factor_2(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // operator token, operand
    compile_node(comp, pns->nodes[1]);
    size_t tok = qv_parse_node_leaf_arg(pns->nodes[0]);
    // The starting value covers "~"; plus and minus replace it.
    qv_unary_op_t op = QV_UNARY_OP_INVERT;
    if (tok == QV_TOKEN_OP_PLUS) {
        op = QV_UNARY_OP_POSITIVE;
    } else if (tok == QV_TOKEN_OP_MINUS) {
        op = QV_UNARY_OP_NEGATIVE;
    }
    qv_emit_bc_unary_op(comp->emit, op);
}

static void compile_power(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // Base and exponent are pushed in source order and then combined by a single operation.
    compile_generic_all_nodes(comp, pns);
    qv_emit_bc_binary_op(comp->emit, QV_BINARY_OP_POWER);
}

// The brace literal of OrderedDict({...}) is stored into the new dictionary
// in order; only a dict display qualifies (a set or a comprehension would
// leave a second value on the stack).
static bool is_dict_display(qv_parse_node_t pn_brace) {
    // Accepts {}, {k: v} and longer displays that begin with a key and a value. {k: v for ...} has
    // a comp_for as its second child and is refused, and so is {x}, which has none of the accepted
    // node kinds.
    qv_parse_node_t pn = pn_struct(pn_brace)->nodes[0];
    if (qv_parse_node_is_null(pn) || qv_parse_node_is_struct_kind(pn, QV_RULE_dictorsetmaker_item)) {
        return true;
    }
    if (!qv_parse_node_is_struct_kind(pn, QV_RULE_dictorsetmaker)) {
        return false;
    }
    qv_parse_node_struct_t *pns = pn_struct(pn);
    return qv_parse_node_is_struct_kind(pns->nodes[0], QV_RULE_dictorsetmaker_item) &&
           qv_parse_node_is_struct_kind(pns->nodes[1], QV_RULE_dictorsetmaker_list);
}

static void compile_atom_brace_helper(compiler_t *comp, qv_parse_node_struct_t *pns, bool create_map);
static void compile_comprehension(compiler_t *comp, qv_parse_node_struct_t *pns, scope_kind_t kind);

// Loads the atom and applies its trailers from left to right, with each one replacing the value on
// top. Three forms get shorter code: super() without arguments, OrderedDict with a dict display,
// and a method call.
static void compile_atom_expr_normal(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // atom, then its trailers (one trailer, or an atom_expr_trailers node)
    emit_t *emit = comp->emit;
    compile_node(comp, pns->nodes[0]);
    if (qv_parse_node_is_null(pns->nodes[1])) {
        return;
    }
    // Presents one trailer and a list of them alike, as an array with a count. From here on i is
    // the first trailer that has not been dealt with; the special cases move it past what they
    // used.
    size_t num_trail = 1;
    qv_parse_node_t *trail = &pns->nodes[1];
    if (qv_parse_node_is_struct_kind(trail[0], QV_RULE_atom_expr_trailers)) {
        num_trail = pn_num_nodes(pn_struct(trail[0]));
        trail = pn_struct(trail[0])->nodes;
    }
    size_t i = 0;

    // The word super has already been loaded as the function to call. Reading __class__ in the
    // scope pass enters it as an outside name, and this is what makes the enclosing class body
    // keep a cell for it. Written with arguments, super(...) is an ordinary call.
    if (comp->scope_cur->kind == SCOPE_FUNCTION && qv_parse_node_is_id(pns->nodes[0]) &&
        pn_qstr(pns->nodes[0]) == QV_QSTR_super && qv_parse_node_is_struct_kind(trail[0], QV_RULE_trailer_paren) &&
        qv_parse_node_is_null(pn_struct(trail[0])->nodes[0])) {
        // super() in a method: the class cell and the first parameter
        compile_load_id(comp, QV_QSTR___class__);
        const id_info_t *self_id = nullptr;
        // Parameters are entered into the table before any name of the body. The first entry
        // marked as a parameter is taken, whatever it is called.
        for (size_t k = 0; k < comp->scope_cur->id_info_len; ++k) {
            if (comp->scope_cur->id_info[k].flags & ID_FLAG_IS_PARAM) {
                self_id = &comp->scope_cur->id_info[k];
                break;
            }
        }
        if (self_id == nullptr) {
            compile_error(comp, trail[0], QV_ERROR_TEXT("super() needs the method's first parameter"));
            return;
        }
        compile_load_id(comp, self_id->qst);
        // Three trailers at least: the empty parentheses, the attribute and its call.
        // "super().f(x)" uses all three in one method load and call, and further trailers continue
        // at 3. For "super().f" without a call the object is made by calling super with the two
        // values.
        if (num_trail >= 3 && qv_parse_node_is_struct_kind(trail[1], QV_RULE_trailer_period) &&
            qv_parse_node_is_struct_kind(trail[2], QV_RULE_trailer_paren)) {
            // super().f(...) without a super object on the heap
            qv_emit_bc_load_method(emit, pn_qstr(pn_struct(trail[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, pn_struct(trail[2])->nodes[0], true, 0);
            i = 3;
        } else {
            qv_emit_bc_call_function(emit, 2, 0, 0);
            i = 1;
        }
    } else if (qv_parse_node_is_id(pns->nodes[0]) && pn_qstr(pns->nodes[0]) == QV_QSTR_OrderedDict &&
               qv_parse_node_is_struct_kind(trail[0], QV_RULE_trailer_paren) &&
               qv_parse_node_is_struct_kind(pn_struct(trail[0])->nodes[0], QV_RULE_atom_brace) &&
               is_dict_display(pn_struct(trail[0])->nodes[0])) {
        // OrderedDict({...}) keeps the literal's order.
        qv_emit_bc_call_function(emit, 0, 0, 0);
        // The class has just been called without arguments, so its empty dictionary is on top.
        // Passing false stores the entries into that object instead of building a plain dict
        // first.
        compile_atom_brace_helper(comp, pn_struct(pn_struct(trail[0])->nodes[0]), false);
        i = 1;
    }

    // An attribute directly followed by parentheses is taken as a pair: in "a.f(x).g" the pair
    // .f(x) becomes a method call and .g an ordinary attribute load. The extra increment skips the
    // parentheses.
    for (; i < num_trail; ++i) {
        if (i + 1 < num_trail && qv_parse_node_is_struct_kind(trail[i], QV_RULE_trailer_period) &&
            qv_parse_node_is_struct_kind(trail[i + 1], QV_RULE_trailer_paren)) {
            // a.f(...) calls the method without binding it
            qv_emit_bc_load_method(emit, pn_qstr(pn_struct(trail[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, pn_struct(trail[i + 1])->nodes[0], true, 0);
            ++i;
        } else {
            compile_node(comp, trail[i]);
        }
    }
}

static void compile_atom_expr_await(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // Only the kind of scope is tested here: function bodies and lambdas pass, while modules,
    // class bodies and comprehensions are refused.
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("'await' outside function"));
        return;
    }
    // the same shape as atom_expr_normal: atom, trailers
    compile_atom_expr_normal(comp, pns);
    // The method's result is already an iterator, so no GET_ITER is needed. The None is the first
    // value sent in, and the result of the whole wait remains on the stack.
    qv_emit_bc_load_method(comp->emit, QV_QSTR___await__, false);
    qv_emit_bc_call_method(comp->emit, 0, 0, 0);
    qv_emit_bc_load_const_tok(comp->emit, QV_TOKEN_KW_NONE);
    qv_emit_bc_yield(comp->emit, QV_EMIT_YIELD_FROM);
}

// The kind of a call argument: a rule id, or none for a plain expression.
static size_t call_arg_kind(qv_parse_node_t pn_arg) {
    // Sorts an argument so that both loops over a call agree on it. "x" gives QV_RULE_NUMBER_OF,
    // "k=v" QV_RULE_argument, "x := v" QV_RULE_argument_3 and a bare comprehension
    // QV_RULE_comp_for; the starred forms give their own rule.
    if (!qv_parse_node_is_struct(pn_arg)) {
        return QV_RULE_NUMBER_OF;
    }
    size_t kind = pn_kind(pn_struct(pn_arg));
    if (kind == QV_RULE_argument) {
        // argument: test, then a comp_for, ":= v" (both positional) or "= v"
        qv_parse_node_t pn_rest = pn_struct(pn_arg)->nodes[1];
        if (qv_parse_node_is_struct_kind(pn_rest, QV_RULE_argument_3)) {
            return QV_RULE_argument_3;
        }
        if (qv_parse_node_is_struct_kind(pn_rest, QV_RULE_comp_for)) {
            return QV_RULE_comp_for;
        }
    } else if (kind != QV_RULE_arglist_star && kind != QV_RULE_arglist_dbl_star) {
        return QV_RULE_NUMBER_OF;
    }
    return kind;
}

// Compiles a call's arguments and the call. The stack takes the positional
// values first, then the (name, value) keyword pairs, so a *x written after
// a keyword argument is evaluated before the keywords, as in CPython.
static void compile_trailer_paren_helper(compiler_t *comp, qv_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra) {
    // For "f(a, *b, k=1)" the stack becomes f, a, b, 'k', 1 and then the bitmap 2, as b stands at
    // position 1. The call gets 2 positional arguments and 1 keyword pair. The callable, or method
    // and object, must have been pushed by the caller.
    emit_t *emit = comp->emit;
    qv_parse_node_t *args;
    size_t n_args = qv_parse_node_extract_list(&pn_arglist, QV_RULE_arglist, &args);
    // Values that the caller pushed as arguments already, such as the body function and the name
    // of a class, count from the start. They shift the star positions as well: in "class
    // C(*bases)" the star is at position 2, which sets bit 2 and gives a bitmap of 4.
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    int star_flags = 0;
    qv_uint_t star_args = 0;
    bool seen_keyword = false;

    // The first loop compiles the positional values and checks the order of the kinds. Keyword
    // forms are only noted, since their values belong above all the positional ones.
    for (size_t i = 0; i < n_args; ++i) {
        qv_parse_node_t pn_arg = args[i];
        size_t kind = call_arg_kind(pn_arg);
        if (kind == QV_RULE_arglist_star) {
            if (star_flags & QV_EMIT_STAR_FLAG_DOUBLE) {
                compile_error(comp, pn_arg, QV_ERROR_TEXT("iterable argument unpacking follows keyword argument unpacking"));
                return;
            }
            // The bitmap marks positions in the call, after any extra arguments.
            if (n_positional >= STAR_ARG_POSITION_LIMIT) {
                compile_error(comp, pn_arg, QV_ERROR_TEXT("too many arguments before iterable argument unpacking"));
                return;
            }
            star_flags |= QV_EMIT_STAR_FLAG_SINGLE;
            // The iterable occupies one position on the stack and in the count; the bit marks it
            // for expansion at the time of the call.
            star_args |= (qv_uint_t)1 << n_positional;
            compile_node(comp, pn_struct(pn_arg)->nodes[0]);
            ++n_positional;
        } else if (kind == QV_RULE_arglist_dbl_star) {
            star_flags |= QV_EMIT_STAR_FLAG_DOUBLE;
        } else if (kind == QV_RULE_argument) {
            // Stops later plain arguments but not a later "*x", which is still allowed after a
            // keyword: only the branch for plain values tests this variable.
            seen_keyword = true;
        } else {
            if (star_flags & QV_EMIT_STAR_FLAG_DOUBLE) {
                compile_error(comp, pn_arg, QV_ERROR_TEXT("positional argument follows keyword argument unpacking"));
                return;
            }
            if (seen_keyword) {
                compile_error(comp, pn_arg, QV_ERROR_TEXT("positional argument follows keyword argument"));
                return;
            }
            if (kind == QV_RULE_argument_3) {
                // The value of "x := v" is one level deeper, inside the argument_3 node, so name
                // and value are picked out by hand here.
                compile_namedexpr_helper(comp, pn_struct(pn_arg)->nodes[0], pn_struct(pn_struct(pn_arg)->nodes[1])->nodes[0]);
            } else if (kind == QV_RULE_comp_for) {
                compile_comprehension(comp, pn_struct(pn_arg), SCOPE_GEN_EXPR);
            } else {
                compile_node(comp, pn_arg);
            }
            ++n_positional;
        }
    }
    // The second loop adds the keyword pairs in source order, above the finished positional
    // values. Each pair is two stack entries but counts once in n_keyword.
    for (size_t i = 0; i < n_args; ++i) {
        qv_parse_node_t pn_arg = args[i];
        size_t kind = call_arg_kind(pn_arg);
        if (kind == QV_RULE_arglist_dbl_star) {
            // a (null, mapping) keyword pair
            qv_emit_bc_load_null(emit);
            compile_node(comp, pn_struct(pn_arg)->nodes[0]);
            ++n_keyword;
        } else if (kind == QV_RULE_argument) {
            // name = value
            qv_parse_node_struct_t *pns_arg = pn_struct(pn_arg);
            if (!qv_parse_node_is_id(pns_arg->nodes[0])) {
                compile_error(comp, pn_arg, QV_ERROR_TEXT("expression cannot contain assignment, perhaps you meant \"==\"?"));
                return;
            }
            qv_emit_bc_load_const_str(emit, pn_qstr(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            ++n_keyword;
        }
    }
    // Tested after both loops because n_positional includes the caller's extra values. 255 fit
    // into the byte, 256 do not.
    if (n_positional > MAX_CALL_POSITIONAL) {
        compile_error(comp, pn_arglist, QV_ERROR_TEXT("too many positional arguments in call"));
        return;
    }
    // With a "**" but no "*" the bitmap is pushed as well and is 0, so the call finds the same
    // layout whenever star_flags is set.
    if (star_flags != 0) {
        qv_emit_bc_load_const_small_int(emit, (qv_int_t)star_args);
    }
    if (is_method_call) {
        qv_emit_bc_call_method(emit, n_positional, n_keyword, star_flags);
    } else {
        qv_emit_bc_call_function(emit, n_positional, n_keyword, star_flags);
    }
}

static void compile_comprehension(compiler_t *comp, qv_parse_node_struct_t *pns, scope_kind_t kind) {
    // element (or key: value), comp_for; the comp_for's blank child keeps the scope
    qv_parse_node_struct_t *pns_comp_for = pn_struct(pns->nodes[1]);
    // The scope's pointer is stored in the blank child of the comp_for node. As a comprehension is
    // a function of its own, its loop variables do not appear in the enclosing scope.
    if (comp->pass == QV_PASS_SCOPE) {
        pns_comp_for->nodes[3] =
            (qv_parse_node_t)scope_new_and_link(comp, kind, (qv_parse_node_t)pns, comp->scope_cur->emit_options);
    }
    scope_t *this_scope = (scope_t *)pns_comp_for->nodes[3];
    close_over_variables_etc(comp, this_scope, 0, 0);
    // The first iterable is evaluated here and passed in.
    compile_node(comp, pns_comp_for->nodes[1]);
    // A generator expression receives a finished iterator, so a value that cannot be iterated
    // fails here and not at the first use. The other kinds receive the iterable and start the
    // iteration in their own code, which runs at once anyway.
    if (kind == SCOPE_GEN_EXPR) {
        qv_emit_bc_get_iter(comp->emit, false);
    }
    qv_emit_bc_call_function(comp->emit, 1, 0, 0);
}

static void compile_atom_paren(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_parse_node_t pn = pns->nodes[0];
    // Only the empty parentheses and those holding a testlist_comp build anything. Others just
    // group, and their content is compiled in place.
    if (qv_parse_node_is_null(pn)) {
        qv_emit_bc_build(comp->emit, 0, QV_EMIT_BUILD_TUPLE);
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_testlist_comp)) {
        qv_parse_node_struct_t *pns_list = pn_struct(pn);
        if (testlist_comp_has_comp_for(pns_list)) {
            compile_comprehension(comp, pns_list, SCOPE_GEN_EXPR);
        } else {
            compile_generic_tuple(comp, pns_list);
        }
    } else {
        compile_node(comp, pn);
    }
}

static void compile_atom_bracket(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_parse_node_t pn = pns->nodes[0];
    // Three counts: 0 for [], 1 for a single element, which comes without a list node, and
    // otherwise the number of children. A comprehension builds its list in its own scope and
    // returns it.
    if (qv_parse_node_is_null(pn)) {
        qv_emit_bc_build(comp->emit, 0, QV_EMIT_BUILD_LIST);
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_testlist_comp)) {
        qv_parse_node_struct_t *pns_list = pn_struct(pn);
        if (testlist_comp_has_comp_for(pns_list)) {
            compile_comprehension(comp, pns_list, SCOPE_LIST_COMP);
        } else {
            compile_generic_all_nodes(comp, pns_list);
            qv_emit_bc_build(comp->emit, pn_num_nodes(pns_list), QV_EMIT_BUILD_LIST);
        }
    } else {
        compile_node(comp, pn);
        qv_emit_bc_build(comp->emit, 1, QV_EMIT_BUILD_LIST);
    }
}

// {...}: a dict or set display, or a comprehension. Without create_map the
// entries go into a dictionary already on the stack.
static void compile_atom_brace_helper(compiler_t *comp, qv_parse_node_struct_t *pns, bool create_map) {
    // A dict is built first and filled item by item, so it stays below the entries. A set is built
    // last from all its values on the stack. Without create_map the dictionary on the stack takes
    // the place of the new one.
    emit_t *emit = comp->emit;
    qv_parse_node_t pn = pns->nodes[0];
    if (qv_parse_node_is_null(pn)) {
        if (create_map) {
            qv_emit_bc_build(emit, 0, QV_EMIT_BUILD_MAP);
        }
        return;
    }
    if (qv_parse_node_is_struct_kind(pn, QV_RULE_dictorsetmaker_item)) {
        if (create_map) {
            qv_emit_bc_build(emit, 1, QV_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn);
        qv_emit_bc_store_map(emit);
        return;
    }
    if (!qv_parse_node_is_struct_kind(pn, QV_RULE_dictorsetmaker)) {
        // a set of one item
        compile_node(comp, pn);
        qv_emit_bc_build(emit, 1, QV_EMIT_BUILD_SET);
        return;
    }
    // dictorsetmaker: the first item, then a comprehension or the other items
    qv_parse_node_struct_t *pns_maker = pn_struct(pn);
    // The first item settles whether this is a dict or a set, and the others are measured against
    // it.
    bool is_dict = qv_parse_node_is_struct_kind(pns_maker->nodes[0], QV_RULE_dictorsetmaker_item);
    if (qv_parse_node_is_struct_kind(pns_maker->nodes[1], QV_RULE_comp_for)) {
        compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    qv_parse_node_t *nodes;
    size_t n = qv_parse_node_extract_list(&pn_struct(pns_maker->nodes[1])->nodes[0], QV_RULE_dictorsetmaker_list2,
                                          &nodes);
    if (is_dict) {
        if (create_map) {
            // The number of items is known here: the first one and the n others. It is passed
            // along when the dict is created.
            qv_emit_bc_build(emit, 1 + n, QV_EMIT_BUILD_MAP);
        }
        compile_node(comp, pns_maker->nodes[0]);
        qv_emit_bc_store_map(emit);
    } else {
        compile_node(comp, pns_maker->nodes[0]);
    }
    for (size_t i = 0; i < n; ++i) {
        // In {1: 2, 3} the second item lacks a value, in {1, 2: 3} the second has one too many.
        // Both differ from the first item in kind, and the message says which form was expected.
        bool is_key_value = qv_parse_node_is_struct_kind(nodes[i], QV_RULE_dictorsetmaker_item);
        if (is_dict != is_key_value) {
            compile_error(comp, (qv_parse_node_t)pns, is_dict ? QV_ERROR_TEXT("expecting key:value for dict")
                                                              : QV_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, nodes[i]);
        if (is_dict) {
            qv_emit_bc_store_map(emit);
        }
    }
    if (!is_dict) {
        qv_emit_bc_build(emit, 1 + n, QV_EMIT_BUILD_SET);
    }
}

static void compile_atom_brace(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_atom_brace_helper(comp, pns, true);
}

static void compile_trailer_paren(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

static void compile_trailer_bracket(compiler_t *comp, qv_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    qv_emit_bc_subscr(comp->emit, QV_EMIT_SUBSCR_LOAD);
}

static void compile_trailer_period(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_emit_bc_attr(comp->emit, pn_qstr(pns->nodes[0]), QV_EMIT_ATTR_LOAD);
}

// A slice: start (or None), stop (or None), and the step when one is written.
static void compile_subscript(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // Pushes two or three values and builds a slice from them: a[1:2] gives 1, 2 and a count of 2;
    // a[1:2:3] gives 1, 2, 3 and a count of 3; a[:] gives None, None. Without a start the node is
    // already the subscript_3, otherwise it is the second child.
    emit_t *emit = comp->emit;
    if (pn_kind(pns) == QV_RULE_subscript_2) {
        // start, subscript_3
        compile_node(comp, pns->nodes[0]);
        pns = pn_struct(pns->nodes[1]);
    } else {
        qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    }
    // subscript_3: what follows the first colon, or null
    qv_parse_node_t pn = pns->nodes[0];
    if (qv_parse_node_is_null(pn)) {
        // [x:]
        qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        qv_emit_bc_build(emit, 2, QV_EMIT_BUILD_SLICE);
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_subscript_3c)) {
        // [x::step]
        qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        qv_parse_node_t pn_step = pn_struct(pn)->nodes[0];
        // In "[x::]" the second colon is present but no step follows, so it is the same as "[x:]"
        // and gets two values.
        if (qv_parse_node_is_null(pn_step)) {
            qv_emit_bc_build(emit, 2, QV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            qv_emit_bc_build(emit, 3, QV_EMIT_BUILD_SLICE);
        }
    } else if (qv_parse_node_is_struct_kind(pn, QV_RULE_subscript_3d)) {
        // [x:stop:step]; sliceop holds the step or null
        compile_node(comp, pn_struct(pn)->nodes[0]);
        qv_parse_node_t pn_step = pn_struct(pn_struct(pn)->nodes[1])->nodes[0];
        if (qv_parse_node_is_null(pn_step)) {
            qv_emit_bc_build(emit, 2, QV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            qv_emit_bc_build(emit, 3, QV_EMIT_BUILD_SLICE);
        }
    } else {
        // [x:stop]
        compile_node(comp, pn);
        qv_emit_bc_build(emit, 2, QV_EMIT_BUILD_SLICE);
    }
}

static void compile_dictorsetmaker_item(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // STORE_MAP takes the value below the key.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

static void compile_classdef(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qstr cname = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, cname);
}

static void compile_yield_expr(compiler_t *comp, qv_parse_node_struct_t *pns) {
    // A yield turns the scope in which it stands into a generator. Comprehensions and class bodies
    // are refused, as their kinds are neither function nor lambda.
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_FUNCTION && scope->kind != SCOPE_LAMBDA) {
        compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("'yield' outside function"));
        return;
    }
    // The scope is a generator from the scope pass on.
    scope->scope_flags |= QV_SCOPE_FLAG_GENERATOR;
    qv_parse_node_t arg = pns->nodes[0];
    if (qv_parse_node_is_null(arg)) {
        // A bare yield hands out None. In all the forms the expression's own result, the value
        // sent back in, takes the place of what was yielded.
        qv_emit_bc_load_const_tok(comp->emit, QV_TOKEN_KW_NONE);
        qv_emit_bc_yield(comp->emit, QV_EMIT_YIELD_VALUE);
    } else if (qv_parse_node_is_struct_kind(arg, QV_RULE_yield_arg_from)) {
        if (scope->scope_flags & QV_SCOPE_FLAG_ASYNC) {
            compile_error(comp, (qv_parse_node_t)pns, QV_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, pn_struct(arg)->nodes[0]);
        compile_yield_from(comp);
    } else {
        compile_node(comp, arg);
        qv_emit_bc_yield(comp->emit, QV_EMIT_YIELD_VALUE);
    }
}

// The child is an object reference and not a parse node, so it is cast back and must not be passed
// to compile_node.
static void compile_const_object(compiler_t *comp, qv_parse_node_struct_t *pns) {
    qv_emit_bc_load_const_obj(comp->emit, (qv_obj_t)pns->nodes[0]);
}

// The compile function of each rule that has one, by rule id.
static const compile_function_t compile_function[] = {
    compile_generic_all_nodes,     // file_input
    compile_generic_all_nodes,     // file_input_2
    compile_decorated,             // decorated
    compile_funcdef,               // funcdef
    compile_generic_all_nodes,     // simple_stmt_2
    compile_expr_stmt,             // expr_stmt
    compile_generic_tuple,         // testlist_star_expr
    compile_del_stmt,              // del_stmt
    compile_generic_all_nodes,     // pass_stmt
    compile_break_cont_stmt,       // break_stmt
    compile_break_cont_stmt,       // continue_stmt
    compile_return_stmt,           // return_stmt
    compile_yield_stmt,            // yield_stmt
    compile_raise_stmt,            // raise_stmt
    compile_import_name,           // import_name
    compile_import_from,           // import_from
    compile_global_nonlocal_stmt,  // global_stmt
    compile_global_nonlocal_stmt,  // nonlocal_stmt
    compile_assert_stmt,           // assert_stmt
    compile_async_stmt,            // async_stmt
    compile_if_stmt,               // if_stmt
    compile_while_stmt,            // while_stmt
    compile_for_stmt,              // for_stmt
    compile_try_stmt,              // try_stmt
    compile_with_stmt,             // with_stmt
    compile_generic_all_nodes,     // suite_block_stmts
    compile_namedexpr,             // namedexpr_test
    compile_test_if_expr,          // test_if_expr
    compile_lambdef,               // lambdef
    compile_lambdef,               // lambdef_nocond
    compile_or_and_test,           // or_test
    compile_or_and_test,           // and_test
    compile_not_test_2,            // not_test_2
    compile_comparison,            // comparison
    compile_star_expr,             // star_expr
    compile_binary_op,             // expr
    compile_binary_op,             // xor_expr
    compile_binary_op,             // and_expr
    compile_term,                  // shift_expr
    compile_term,                  // arith_expr
    compile_term,                  // term
    compile_factor_2,              // factor_2
    compile_power,                 // power
    compile_atom_expr_await,       // atom_expr_await
    compile_atom_expr_normal,      // atom_expr_normal
    compile_atom_paren,            // atom_paren
    compile_atom_bracket,          // atom_bracket
    compile_atom_brace,            // atom_brace
    compile_trailer_paren,         // trailer_paren
    compile_trailer_bracket,       // trailer_bracket
    compile_trailer_period,        // trailer_period
    compile_generic_tuple,         // subscriptlist
    compile_subscript,             // subscript_2
    compile_subscript,             // subscript_3
    compile_generic_tuple,         // testlist
    compile_dictorsetmaker_item,   // dictorsetmaker_item
    compile_classdef,              // classdef
    compile_yield_expr,            // yield_expr
    compile_const_object,          // const_object
};
// The table is indexed by the rule's number without any translation, so a new rule with a compile
// function needs its entry at the same position. The assertions check the length and a few fixed
// points; the order between those has to be kept by hand.
static_assert(QV_ARRAY_SIZE(compile_function) == QV_RULE_const_object + 1, "one compile function per rule 0-58");
static_assert(QV_RULE_testlist == 54 && QV_RULE_classdef == 56 && QV_RULE_yield_expr == 57,
              "the table follows the rule numbering");

// Compiles any node. Leaves are handled right here; struct nodes go through the rule table. A null
// node produces no code, so optional parts can be passed without a test, but where a value is
// required the caller must push None itself.
static void compile_node(compiler_t *comp, qv_parse_node_t pn) {
    emit_t *emit = comp->emit;
    if (qv_parse_node_is_null(pn)) {
        return;
    }
    if (qv_parse_node_is_small_int(pn)) {
        qv_emit_bc_load_const_small_int(emit, qv_parse_node_leaf_small_int(pn));
        return;
    }
    if (qv_parse_node_is_id(pn)) {
        compile_load_id(comp, pn_qstr(pn));
        return;
    }
    if (qv_parse_node_is_string(pn)) {
        qv_emit_bc_load_const_str(emit, pn_qstr(pn));
        return;
    }
    if (qv_parse_node_is_token(pn)) {
        // Among the tokens only the constants False, None, True and the ellipsis have a value.
        // Operators and other keywords are read by the functions of the rules that contain them
        // and are an error when they stand alone.
        size_t tok = qv_parse_node_leaf_arg(pn);
        if (tok == QV_TOKEN_NEWLINE) {
            // A blank first line or a blank interactive line: nothing to do.
            return;
        }
        if (tok == QV_TOKEN_KW_FALSE || tok == QV_TOKEN_KW_NONE || tok == QV_TOKEN_KW_TRUE ||
            tok == QV_TOKEN_ELLIPSIS) {
            qv_emit_bc_load_const_tok(emit, (int)tok);
            return;
        }
        compile_error(comp, pn, QV_ERROR_TEXT("invalid syntax"));
        return;
    }
    qv_parse_node_struct_t *pns = pn_struct(pn);
    // The parser nests without recursion; the compiler recurses, so a deeply
    // nested program ends in RuntimeError rather than a stack overflow.
    qv_cstack_check();
    // Kept for errors on leaves, which have no line of their own. It is not set back on return, so
    // it names the struct node entered last, which may lie inside an operand already finished.
    comp->cur_line = pns->source_line;
    qv_emit_bc_set_source_line(emit, pns->source_line);
    size_t kind = pn_kind(pns);
    if (kind >= QV_ARRAY_SIZE(compile_function)) {
        // A rule without a compile function never stands on its own.
        compile_error(comp, pn, QV_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function[kind](comp, pns);
}

// ---- scopes --------------------------------------------------------------------------------

// Reads one parameter of the scope's own definition (scope pass).
static void compile_scope_func_lambda_param(compiler_t *comp, qv_parse_node_t pn, size_t pn_name, size_t pn_star,
                                            size_t pn_dbl_star) {
    // Runs in the scope pass of the function itself, before its body. It enters the name, counts
    // the parameter and sets the flags. Functions and lambdas share it, and the caller supplies
    // the three rule numbers by which their nodes differ.
    scope_t *scope = comp->scope_cur;
    // Nothing may follow **kwargs.
    if (scope->scope_flags & QV_SCOPE_FLAG_VARKEYWORDS) {
        compile_error(comp, pn, QV_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr param_name = QV_QSTRnull;
    uint8_t param_flags = ID_FLAG_IS_PARAM;
    if (qv_parse_node_is_id(pn)) {
        param_name = pn_qstr(pn);
    } else {
        qv_parse_node_struct_t *pns = pn_struct(pn);
        size_t kind = pn_kind(pns);
        if (kind == pn_name) {
            param_name = pn_qstr(pns->nodes[0]);
        } else if (kind == pn_star) {
            if (comp->have_star) {
                // a second *
                compile_error(comp, pn, QV_ERROR_TEXT("invalid syntax"));
                return;
            }
            comp->have_star = true;
            qv_parse_node_t pn_arg = pns->nodes[0];
            // A "*" alone gives no name: it sets have_star and the function returns below without
            // an entry. A "*name" is entered with its own flag, by which scope_compute_things
            // finds it again.
            if (!qv_parse_node_is_null(pn_arg)) {
                // *name, or *name: annotation (a tfpdef node)
                if (qv_parse_node_is_struct(pn_arg)) {
                    pn_arg = pn_struct(pn_arg)->nodes[0];
                }
                scope->scope_flags |= QV_SCOPE_FLAG_VARARGS;
                param_name = pn_qstr(pn_arg);
                param_flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
            }
        } else {
            QV_ASSERT(kind == pn_dbl_star);
            scope->scope_flags |= QV_SCOPE_FLAG_VARKEYWORDS;
            param_name = pn_qstr(pns->nodes[0]);
            param_flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
        }
    }
    if (param_name == QV_QSTRnull) {
        return;
    }
    // For "def f(a, *b, c, **d)" this counts one positional parameter, a, and one keyword-only
    // parameter, c. b and d are described by the scope's flags and are in neither count.
    if (param_flags == ID_FLAG_IS_PARAM) {
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
        // The counters are 16 bits wide. Refusing the value 65535 itself stops them before a
        // further increment could wrap round to 0.
        if (scope->num_pos_args >= MAX_LOCALS || scope->num_kwonly_args >= MAX_LOCALS) {
            compile_error(comp, pn, QV_ERROR_TEXT("too many parameters"));
            return;
        }
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_UNDECIDED, &added);
    // The table holds nothing but earlier parameters at this time, so a name that is already
    // present must be a repeated one, as in "def f(a, a)".
    if (!added) {
        compile_error_qstr(comp, pn, QV_ERROR_TEXT("duplicate argument '%q' in function definition"), param_name);
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = param_flags;
}

static void compile_scope_func_param(compiler_t *comp, qv_parse_node_t pn) {
    compile_scope_func_lambda_param(comp, pn, QV_RULE_typedargslist_name, QV_RULE_typedargslist_star,
                                    QV_RULE_typedargslist_dbl_star);
}

static void compile_scope_lambda_param(compiler_t *comp, qv_parse_node_t pn) {
    compile_scope_func_lambda_param(comp, pn, QV_RULE_varargslist_name, QV_RULE_varargslist_star,
                                    QV_RULE_varargslist_dbl_star);
}

// One level of a comprehension's for/if chain: the loop over the iterator in
// the 4 slots on top of the stack, with the collection below all of them.
static void compile_scope_comp_iter(compiler_t *comp, qv_parse_node_struct_t *pns_comp_for,
                                    qv_parse_node_t pn_inner_expr, size_t for_depth) {
    // Emits one loop and calls itself for a further for clause, so the innermost level produces
    // the element. On entry the iterator is in its slots on top; when it is exhausted the slots
    // are gone again, and the collection is back on top after the outermost loop.
    qv_cstack_check();
    emit_t *emit = comp->emit;
    label_t l_top = comp_next_label(comp);
    label_t l_end = comp_next_label(comp);
    qv_emit_bc_label_assign(emit, l_top);
    qv_emit_bc_for_iter(emit, l_end);
    // comp_for: target, iterable, next for/if (or null), blank
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    qv_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // comp_if: condition, next for/if (or null)
    while (qv_parse_node_is_struct_kind(pn_iter, QV_RULE_comp_if)) {
        qv_parse_node_struct_t *pns_if = pn_struct(pn_iter);
        // A condition that fails goes straight back to fetch the next element. Several conditions
        // in a row are tested one after another, which has the effect of "and".
        c_if_cond(comp, pns_if->nodes[0], false, l_top);
        pn_iter = pns_if->nodes[1];
    }
    if (qv_parse_node_is_null(pn_iter)) {
        compile_node(comp, pn_inner_expr);
        if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
            qv_emit_bc_yield(emit, QV_EMIT_YIELD_VALUE);
            // The value sent into the generator is dropped, since a generator expression has no
            // place where it could be used.
            qv_emit_bc_pop_top(emit);
        } else {
            // Tells how deep the collection lies. At depth 0 there are 4 iterator slots between it
            // and the element, which gives 5; with a second for clause there are 8, which gives 4
            // * 1 + 5 = 9.
            qv_emit_bc_store_comp(emit, comp->scope_cur->kind, 4 * for_depth + 5);
        }
    } else {
        qv_parse_node_struct_t *pns_for = pn_struct(pn_iter);
        // Inner iterables are evaluated inside the comprehension and again for each outer element,
        // so they can use the outer loop variables. Only the first one is evaluated by the
        // enclosing scope.
        compile_node(comp, pns_for->nodes[1]);
        qv_emit_bc_get_iter(emit, true);
        compile_scope_comp_iter(comp, pns_for, pn_inner_expr, for_depth + 1);
    }
    qv_emit_bc_jump(emit, l_top);
    qv_emit_bc_label_assign(emit, l_end);
    qv_emit_bc_for_iter_end(emit);
}

// Runs one pass over a scope; false when the emit pass must be repeated.
static bool compile_scope(compiler_t *comp, scope_t *scope, qv_pass_kind_t pass) {
    // Sets up the pass, compiles the body according to the kind of scope and ends with a return.
    // The same tree is walked in each pass, so apart from the pass-dependent parts the calls to
    // the emitter must come out the same every time.
    emit_t *emit = comp->emit;
    qv_emit_common_t *common = &comp->emit_common;
    comp->pass = pass;
    comp->scope_cur = scope;
    // Starting again at 0 gives each label the same number as in the pass before, so the emitter
    // can use positions found earlier for jumps forward.
    comp->next_label = 0;
    comp->cur_line = 1;
    if (qv_parse_node_is_struct(scope->pn)) {
        comp->cur_line = pn_struct(scope->pn)->source_line;
    }
    if (pass == QV_PASS_CODE_SIZE) {
        // the children counted in the stack-size pass
        common->children = common->ct_cur_child == 0 ? nullptr : m_new0(qv_raw_code_t *, common->ct_cur_child);
    }
    // The children are counted anew in each pass. As they appear in the same order, a nested
    // function gets the same index each time.
    common->ct_cur_child = 0;
    common->pass = pass;
    qv_emit_bc_start_pass(emit, pass, scope);
    if (pass == QV_PASS_SCOPE) {
        // The sizes are cleared only here. compile_increase_except_level raises the exception
        // depth to the maximum during the passes.
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    // A lambda or comprehension may consist of leaves only, which carry no
    // line: its code starts at the line of its definition.
    if (scope->kind == SCOPE_LAMBDA || SCOPE_IS_COMP_LIKE(scope->kind)) {
        qv_emit_bc_set_source_line(emit, comp->cur_line);
    }

    if (scope->kind == SCOPE_MODULE) {
        if (qv_parse_node_is_struct_kind(scope->pn, QV_RULE_eval_input)) {
            // eval input returns the value of its expression
            compile_node(comp, pn_struct(scope->pn)->nodes[0]);
        } else {
            compile_node(comp, scope->pn);
            // Pushed for module code that is not an eval expression, so that the common return at
            // the end has a value.
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        }
    } else if (scope->kind == SCOPE_FUNCTION) {
        // funcdef: name, parameters, return annotation, body, blank
        qv_parse_node_struct_t *pns = pn_struct(scope->pn);
        if (pass == QV_PASS_SCOPE) {
            // The parameters are entered before the body is read, so they come first in the table
            // and get the first local slots. The later passes find them there and do not read the
            // list again.
            comp->have_star = false;
            apply_to_single_or_list(comp, pns->nodes[1], QV_RULE_typedargslist, compile_scope_func_param);
        }
        compile_node(comp, pns->nodes[3]);
        // The implicit "return None". It is emitted even if the body ends in a return of its own.
        qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
    } else if (scope->kind == SCOPE_LAMBDA) {
        // lambdef: parameters, body, blank
        qv_parse_node_struct_t *pns = pn_struct(scope->pn);
        if (pass == QV_PASS_SCOPE) {
            comp->have_star = false;
            apply_to_single_or_list(comp, pns->nodes[0], QV_RULE_varargslist, compile_scope_lambda_param);
        }
        compile_node(comp, pns->nodes[1]);
        if (scope->scope_flags & QV_SCOPE_FLAG_GENERATOR) {
            // a generator lambda returns None, not the yield's value
            qv_emit_bc_pop_top(emit);
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        }
    } else if (SCOPE_IS_COMP_LIKE(scope->kind)) {
        // element, comp_for
        qv_parse_node_struct_t *pns = pn_struct(scope->pn);
        qv_parse_node_struct_t *pns_comp_for = pn_struct(pns->nodes[1]);
        // The iterable (or iterator) arrives as the one argument, in a local
        // whose empty name no program can spell.
        qstr qstr_arg = QV_QSTR_;
        if (pass == QV_PASS_SCOPE) {
            bool added;
            // Slot 0 belongs to the hidden argument, as it is the first name entered. Loop
            // variables follow when the targets are assigned in the scope pass.
            id_info_t *id = scope_find_or_add_id(scope, qstr_arg, ID_INFO_KIND_LOCAL, &added);
            id->kind = ID_INFO_KIND_LOCAL;
            scope->num_pos_args = 1;
        }
        // The empty collection is pushed before the iterator, so it lies below all the loops and
        // is left over as the return value. A generator expression has none and returns None at
        // its end.
        if (scope->kind == SCOPE_LIST_COMP) {
            qv_emit_bc_build(emit, 0, QV_EMIT_BUILD_LIST);
        } else if (scope->kind == SCOPE_DICT_COMP) {
            qv_emit_bc_build(emit, 0, QV_EMIT_BUILD_MAP);
        } else if (scope->kind == SCOPE_SET_COMP) {
            qv_emit_bc_build(emit, 0, QV_EMIT_BUILD_SET);
        }
        if (scope->kind == SCOPE_GEN_EXPR) {
            // a heap iterator in the 4 slots: null, the iterator, two unused
            qv_emit_bc_load_null(emit);
            compile_load_id(comp, qstr_arg);
            qv_emit_bc_load_null(emit);
            qv_emit_bc_load_null(emit);
        } else {
            compile_load_id(comp, qstr_arg);
            qv_emit_bc_get_iter(emit, true);
        }
        compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
        if (scope->kind == SCOPE_GEN_EXPR) {
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        }
    } else {
        // classdef: name, bases, body, blank
        qv_parse_node_struct_t *pns = pn_struct(scope->pn);
        if (pass == QV_PASS_SCOPE) {
            bool added;
            // Entered as a local before the body is read, so that a method which refers to
            // __class__ finds a binding in this scope; closing over it changes the kind to a cell.
            scope_find_or_add_id(scope, QV_QSTR___class__, ID_INFO_KIND_LOCAL, &added);
        }
        // The body begins by storing the module's __name__ as __module__ and the class's own name
        // as __qualname__, both as ordinary names of the class body.
        compile_load_id(comp, QV_QSTR___name__);
        compile_store_id(comp, QV_QSTR___module__);
        qv_emit_bc_load_const_str(emit, scope->simple_name);
        compile_store_id(comp, QV_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        // A method that uses super() or __class__ made it a cell: the body
        // returns the cell for the class builder to fill.
        const id_info_t *id = scope_find(scope, QV_QSTR___class__);
        // The entry exists because the scope pass made it above. If it is still LOCAL no method
        // asked for it, and the body returns None in place of a cell.
        if (id->kind == ID_INFO_KIND_LOCAL) {
            qv_emit_bc_load_const_tok(emit, QV_TOKEN_KW_NONE);
        } else {
            qv_emit_bc_load_local(emit, QV_QSTR___class__, id->local_num, QV_EMIT_IDOP_LOCAL_FAST);
        }
    }
    qv_emit_bc_return_value(emit);

    if (comp->compile_error != QV_OBJ_NULL) {
        // An erroneous pass may leave the emitter's counts unbalanced.
        return true;
    }
    // A function that opened a block without closing it would shift the depth for the next scope,
    // because the level is not cleared at the start of a pass.
    QV_ASSERT(comp->cur_except_level == 0);
    return qv_emit_bc_end_pass(emit);
}

// Numbers the locals of a scope after the scope pass: parameters and locals
// in table order (*args after the keyword-only parameters), then cells, and
// the free variables first of all, shifting the rest up.
static void scope_compute_things(compiler_t *comp, scope_t *scope) {
    // Moves *args behind the keyword-only parameters by exchanging it with the last of them. For
    // "def f(a, *b, c, d)" the table a, b, c, d becomes a, d, c, b. This must happen before slots
    // are numbered and before children compare their names with this table.
    if (scope->scope_flags & QV_SCOPE_FLAG_VARARGS) {
        id_info_t *id_param = nullptr;
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (id_param != nullptr) {
                    id_info_t temp = *id_param;
                    *id_param = *id;
                    *id = temp;
                }
                break;
            }
            // Walking backwards, the first plain parameter met is the last one in the table.
            // **kwargs has an extra flag and is not taken for it. If the star parameter comes
            // first there is nothing behind it to exchange with, and the order stays.
            if (id_param == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                id_param = id;
            }
        }
    }

    size_t num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == QV_QSTR___class__) {
            // not a local unless it became a cell
            continue;
        }
        // What is still an implicit global after the search through the enclosing scopes is bound
        // by no function. In a function it is therefore fixed as a global, and its code no longer
        // looks for a local name.
        if (SCOPE_IS_FUNC_LIKE(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // a parameter that became a cell keeps its slot
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num_locals++;
        }
        // Leaves the loop once the count has passed the limit, before a number could lose its
        // upper bits in the 16-bit field. The count stays above the limit, and the test further
        // down reports it.
        if (num_locals > MAX_LOCALS) {
            break;
        }
    }
    // Cells that are not parameters are numbered after all the parameters and plain locals. A
    // parameter that is also a cell was numbered above, as arguments arrive in fixed slots.
    for (size_t i = 0; i < scope->id_info_len && num_locals <= MAX_LOCALS; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num_locals++;
        }
    }

    // Numbers the free variables in the order of the parent's table, the same walk that
    // close_over_variables_etc uses to push the cells. The n-th cell pushed is thus the n-th free
    // variable here.
    size_t num_free = 0;
    if (scope->parent != nullptr) {
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            const id_info_t *id = &parent->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id2 = &scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                    id2->local_num = (uint16_t)num_free++;
                    break;
                }
            }
        }
    }
    if (num_locals + num_free > MAX_LOCALS || scope->num_pos_args + num_free > MAX_LOCALS) {
        compile_error(comp, scope->pn, QV_ERROR_TEXT("too many local variables"));
        return;
    }
    if (num_free > 0) {
        // closed-over cells arrive as the first arguments
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            // The free variables keep their numbers from 0 up and the others move behind them. If
            // a function with one parameter a closes over x and y, x and y get 0 and 1, a moves
            // from 0 to 2, and the count of positional arguments rises from 1 to 3.
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num = (uint16_t)(id->local_num + num_free);
            }
        }
        scope->num_pos_args = (uint16_t)(scope->num_pos_args + num_free);
        num_locals += num_free;
    }
    scope->num_locals = (uint16_t)num_locals;

    // The cell list holds one byte per cell.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        // Tested after the shift, when the numbers are final. Slot 255 can still be written as a
        // byte, slot 256 cannot, and the message names the variable concerned.
        if (id->kind == ID_INFO_KIND_CELL && id->local_num > MAX_CELL_LOCAL) {
            compile_error_qstr(comp, scope->pn, QV_ERROR_TEXT("too many local variables before closed-over '%q'"),
                               id->qst);
            return;
        }
    }
}

// Frees the compilation's scopes and emitter (the raw codes survive).
static void compile_release(compiler_t *comp) {
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // Read before the scope is freed, as the link is part of it.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    // May be null if memory ran out before the first emitter was made. Clearing both fields keeps
    // a second call from freeing anything twice.
    if (comp->emit != nullptr) {
        qv_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
}

static qv_raw_code_t *compile_all(compiler_t *comp, qv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                  qv_module_context_t *context) {
    // Runs the passes in an order in which each stage needs the one before it complete for all
    // scopes: classifying names, numbering slots, producing code. Returns null when an error was
    // recorded; the caller raises it.
    comp->source_file = source_file;
    comp->is_repl = is_repl;
    // Must be set explicitly, because the zero left by clearing the record is a valid label
    // number.
    comp->break_label = LABEL_NONE;
    comp->continue_label = LABEL_NONE;
    qv_emit_common_init(&comp->emit_common, source_file);

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, QV_EMIT_OPT_NONE);
    // The scope pass emits nothing; an emitter without labels serves it.
    comp->emit = qv_emit_bc_new(&comp->emit_common, 0);

    // 1. The scope pass, parents before children (children are appended to
    // the list while their parent is analysed).
    size_t max_num_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QV_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, QV_PASS_SCOPE);
        // One emitter serves all the scopes in the later passes, so its label table has to suit
        // the scope with the most labels.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
        for (size_t i = 0; i < s->id_info_len; ++i) {
            id_info_t *id = &s->id_info[i];
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // The scope has just been read to its end, so a name that is still implicit has no
                // binding in it. Its ancestors stand earlier in the list and have been read
                // completely as well, so their bindings can be relied on.
                scope_check_to_close_over(s, id);
            }
        }
    }

    // 2. Local numbers.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QV_OBJ_NULL; s = s->next) {
        // A separate loop after the whole scope pass, because a nested function may have turned a
        // local of an outer scope into a cell, and cells are numbered differently. Parents come
        // before children here too, and a child reads the final kinds of its parent's names.
        comp->scope_cur = s;
        scope_compute_things(comp, s);
    }

    // 3. The emitter's passes, scope by scope.
    qv_emit_bc_free(comp->emit);
    comp->emit = qv_emit_bc_new(&comp->emit_common, max_num_labels);
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == QV_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, QV_PASS_STACK_SIZE);
        if (comp->compile_error == QV_OBJ_NULL) {
            compile_scope(comp, s, QV_PASS_CODE_SIZE);
        }
        // Repeated until qv_emit_bc_end_pass accepts the result. An error recorded on the way
        // makes compile_scope return true, and the test in front ends the loop as well.
        while (comp->compile_error == QV_OBJ_NULL && !compile_scope(comp, s, QV_PASS_EMIT)) {
        }
    }

    if (comp->compile_error != QV_OBJ_NULL) {
        // scope_cur is still the scope in which the error was found, because the loops stop there;
        // its name and the recorded line make up the traceback entry.
        qv_obj_exception_add_traceback(comp->compile_error, source_file, comp->compile_error_line,
                                       comp->scope_cur->simple_name);
        return nullptr;
    }
    qv_emit_common_populate_module_context(&comp->emit_common, context);
    // Only the module's code is returned; the functions in it are reached as its children.
    return module_scope->raw_code;
}

// Frees the parse tree (and the compilation's scopes) when an exception
// passes.
struct compile_cleanup_t {
    nlr_jump_callback_node_t node; // first: the callback receives the record
    compiler_t *comp;
    qv_parse_tree_t *parse_tree;
};

static void compile_cleanup(void *ctx) {
    // Runs on success as well as on failure and releases everything the compilation used except
    // its result. The pointers refer to the frame of qv_compile_to_raw_code, which is still alive
    // whenever this is called.
    compile_cleanup_t *cleanup = (compile_cleanup_t *)ctx;
    compile_release(cleanup->comp);
    qv_parse_tree_clear(cleanup->parse_tree);
}

qv_raw_code_t *qv_compile_to_raw_code(qv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      qv_module_context_t *context) {
    // Takes over the parse tree: it is released whether compiling succeeds, finds a syntax error
    // or is cut short by another exception, so the caller must not use it afterwards.
    compiler_t comp;
    memset(&comp, 0, sizeof(comp));
    compile_cleanup_t cleanup = {{nullptr, nullptr}, &comp, parse_tree};
    // Registered before compile_all allocates anything, so an exception out of the emitter or the
    // allocator finds the cleanup in place.
    nlr_push_jump_callback(&cleanup.node, compile_cleanup);
    qv_raw_code_t *rc = compile_all(&comp, parse_tree, source_file, is_repl, context);
    // The argument true runs the callback now, on the normal way out. From here on the scopes and
    // the tree are gone, while comp itself and its error object can still be read.
    nlr_pop_jump_callback(true);
    if (rc == nullptr) {
        // Raised only after the callback has been removed and run, so the cleanup does not happen
        // twice.
        nlr_raise(comp.compile_error);
    }
    // What the compiler emits passes the checks loaded code must pass.
    QV_ASSERT(qv_bytecode_verify(rc, 0));
    return rc;
}

qv_obj_t qv_compile(qv_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    // Produces a function object that runs the module body when it is called; nothing of the
    // program is executed here.
    qv_module_context_t *context = m_new_obj(qv_module_context_t);
    qv_obj_module_t *module = qv_obj_malloc(qv_obj_module_t, &qv_type_module);
    // The code is tied to the globals dictionary that is current for this thread now, at compile
    // time, and not to the one that is current when the function is called.
    module->globals = QV_STATE_THREAD(dict_globals);
    context->module = module;
    qv_raw_code_t *rc = qv_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    return qv_make_function_from_proto_fun(rc, context, nullptr);
}
