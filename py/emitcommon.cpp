// The emitter state shared by all scopes of one compilation: the module's
// qstr and constant tables, and name operations by identifier kind.
#include <string.h>

#include "py/emit.h"
#include "py/runtime.h"
#include "py/scope.h"

void qv_emit_common_init(qv_emit_common_t *common, qstr source_file) {
    memset(common, 0, sizeof(*common));
    qv_map_init(&common->qstr_map, 1);
    // The source file is always entry 0: tracebacks read it from there.
    qv_emit_common_use_qstr(common, source_file);
}

size_t qv_emit_common_use_qstr(qv_emit_common_t *common, qstr qst) {
    qv_map_elem_t *elem = qv_map_lookup(&common->qstr_map, QV_OBJ_NEW_QSTR(qst), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == QV_OBJ_NULL) {
        elem->value = QV_OBJ_NEW_SMALL_INT(common->qstr_map.used - 1);
    }
    return (size_t)QV_OBJ_SMALL_INT_VALUE(elem->value);
}

// Strictly equal constants share one entry: the same word, or the same type
// and an equal value, tuples item by item. Float words are equal exactly when
// the values are equal with the same sign, so 0.0 and -0.0 stay apart.
static bool const_strictly_equal(qv_obj_t a, qv_obj_t b) {
    if (a == b) {
        return true;
    }
    if (qv_obj_get_type(a) != qv_obj_get_type(b) || qv_obj_is_float(a)) {
        return false;
    }
    if (qv_obj_is_type(a, &qv_type_tuple)) {
        const qv_obj_tuple_t *ta = QV_OBJ_TO_PTR(a);
        const qv_obj_tuple_t *tb = QV_OBJ_TO_PTR(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; ++i) {
            if (!const_strictly_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    return qv_obj_equal(a, b);
}

size_t qv_emit_common_use_const_obj(qv_emit_common_t *common, qv_obj_t obj) {
    for (size_t i = 0; i < common->const_obj_len; ++i) {
        if (const_strictly_equal(common->const_obj_list[i], obj)) {
            return i;
        }
    }
    if (common->const_obj_len == common->const_obj_alloc) {
        size_t new_alloc = common->const_obj_alloc * 2 + 4;
        common->const_obj_list = m_renew(qv_obj_t, common->const_obj_list, common->const_obj_alloc, new_alloc);
        common->const_obj_alloc = new_alloc;
    }
    common->const_obj_list[common->const_obj_len] = obj;
    return common->const_obj_len++;
}

void qv_emit_common_populate_module_context(qv_emit_common_t *common, qv_module_context_t *context) {
    size_t n_qstr = common->qstr_map.used;
    size_t n_obj = common->const_obj_len;
    // One block: the 16-bit qstr entries rounded up to whole words, then the
    // constants. It holds object words, so it is scanned.
    size_t qstr_words = (n_qstr * sizeof(uint16_t) + sizeof(qv_obj_t) - 1) / sizeof(qv_obj_t);
    qv_obj_t *block = m_new(qv_obj_t, qstr_words + n_obj + 1);
    uint16_t *qstr_table = (uint16_t *)block;
    for (size_t i = 0; i < common->qstr_map.alloc; ++i) {
        if (qv_map_slot_is_filled(&common->qstr_map, i)) {
            const qv_map_elem_t *elem = &common->qstr_map.table[i];
            qstr_table[QV_OBJ_SMALL_INT_VALUE(elem->value)] = (uint16_t)QV_OBJ_QSTR_VALUE(elem->key);
        }
    }
    qv_obj_t *obj_table = block + qstr_words;
    for (size_t i = 0; i < n_obj; ++i) {
        obj_table[i] = common->const_obj_list[i];
    }
    context->constants.qstr_table = qstr_table;
    context->constants.obj_table = obj_table;
}

void qv_emit_common_id_op(emit_t *emit, scope_t *scope, qstr qst, qv_emit_id_op_t op) {
    typedef void (*local_op_t)(emit_t *, qstr, size_t, int);
    typedef void (*global_op_t)(emit_t *, qstr, int);
    static const local_op_t local_ops[] = {qv_emit_bc_load_local, qv_emit_bc_store_local, qv_emit_bc_delete_local};
    static const global_op_t global_ops[] = {qv_emit_bc_load_global, qv_emit_bc_store_global,
                                             qv_emit_bc_delete_global};
    static_assert(QV_EMIT_ID_LOAD == 0 && QV_EMIT_ID_STORE == 1 && QV_EMIT_ID_DELETE == 2);

    const id_info_t *id = scope_find(scope, qst);
    // The scope pass saw every name these passes compile.
    QV_ASSERT(id != nullptr);
    uint8_t kind = id == nullptr ? (uint8_t)ID_INFO_KIND_GLOBAL_IMPLICIT : id->kind;
    switch (kind) {
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            global_ops[op](emit, qst, QV_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            local_ops[op](emit, qst, id->local_num, QV_EMIT_IDOP_LOCAL_FAST);
            break;
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            local_ops[op](emit, qst, id->local_num, QV_EMIT_IDOP_LOCAL_DEREF);
            break;
        default:
            // Module and class bodies look names up by name.
            global_ops[op](emit, qst, QV_EMIT_IDOP_GLOBAL_NAME);
            break;
    }
}
