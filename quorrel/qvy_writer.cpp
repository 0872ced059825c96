// The host's .qvy writer (see qvy_writer.h).
#include "quorrel/qvy_writer.h"

#include <stdio.h>
#include <string.h>

#include "py/bc0.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

namespace {

// Serialises a compiled module into a growing buffer and then saves that buffer to a file.
// qvy_write_module first walks the bytecode of the outer unit and all its children to learn how
// many table entries they use, then appends the header, both table sizes, the names, the constants
// and finally the code, nested units included. Lengths and counts go through put_uint, and
// variable-sized data follows its length. qvy_set_output must run before qvy_write_compiled, which
// takes the path from the shared output_path.
void put_uint(vstr_t *out, size_t n) {
    byte buf[8];
    vstr_add_strn(out, (const char *)buf, qv_encode_uint(buf, n));
}

// The length comes first, so the data may contain zero bytes.
void put_counted(vstr_t *out, const char *data, size_t len) {
    put_uint(out, len);
    vstr_add_strn(out, data, len);
}

// A constant's text as its repr prints it (ints and floats read back from it).
void put_repr(vstr_t *out, qv_obj_t obj) {
    // The text is built in a buffer of its own because its length has to be written ahead of it.
    vstr_t text;
    qv_print_t print;
    vstr_init_print(&text, 16, &print);
    qv_obj_print_helper(&print, obj, PRINT_REPR);
    put_counted(out, vstr_str(&text), vstr_len(&text));
    vstr_clear(&text);
}

void put_obj(vstr_t *out, qv_obj_t obj) {
    static const struct {
        qv_obj_t obj;
        byte kind;
    } singletons[] = {{qv_const_none, QV_PERSISTENT_OBJ_NONE},
                      {qv_const_false, QV_PERSISTENT_OBJ_FALSE},
                      {qv_const_true, QV_PERSISTENT_OBJ_TRUE},
                      {qv_const_ellipsis, QV_PERSISTENT_OBJ_ELLIPSIS}};
    // These constants are matched by identity and need no payload, so the kind byte is the whole
    // record.
    for (const auto &row : singletons) {
        if (obj == row.obj) {
            vstr_add_byte(out, row.kind);
            return;
        }
    }
    if (qv_obj_is_str(obj) || qv_obj_is_type(obj, &qv_type_bytes)) {
        vstr_add_byte(out, qv_obj_is_str(obj) ? QV_PERSISTENT_OBJ_STR : QV_PERSISTENT_OBJ_BYTES);
        size_t len;
        const char *data = qv_obj_str_get_data(obj, &len);
        put_counted(out, data, len);
        // This closing zero is not part of the count: b"abc" is written as the kind, the encoded
        // 3, the three bytes and then 0.
        vstr_add_byte(out, 0);
    } else if (qv_obj_is_int(obj)) {
        vstr_add_byte(out, QV_PERSISTENT_OBJ_INT);
        put_repr(out, obj);
    } else if (qv_obj_is_float(obj)) {
        vstr_add_byte(out, QV_PERSISTENT_OBJ_FLOAT);
        put_repr(out, obj);
    } else if (qv_obj_is_type(obj, &qv_type_complex)) {
        // "REAL+IMAGj", which complex() reads back; the imaginary part's
        // repr brings its own sign when negative.
        qv_float_t real;
        qv_float_t imag;
        qv_obj_complex_get(obj, &real, &imag);
        vstr_t text;
        qv_print_t print;
        vstr_init_print(&text, 32, &print);
        qv_obj_print_helper(&print, qv_obj_new_float(real), PRINT_REPR);
        vstr_t imag_text;
        qv_print_t imag_print;
        vstr_init_print(&imag_text, 16, &imag_print);
        qv_obj_print_helper(&imag_print, qv_obj_new_float(imag), PRINT_REPR);
        // 1+2j becomes "1.0+2.0j" and 1-2j becomes "1.0-2.0j"; without the added sign the two
        // parts of the first would run together.
        if (vstr_str(&imag_text)[0] != '-') {
            vstr_add_byte(&text, '+');
        }
        vstr_add_strn(&text, vstr_str(&imag_text), vstr_len(&imag_text));
        vstr_add_byte(&text, 'j');
        vstr_add_byte(out, QV_PERSISTENT_OBJ_COMPLEX);
        put_counted(out, vstr_str(&text), vstr_len(&text));
        vstr_clear(&imag_text);
        vstr_clear(&text);
    } else if (qv_obj_is_type(obj, &qv_type_tuple)) {
        size_t len;
        qv_obj_t *items;
        qv_obj_tuple_get(obj, &len, &items);
        vstr_add_byte(out, QV_PERSISTENT_OBJ_TUPLE);
        put_uint(out, len);
        // Items are complete records themselves, so nested tuples work by recursion, and an
        // unsupported item raises from whatever depth it is at.
        for (size_t i = 0; i < len; ++i) {
            put_obj(out, items[i]);
        }
    } else {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("a .qvy file cannot hold a constant of type '%s'"),
                                qv_obj_get_type_str(obj));
    }
}

void put_qstr(vstr_t *out, qstr q) {
    // The low bit tells the two forms apart. Static qstr 5 is written as 11 with nothing after it;
    // the non-static name "foo" is written as 6, its three characters and a zero byte. The null
    // qstr is kept out of the short form.
    if (q != QV_QSTRnull && q < QV_STATIC_QSTR_COUNT) {
        put_uint(out, (q << 1) | 1);
        return;
    }
    size_t len;
    const byte *data = qstr_data(q, &len);
    put_uint(out, len << 1);
    vstr_add_strn(out, (const char *)data, len);
    vstr_add_byte(out, 0);
}

// The table sizes a module uses: one past the highest qstr and constant
// index of any of its units (the compiler numbers them densely from 0).
struct table_use_t {
    size_t n_qstr;
    size_t n_obj;
};

void note(size_t *count, size_t index) {
    // Keeps a maximum as a count: index 4 raises a count of 3 to 5, and a later index 2 changes
    // nothing.
    if (index + 1 > *count) {
        *count = index + 1;
    }
}

void find_table_use(const qv_raw_code_t *rc, table_use_t *use) {
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(rc->fun_data, &prelude);
    const byte *names = prelude.qstr_names;
    // The prelude's name list has one entry more than there are arguments: two positional and one
    // keyword-only argument mean four indexes to read.
    for (size_t i = 0; i < 1 + prelude.sig.n_pos_args + prelude.sig.n_kwonly_args; ++i) {
        note(&use->n_qstr, qv_decode_uint(&names));
    }
    const byte *end = rc->fun_data + rc->fun_data_len;
    // Each opcode's form gives the width of its operands. A wrong width would make the next
    // operand byte pass for an opcode, so a new form needs its own case here even when it uses
    // neither table.
    for (const byte *ip = prelude.bytecode; ip < end;) {
        const qv_bc_opcode_info_t *info = qv_bc_opcode_info(*ip++);
        switch (info->form) {
            case QV_BC_FORM_NONE:
                break;
            case QV_BC_FORM_QSTR:
                note(&use->n_qstr, qv_decode_uint(&ip));
                break;
            case QV_BC_FORM_CONST:
                note(&use->n_obj, qv_decode_uint(&ip));
                break;
            case QV_BC_FORM_CHILD:
            case QV_BC_FORM_SINT:
            case QV_BC_FORM_UINT:
                ip = qv_decode_uint_skip(ip);
                break;
            // A variable-length number and then one more byte.
            case QV_BC_FORM_CLOSURE:
                ip = qv_decode_uint_skip(ip) + 1;
                break;
            case QV_BC_FORM_JUMP_SIGNED:
            // The high bit of the first byte marks a two-byte offset: 0x05 stands alone, while
            // 0x85 takes the next byte with it.
            case QV_BC_FORM_JUMP_UNSIGNED:
                ip += (*ip & 0x80) ? 2 : 1;
                break;
            case QV_BC_FORM_UNWIND:
                // A jump offset of one or two bytes, then one extra byte.
                ip += ((*ip & 0x80) ? 2 : 1) + 1;
                break;
        }
    }
    // Children index the same two tables as their parent, so they raise the same counts.
    for (size_t i = 0; i < rc->n_children; ++i) {
        find_table_use(rc->children[i], use);
    }
}

void put_raw_code(vstr_t *out, const qv_raw_code_t *rc) {
    // The length is shifted by three and bit 2 says whether a child count follows: 20 bytes of
    // code give 160 without children and 164 with them.
    put_uint(out, ((size_t)rc->fun_data_len << 3) | (rc->n_children > 0 ? 4 : 0));
    vstr_add_strn(out, (const char *)rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        put_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            put_raw_code(out, rc->children[i]);
        }
    }
}

// Only the pointer is kept, so the string must stay valid until qvy_write_compiled has finished.
const char *output_path;

} // namespace

void qvy_write_module(vstr_t *out, const qv_raw_code_t *rc, const qv_module_constants_t *constants) {
    const byte header[] = {QV_PERSISTENT_MAGIC, QV_PERSISTENT_VERSION, QV_PERSISTENT_SUB_VERSION,
                           QV_PERSISTENT_SMALL_INT_BITS};
    vstr_add_strn(out, (const char *)header, sizeof(header));
    table_use_t use = {1, 0}; // entry 0, the source name, is always there
    // The sizes precede the tables in the output, so the whole code tree is scanned before any
    // entry is written.
    find_table_use(rc, &use);
    put_uint(out, use.n_qstr);
    put_uint(out, use.n_obj);
    for (size_t i = 0; i < use.n_qstr; ++i) {
        put_qstr(out, constants->qstr_table[i]);
    }
    for (size_t i = 0; i < use.n_obj; ++i) {
        put_obj(out, constants->obj_table[i]);
    }
    put_raw_code(out, rc);
}

void qvy_set_output(const char *path) {
    output_path = path;
}

int qvy_write_compiled(const qv_raw_code_t *rc, const qv_module_context_t *context) {
    vstr_t out;
    vstr_init(&out, 1024);
    // The module is complete in memory before the file is opened, so a constant that raises
    // TypeError leaves an existing output file untouched.
    qvy_write_module(&out, rc, &context->constants);
    FILE *file = fopen(output_path, "wb");
    bool ok = file != nullptr && fwrite(vstr_str(&out), 1, vstr_len(&out), file) == vstr_len(&out);
    // fclose stands on the left so that it runs even after a short write. Its result counts too,
    // because buffered data may fail to reach the file only at that point.
    ok = (file != nullptr && fclose(file) == 0) && ok;
    vstr_clear(&out);
    if (!ok) {
        fprintf(stderr, "quorrel: cannot write %s\n", output_path);
        return 1;
    }
    return 0;
}
