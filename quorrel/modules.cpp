// The host interpreter's own built-in modules, beside the interpreter's:
// the portable modules that need no board.
#include "py/builtin.h"

const qv_obj_dict_t qv_port_builtin_module_map = {{&qv_type_dict}, {1, 1, 1, 0, 0, nullptr}};
