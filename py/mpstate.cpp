// The interpreter state (see py/mpstate.h). Zero until the run cycle builds a
// run, so an allocation before that finds no heap.
#include "py/mpstate.h"

qv_state_ctx_t qv_state_ctx;
