// The compiler: parse tree to raw code and module context.
//
// Every scope (module, class, function, lambda, comprehension) runs through
// four passes: the scope pass classifies names (py/scope.h), then the
// emitter's stack-size, code-size and emit passes (py/emit.h) write the
// bytecode. The first compile error is kept; it is raised as SyntaxError,
// with a traceback entry naming the source, line and scope, once the
// compilation has been cleaned up.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"

// The function object of the module body, or of the single expression for
// eval input (whose value the function returns). The module context's globals
// are the current globals. The parse tree is freed in every case.
qv_obj_t qv_compile(qv_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The same, stopping at the raw code of the outer unit; context receives the
// qstr and constant tables (its module is left to the caller).
qv_raw_code_t *qv_compile_to_raw_code(qv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      qv_module_context_t *context);
