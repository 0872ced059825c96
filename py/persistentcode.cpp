// The .qvy loader (format in py/persistentcode.h).
#include "py/persistentcode.h"

#include <string.h>

#include "py/bc0.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/verifybc.h"

namespace {

// Any count or length above this comes only from a damaged file; the limit
// keeps every sum of sizes inside a word.
constexpr size_t UINT_LIMIT = 0x0FFFFFFF;
// The bytes an unsigned or signed operand may take (a 32-bit value).
constexpr size_t OPERAND_MAX_BYTES = 5;

struct loader_t {
    nlr_jump_callback_node_t node; // first: the callback receives this record
    qv_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

void close_reader(void *ctx) {
    qv_reader_t *reader = ((loader_t *)ctx)->reader;
    reader->close(reader->data);
}

[[noreturn]] void raise_incompatible() {
    qv_raise_ValueError(QV_ERROR_TEXT("incompatible .qvy file"));
}

[[noreturn]] void raise_native() {
    qv_raise_ValueError(QV_ERROR_TEXT("native code in .qvy unsupported"));
}

byte read_byte(loader_t *ld) {
    qv_uint_t b = ld->reader->readbyte(ld->reader->data);
    if (b == QV_READER_EOF) {
        qv_raise_ValueError(QV_ERROR_TEXT("truncated .qvy file"));
    }
    return (byte)b;
}

size_t read_uint(loader_t *ld) {
    size_t value = 0;
    byte b;
    do {
        b = read_byte(ld);
        if (value > (UINT_LIMIT >> 7)) {
            raise_incompatible();
        }
        value = (value << 7) | (b & 0x7F);
    } while (b & 0x80);
    return value;
}

// len bytes into a new block (never scanned). The block grows with what the
// file really holds, so a length the file cannot back ends as a truncated
// file rather than as one huge allocation.
byte *read_block(loader_t *ld, size_t len) {
    size_t alloc = len < 256 ? len + 1 : 256;
    byte *buf = (byte *)m_malloc_without_collect(alloc);
    for (size_t i = 0; i < len; ++i) {
        if (i == alloc) {
            size_t grown = alloc * 2 > len ? len : alloc * 2;
            buf = (byte *)m_realloc(buf, grown);
            alloc = grown;
        }
        buf[i] = read_byte(ld);
    }
    if (alloc > len) {
        buf[len] = 0;
    }
    return buf;
}

// A text or bytes item: len bytes, then the NUL the format puts after them.
byte *read_text(loader_t *ld, size_t len) {
    byte *text = read_block(ld, len);
    if (read_byte(ld) != 0) {
        raise_incompatible();
    }
    return text;
}

qstr load_qstr(loader_t *ld) {
    size_t v = read_uint(ld);
    if (v & 1) {
        // A number of the static pool, whose order is part of the format.
        size_t q = v >> 1;
        if (q == 0 || q >= QV_STATIC_QSTR_COUNT) {
            raise_incompatible();
        }
        return (qstr)q;
    }
    size_t len = v >> 1;
    byte *text = read_text(ld, len);
    if (!utf8_check(text, len)) {
        raise_incompatible();
    }
    qstr q = qstr_from_strn((const char *)text, len);
    m_free(text);
    return q;
}

qv_obj_t load_obj(loader_t *ld);

// Items go through a list, so that a count the file cannot back never
// allocates more than what was read.
qv_obj_t load_tuple(loader_t *ld) {
    size_t n = read_uint(ld);
    qv_obj_t list = qv_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; ++i) {
        qv_obj_list_append(list, load_obj(ld));
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_list_get(list, &len, &items);
    return qv_obj_new_tuple(len, items);
}

qv_obj_t load_obj(loader_t *ld) {
    qv_cstack_check(); // tuples nest
    byte kind = read_byte(ld);
    switch (kind) {
        case QV_PERSISTENT_OBJ_NONE:
            return qv_const_none;
        case QV_PERSISTENT_OBJ_FALSE:
            return qv_const_false;
        case QV_PERSISTENT_OBJ_TRUE:
            return qv_const_true;
        case QV_PERSISTENT_OBJ_ELLIPSIS:
            return qv_const_ellipsis;
        case QV_PERSISTENT_OBJ_TUPLE:
            return load_tuple(ld);
        case QV_PERSISTENT_OBJ_STR:
        case QV_PERSISTENT_OBJ_BYTES: {
            size_t len = read_uint(ld);
            byte *data = read_text(ld, len);
            qv_obj_t obj;
            if (kind == QV_PERSISTENT_OBJ_STR) {
                // Strings are valid UTF-8 everywhere else; indexing relies on it.
                if (!utf8_check(data, len)) {
                    raise_incompatible();
                }
                obj = qv_obj_new_str((const char *)data, len);
            } else {
                obj = qv_obj_new_bytes(data, len);
            }
            m_free(data);
            return obj;
        }
        case QV_PERSISTENT_OBJ_INT:
        case QV_PERSISTENT_OBJ_FLOAT:
        case QV_PERSISTENT_OBJ_COMPLEX: {
            size_t len = read_uint(ld);
            const char *text = (const char *)read_block(ld, len);
            qv_obj_t obj;
            if (kind == QV_PERSISTENT_OBJ_INT) {
                obj = qv_parse_num_integer(text, len, 10, nullptr);
            } else {
                bool complex = kind == QV_PERSISTENT_OBJ_COMPLEX;
                obj = qv_parse_num_decimal(text, len, complex, complex, nullptr);
            }
            m_free((void *)text);
            return obj;
        }
        default:
            raise_incompatible();
    }
}

// ---- checking function data --------------------------------------------------

struct code_limits_t {
    size_t n_qstr;
    size_t n_obj;
    size_t n_children;
};

// An unsigned (or, with the same byte structure, signed) operand at *p,
// inside end: false when it runs past end or beyond a 32-bit value.
bool take_uint(const byte **p, const byte *end, size_t *value) {
    size_t v = 0;
    for (size_t i = 0;; ++i) {
        if (*p == end || i == OPERAND_MAX_BYTES) {
            return false;
        }
        byte b = *(*p)++;
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    *value = v;
    return true;
}

bool take_index(const byte **p, const byte *end, size_t limit) {
    size_t index;
    return take_uint(p, end, &index) && index < limit;
}

// A jump offset at *p: the target's offset from bytecode, which may be
// anything (checked against the instruction starts later).
bool take_jump(const byte **p, const byte *end, const byte *bytecode, bool is_signed, ptrdiff_t *target) {
    const byte *q = *p;
    if (q == end) {
        return false;
    }
    ptrdiff_t offset = q[0];
    if (offset & 0x80) {
        if (q + 1 == end) {
            return false;
        }
        offset = (offset & 0x7F) | (ptrdiff_t)q[1] << 7;
        q += 2;
        offset -= is_signed ? 0x4000 : 0;
    } else {
        q += 1;
        offset -= is_signed ? 0x40 : 0;
    }
    *p = q;
    *target = (q - bytecode) + offset;
    return true;
}

bool is_local_op(byte op) {
    return op >= QV_BC_LOAD_FAST_N && op <= QV_BC_DELETE_DEREF;
}

bool is_fast_multi(byte op) {
    return (op >= QV_BC_LOAD_FAST_MULTI && op < QV_BC_LOAD_FAST_MULTI + QV_BC_FAST_MULTI_NUM) ||
           (op >= QV_BC_STORE_FAST_MULTI && op < QV_BC_STORE_FAST_MULTI + QV_BC_FAST_MULTI_NUM);
}

// Instructions after which execution never reaches the next byte.
bool ends_flow(byte op) {
    static const byte terminators[] = {QV_BC_RETURN_VALUE, QV_BC_JUMP,      QV_BC_RAISE_LAST,
                                       QV_BC_RAISE_OBJ,    QV_BC_RAISE_FROM, QV_BC_UNWIND_JUMP,
                                       QV_BC_POP_EXCEPT_JUMP};
    return memchr(terminators, op, sizeof(terminators)) != nullptr;
}

void mark(byte *starts, size_t offset) {
    starts[offset >> 3] |= (byte)(1 << (offset & 7));
}

bool is_marked(const byte *starts, ptrdiff_t offset, size_t len) {
    return offset >= 0 && (size_t)offset < len && (starts[offset >> 3] & (1 << (offset & 7))) != 0;
}

// One walk over the bytecode. The first (starts_known false) checks every
// opcode and operand and marks where instructions start; the second checks
// that every jump lands on one.
bool walk_bytecode(const byte *bytecode, const byte *end, const qv_bytecode_signature_t *sig,
                   const code_limits_t *limits, byte *starts, bool starts_known) {
    size_t len = (size_t)(end - bytecode);
    byte last = 0;
    for (const byte *ip = bytecode; ip < end;) {
        if (!starts_known) {
            mark(starts, (size_t)(ip - bytecode));
        }
        byte op = *ip++;
        last = op;
        const qv_bc_opcode_info_t *info = qv_bc_opcode_info(op);
        if (info == nullptr) {
            return false;
        }
        if ((op == QV_BC_YIELD_VALUE || op == QV_BC_YIELD_FROM) && !(sig->scope_flags & QV_SCOPE_FLAG_GENERATOR)) {
            return false;
        }
        size_t value;
        ptrdiff_t target = 0;
        bool ok = true;
        bool jumps = false;
        switch (info->form) {
            case QV_BC_FORM_NONE:
                ok = !is_fast_multi(op) || (size_t)(op - info->first) < sig->n_state;
                break;
            case QV_BC_FORM_QSTR:
                ok = take_index(&ip, end, limits->n_qstr);
                break;
            case QV_BC_FORM_CONST:
                ok = take_index(&ip, end, limits->n_obj);
                break;
            case QV_BC_FORM_CHILD:
                ok = take_index(&ip, end, limits->n_children);
                break;
            case QV_BC_FORM_CLOSURE:
                ok = take_index(&ip, end, limits->n_children) && ip++ < end;
                break;
            case QV_BC_FORM_SINT:
                ok = take_uint(&ip, end, &value);
                break;
            case QV_BC_FORM_UINT:
                ok = take_uint(&ip, end, &value) && (!is_local_op(op) || value < sig->n_state);
                break;
            case QV_BC_FORM_JUMP_SIGNED:
            case QV_BC_FORM_JUMP_UNSIGNED:
                ok = take_jump(&ip, end, bytecode, info->form == QV_BC_FORM_JUMP_SIGNED, &target);
                jumps = true;
                break;
            case QV_BC_FORM_UNWIND:
                ok = take_jump(&ip, end, bytecode, true, &target) && ip++ < end;
                jumps = true;
                break;
        }
        if (!ok || (starts_known && jumps && !is_marked(starts, target, len))) {
            return false;
        }
    }
    return ends_flow(last);
}

// Whether fun_data (len bytes) is function data the interpreter can run
// without leaving its tables, its frame or its code; *scope_flags receives
// the flags of its signature.
bool check_function_data(const byte *data, size_t len, const code_limits_t *limits, uint8_t *scope_flags) {
    const byte *end = data + len;
    // The signature and the size header each end at a byte without bit 7.
    const byte *p = data;
    while (p < end && (*p & 0x80)) {
        ++p;
    }
    if (p == end) {
        return false;
    }
    const byte *ip = data;
    qv_bytecode_signature_t sig;
    qv_bytecode_decode_signature(&ip, &sig);
    size_t n_args = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & QV_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                    ((sig.scope_flags & QV_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    // Frames keep both counts in 16 bits.
    if (sig.n_state > 0xFFFF || sig.n_exc_stack > 0xFFFF || sig.n_def_pos_args > sig.n_pos_args ||
        n_args > sig.n_state) {
        return false;
    }
    for (p = ip; p < end && (*p & 0x80); ++p) {
    }
    if (p == end) {
        return false;
    }
    size_t n_info;
    size_t n_cell;
    qv_bytecode_decode_size(&ip, &n_info, &n_cell);
    size_t rest = (size_t)(end - ip);
    if (n_info > rest || n_cell > rest - n_info) {
        return false;
    }
    const byte *info_end = ip + n_info;
    // The simple name and the parameter names.
    for (size_t i = 0; i < 1 + sig.n_pos_args + sig.n_kwonly_args; ++i) {
        if (!take_index(&ip, info_end, limits->n_qstr)) {
            return false;
        }
    }
    for (const byte *cell = info_end; cell < info_end + n_cell; ++cell) {
        if (*cell >= sig.n_state) {
            return false;
        }
    }
    const byte *bytecode = info_end + n_cell;
    size_t bc_len = (size_t)(end - bytecode);
    if (bc_len == 0) {
        return false;
    }
    byte *starts = (byte *)m_malloc_without_collect((bc_len + 7) / 8);
    memset(starts, 0, (bc_len + 7) / 8);
    bool ok = walk_bytecode(bytecode, end, &sig, limits, starts, false) &&
              walk_bytecode(bytecode, end, &sig, limits, starts, true);
    m_free(starts);
    *scope_flags = sig.scope_flags;
    return ok;
}

qv_raw_code_t *load_raw_code(loader_t *ld) {
    qv_cstack_check(); // children nest
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        raise_native();
    }
    size_t len = kind_len >> 3;
    byte *fun_data = read_block(ld, len);
    size_t n_children = 0;
    qv_raw_code_t **children = nullptr;
    if (kind_len & 4) {
        n_children = read_uint(ld);
        if (n_children > 0xFFFF) {
            raise_incompatible();
        }
        // Grown as children arrive, like every other table from the file.
        size_t alloc = 0;
        for (size_t i = 0; i < n_children; ++i) {
            if (i == alloc) {
                size_t grown = alloc == 0 ? 4 : alloc * 2;
                grown = grown > n_children ? n_children : grown;
                children = m_renew(qv_raw_code_t *, children, alloc, grown);
                alloc = grown;
            }
            children[i] = load_raw_code(ld);
        }
    }
    const code_limits_t limits = {ld->n_qstr, ld->n_obj, n_children};
    uint8_t scope_flags = 0;
    if (!check_function_data(fun_data, len, &limits, &scope_flags)) {
        raise_incompatible();
    }
    qv_raw_code_t *rc = qv_emit_glue_new_raw_code();
    qv_emit_glue_assign_bytecode(rc, fun_data, len, children, n_children, scope_flags);
    return rc;
}

void check_header(loader_t *ld) {
    byte header[4];
    for (byte &b : header) {
        b = read_byte(ld);
    }
    if (header[0] == 'Q') {
        qv_raise_ValueError(QV_ERROR_TEXT("compiled module of another interpreter, not a .qvy file"));
    }
    byte arch = header[2] >> 2;
    bool known = header[0] == QV_PERSISTENT_MAGIC && header[1] == QV_PERSISTENT_VERSION &&
                 header[3] <= QV_PERSISTENT_SMALL_INT_BITS;
    if (known && arch == 0) {
        return; // the sub-version is not checked for bytecode-only files
    }
    // An architecture other than bit 6 alone, in a file otherwise ours.
    if (known && (header[2] & 3) == QV_PERSISTENT_SUB_VERSION && (header[2] & 0xBC) != 0) {
        raise_native();
    }
    raise_incompatible();
}

void load(loader_t *ld, qv_compiled_module_t *cm) {
    check_header(ld);
    ld->n_qstr = read_uint(ld);
    ld->n_obj = read_uint(ld);
    // Entry 0 names the source in tracebacks.
    if (ld->n_qstr == 0) {
        raise_incompatible();
    }
    // One block: the 16-bit qstr entries rounded up to whole words, then the
    // constants; it holds object words, so it is scanned. It is made once
    // every entry has been read, so that counts the file cannot back never
    // allocate it.
    size_t qstr_words = (ld->n_qstr * sizeof(uint16_t) + sizeof(qv_obj_t) - 1) / sizeof(qv_obj_t);
    vstr_t qstrs;
    vstr_init(&qstrs, 16);
    for (size_t i = 0; i < ld->n_qstr; ++i) {
        uint16_t q = (uint16_t)load_qstr(ld);
        vstr_add_strn(&qstrs, (const char *)&q, sizeof(q));
    }
    qv_obj_t objs = qv_obj_new_list(0, nullptr);
    for (size_t i = 0; i < ld->n_obj; ++i) {
        qv_obj_list_append(objs, load_obj(ld));
    }
    qv_obj_t *block = m_new(qv_obj_t, qstr_words + ld->n_obj + 1);
    memcpy(block, vstr_str(&qstrs), ld->n_qstr * sizeof(uint16_t));
    vstr_clear(&qstrs);
    size_t n_obj;
    qv_obj_t *items;
    qv_obj_list_get(objs, &n_obj, &items);
    memcpy(block + qstr_words, items, n_obj * sizeof(qv_obj_t));
    cm->context->constants.qstr_table = (uint16_t *)block;
    cm->context->constants.obj_table = block + qstr_words;

    cm->rc = load_raw_code(ld);
    if (ld->reader->readbyte(ld->reader->data) != QV_READER_EOF) {
        raise_incompatible(); // bytes after the module
    }
    // The code is well formed; now that its stack, blocks and cells are
    // sound, before it can run.
    if (!qv_bytecode_verify(cm->rc, 0)) {
        qv_raise_ValueError(QV_ERROR_TEXT("invalid bytecode in .qvy file"));
    }
}

} // namespace

void qv_raw_code_load(qv_reader_t *reader, qv_compiled_module_t *cm) {
    loader_t ld = {};
    ld.reader = reader;
    nlr_push_jump_callback(&ld.node, close_reader);
    load(&ld, cm);
    nlr_pop_jump_callback(true);
}

void qv_raw_code_load_file(qstr filename, qv_compiled_module_t *cm) {
    qv_reader_t reader;
    qv_reader_new_file(&reader, filename);
    qv_raw_code_load(&reader, cm);
}

void qv_raw_code_load_mem(const byte *buf, size_t len, qv_compiled_module_t *cm) {
    qv_reader_t reader;
    qv_reader_new_mem(&reader, buf, len, QV_READER_MEM_NOT_OWNED);
    qv_raw_code_load(&reader, cm);
}

qv_obj_t qv_persistent_load_module_fun(qstr filename, qv_obj_dict_t *globals) {
    qv_module_context_t *context = m_new_obj(qv_module_context_t);
    qv_obj_module_t *module = qv_obj_malloc(qv_obj_module_t, &qv_type_module);
    module->globals = globals;
    context->module = module;
    qv_compiled_module_t cm = {context, nullptr};
    qv_raw_code_load_file(filename, &cm);
    return qv_make_function_from_proto_fun(cm.rc, context, nullptr);
}
