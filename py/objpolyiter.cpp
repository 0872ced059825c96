// The polymorphic iterator: one type whose next function is stored in each
// object, so every container builds its own small iterator record (usually in
// the caller's iteration buffer) without a type of its own.
#include "py/objiter.h"
#include "py/runtime.h"

static qv_obj_t polymorph_it_iternext(qv_obj_t self_in) {
    qv_obj_polymorph_iter_t *self = QV_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_polymorph_iter, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter,
                         polymorph_it_iternext);

static qv_obj_t polymorph_it_del(qv_obj_t self_in) {
    qv_obj_polymorph_iter_with_finaliser_t *self = QV_OBJ_TO_PTR(self_in);
    return self->finaliser(self_in);
}
static QV_DEFINE_CONST_FUN_OBJ_1(polymorph_it_del_obj, polymorph_it_del);

static const qv_rom_map_elem_t polymorph_it_with_finaliser_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&polymorph_it_del_obj)},
};
static QV_DEFINE_CONST_DICT(polymorph_it_with_finaliser_locals_dict, polymorph_it_with_finaliser_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_polymorph_iter_with_finaliser, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter,
                         polymorph_it_iternext, locals_dict, &polymorph_it_with_finaliser_locals_dict);
