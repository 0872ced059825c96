// The gc module: control of the collector from Python.
#include "py/gc.h"
#include "py/mpstate.h"
#include "py/objint.h"
#include "py/runtime.h"

// Hands the collector's controls to Python through small wrappers. Disabling and enabling write
// one flag in the shared interpreter state and isenabled reads it back, so the setting outlives
// the call; collect does not consult the flag here. The two memory queries each take a fresh
// gc_info snapshot and report figures from it.
static qv_obj_t gc_collect_fn() {
    gc_collect();
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

static qv_obj_t gc_disable() {
    QV_STATE_MEM(gc_auto_collect_enabled) = 0;
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static qv_obj_t gc_enable() {
    QV_STATE_MEM(gc_auto_collect_enabled) = 1;
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static qv_obj_t gc_isenabled() {
    return qv_obj_new_bool(QV_STATE_MEM(gc_auto_collect_enabled) != 0);
}
static QV_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free bytes, counting what the outer heap could still add as new areas.
static qv_obj_t gc_mem_free() {
    gc_info_t info;
    gc_info(&info);
    // With 1000 bytes free and room for a new area of 4000, the answer is 5000. The unsigned
    // constructor keeps a large sum from being read as negative.
    return qv_obj_new_int_from_uint(info.free + info.max_new_split);
}
static QV_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static qv_obj_t gc_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    // Counts used bytes alone, so mem_alloc plus mem_free can exceed what the present heap areas
    // hold.
    return qv_obj_new_int_from_uint(info.used);
}
static QV_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static const qv_rom_map_elem_t gc_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_gc)},
    {QV_ROM_QSTR(QV_QSTR_collect), QV_ROM_PTR(&gc_collect_obj)},
    {QV_ROM_QSTR(QV_QSTR_disable), QV_ROM_PTR(&gc_disable_obj)},
    {QV_ROM_QSTR(QV_QSTR_enable), QV_ROM_PTR(&gc_enable_obj)},
    {QV_ROM_QSTR(QV_QSTR_isenabled), QV_ROM_PTR(&gc_isenabled_obj)},
    {QV_ROM_QSTR(QV_QSTR_mem_free), QV_ROM_PTR(&gc_mem_free_obj)},
    {QV_ROM_QSTR(QV_QSTR_mem_alloc), QV_ROM_PTR(&gc_mem_alloc_obj)},
};
static QV_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

QV_DEFINE_CONST_MODULE(qv_module_gc, gc_module_globals);
