// The collections module: OrderedDict (py/objdict.cpp), deque
// (py/objdeque.cpp) and namedtuple (py/objnamedtuple.cpp).
#pragma once

#include "py/obj.h"

extern const qv_obj_type_t qv_type_deque;
extern const qv_obj_module_t qv_module_collections;
