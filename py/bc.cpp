// Run-time decoding of the prelude, and binding a call's arguments into a frame.
#include "py/bc.h"

#include <string.h>

#include "py/objfun.h"
#include "py/runtime.h"

// ---- prelude ---------------------------------------------------------------

void qv_bytecode_decode_prelude(const uint8_t *fun_data, qv_bytecode_prelude_t *prelude) {
    // The prelude is laid out as signature, sizes, names, line table, cell list and bytecode. The
    // results are pointers into fun_data, so it must outlive the prelude.
    const uint8_t *ip = fun_data;
    qv_bytecode_decode_signature(&ip, &prelude->sig);
    size_t n_info;
    size_t n_cell;
    qv_bytecode_decode_size(&ip, &n_info, &n_cell);
    // Fixed before ip moves through the names, because n_info counts from here. With n_info 10 and
    // n_cell 2, the cell list starts 10 bytes on and the bytecode 12 bytes on.
    const uint8_t *info_end = ip + n_info;
    prelude->qstr_names = ip;
    // Skip the simple name and the parameter names to reach the line table.
    size_t n_names = 1 + prelude->sig.n_pos_args + prelude->sig.n_kwonly_args;
    for (size_t i = 0; i < n_names; ++i) {
        ip = qv_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
    prelude->line_info_end = info_end;
    prelude->cells = info_end;
    prelude->n_cells = n_cell;
    prelude->bytecode = info_end + n_cell;
}

size_t qv_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_end, size_t bc_offset) {
    size_t line = 1;
    while (line_info < line_info_end) {
        size_t skip_bytes;
        size_t skip_lines;
        uint8_t c = *line_info;
        if ((c & 0x80) == 0) {
            // 0LLBBBBB
            skip_bytes = c & 0x1F;
            skip_lines = (c >> 5) & 3;
            line_info += 1;
        } else {
            // 1LLLBBBB LLLLLLLL
            if (line_info + 1 >= line_info_end) {
                break;
            }
            skip_bytes = c & 0x0F;
            // Three high bits from the first byte and eight low bits from the second: 0x93 0x05
            // means 3 bytes and 256 + 5 = 261 lines.
            skip_lines = ((size_t)((c >> 4) & 7) << 8) | line_info[1];
            line_info += 2;
        }
        // An offset equal to skip_bytes belongs to the next entry, so only a smaller one stops
        // here.
        if (bc_offset < skip_bytes) {
            break;
        }
        bc_offset -= skip_bytes;
        line += skip_lines;
    }
    return line;
}

size_t qv_encode_uint(uint8_t *buf, size_t n) {
    // Room for a full size_t in 7-bit groups, rounded up: 5 for 32 bits, 10 for 64. The caller's
    // buffer needs as much for the largest values.
    uint8_t groups[(sizeof(size_t) * 8 + 6) / 7];
    size_t count = 0;
    // The body runs at least once, so zero is written as one zero byte.
    do {
        groups[count++] = n & 0x7F;
        n >>= 7;
    } while (n != 0);
    // Groups were collected lowest first and are written highest first, with the top bit set on
    // all but the last byte. 300 splits into 0x2C and 0x02 and becomes 0x82 0x2C.
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = groups[count - 1 - i];
        buf[i] = i + 1 < count ? (uint8_t)(b | 0x80) : b;
    }
    return count;
}

// ---- argument binding ------------------------------------------------------

[[noreturn]] static void raise_positional_count(size_t expected, size_t given) {
    qv_raise_TypeError_varg(QV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            (int)expected, (int)given);
}

void qv_setup_code_state(qv_code_state_t *code_state, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const uint8_t *ip = code_state->fun_bc->bytecode;
    qv_bytecode_signature_t sig;
    // This moves ip past the signature, which is where qv_setup_code_state_from_sig expects
    // after_sig to point.
    qv_bytecode_decode_signature(&ip, &sig);
    qv_setup_code_state_from_sig(code_state, &sig, ip, n_args, n_kw, args);
}

void qv_setup_code_state_from_sig(qv_code_state_t *code_state, const qv_bytecode_signature_t *sig_in,
                                  const uint8_t *after_sig, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_obj_fun_bc_t *self = code_state->fun_bc;
    const qv_bytecode_signature_t &sig = *sig_in;
    // The common call: exactly the positional parameters, nothing else.
    if (n_kw == 0 && qv_bytecode_binds_exactly(&sig, n_args)) {
        qv_setup_code_state_exact(code_state, after_sig, nullptr, 0, args, n_args);
        return;
    }
    const uint8_t *ip = after_sig;
    size_t n_info;
    size_t n_cell;
    qv_bytecode_decode_size(&ip, &n_info, &n_cell);
    const uint8_t *names = ip;
    const uint8_t *cells = ip + n_info;

    const size_t n_state = code_state->n_state;
    const size_t n_pos = sig.n_pos_args;
    const size_t n_kwonly = sig.n_kwonly_args;
    const size_t n_def = sig.n_def_pos_args;
    const bool has_varargs = (sig.scope_flags & QV_SCOPE_FLAG_VARARGS) != 0;
    const bool has_varkw = (sig.scope_flags & QV_SCOPE_FLAG_VARKEYWORDS) != 0;
    const bool has_kwonly_defaults = (sig.scope_flags & QV_SCOPE_FLAG_DEFKWARGS) != 0;

    // The value stack starts empty, one slot below state[0], and grows upwards, while the locals
    // fill the same array from its top downwards.
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Local i is fast[-i].
    qv_obj_t *fast = &code_state->state[n_state - 1];

    // The zeroed slots are what the later QV_OBJ_NULL tests read as "not bound yet", so this must
    // come before any local is stored.
    memset(code_state->state, 0, n_state * sizeof(qv_obj_t));
    // Locals run positional, keyword-only, *args, **kwargs. With 2 positional and 1 keyword-only
    // parameter, *args is local 3 and **kwargs is local 4, or 3 when there is no *args.
    const size_t varargs_local = n_pos + n_kwonly;
    const size_t varkw_local = varargs_local + (has_varargs ? 1 : 0);

    size_t n_bound = n_args;
    if (n_args > n_pos) {
        if (!has_varargs) {
            raise_positional_count(n_pos, n_args);
        }
        // The surplus goes into the tuple, and n_bound is cut so that the copy loop below does not
        // run on into the keyword-only slots.
        fast[-(qv_int_t)varargs_local] = qv_obj_new_tuple(n_args - n_pos, args + n_pos);
        n_bound = n_pos;
    } else {
        if (has_varargs) {
            fast[-(qv_int_t)varargs_local] = qv_obj_new_tuple(0, nullptr);
        }
        // With no keywords to wait for, positional defaults can be applied at once. Otherwise they
        // must wait until the keywords are bound, or a default would look like a value given
        // twice.
        if (n_kw == 0 && !has_kwonly_defaults) {
            // With 3 parameters, 1 default and 1 argument, 1 + 1 < 3 raises and reports 2
            // expected, 1 given.
            if (n_args + n_def < n_pos) {
                raise_positional_count(n_pos - n_def, n_args);
            }
            // Parameter i takes default i - (n_pos - n_def).
            for (size_t i = n_args; i < n_pos; ++i) {
                fast[-(qv_int_t)i] = self->extra_args[i - (n_pos - n_def)];
            }
        }
    }
    for (size_t i = 0; i < n_bound; ++i) {
        fast[-(qv_int_t)i] = args[i];
    }

    if (n_kw != 0 || has_kwonly_defaults) {
        qv_obj_t varkw_dict = QV_OBJ_NULL;
        // The dict is created even if every keyword turns out to match a parameter, so the
        // function always finds one in this local.
        if (has_varkw) {
            varkw_dict = QV_OBJ_FROM_PTR(qv_obj_new_dict(n_kw));
            fast[-(qv_int_t)varkw_local] = varkw_dict;
        }
        const uint16_t *qstr_table = self->context->constants.qstr_table;
        const qv_obj_t *kw_args = args + n_args;
        for (size_t k = 0; k < n_kw; ++k) {
            qv_obj_t name = kw_args[2 * k];
            // Names are variable-length, so they cannot be indexed; each keyword walks the list
            // again from its start.
            const uint8_t *p = qv_decode_uint_skip(names); // past the simple name
            size_t i = 0;
            for (; i < n_pos + n_kwonly; ++i) {
                if (QV_OBJ_NEW_QSTR(qstr_table[qv_decode_uint(&p)]) == name) {
                    break;
                }
            }
            if (i < n_pos + n_kwonly) {
                // Positional values are already in place, so this catches both a keyword repeating
                // a positional argument and the same keyword given twice.
                if (fast[-(qv_int_t)i] != QV_OBJ_NULL) {
                    qv_raise_TypeError_varg(QV_ERROR_TEXT("function got multiple values for argument '%q'"),
                                            QV_OBJ_QSTR_VALUE(name));
                }
                fast[-(qv_int_t)i] = kw_args[2 * k + 1];
            } else if (varkw_dict != QV_OBJ_NULL) {
                qv_obj_dict_store(varkw_dict, name, kw_args[2 * k + 1]);
            } else {
                qv_raise_TypeError_varg(QV_ERROR_TEXT("unexpected keyword argument '%q'"), QV_OBJ_QSTR_VALUE(name));
            }
        }
        // Defaults fill what the keywords left open among the last n_def.
        for (size_t i = n_pos - n_def; i < n_pos; ++i) {
            if (fast[-(qv_int_t)i] == QV_OBJ_NULL) {
                fast[-(qv_int_t)i] = self->extra_args[i - (n_pos - n_def)];
            }
        }
        // Only after the defaults are in does an empty slot mean that the argument is really
        // missing.
        for (size_t i = 0; i < n_pos; ++i) {
            if (fast[-(qv_int_t)i] == QV_OBJ_NULL) {
                qv_raise_TypeError_varg(QV_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
            }
        }
        if (n_kwonly != 0) {
            const uint8_t *p = qv_decode_uint_skip(names);
            for (size_t i = 0; i < n_pos; ++i) {
                p = qv_decode_uint_skip(p);
            }
            // The dict of keyword-only defaults is stored directly after the n_def positional
            // defaults.
            qv_obj_t kw_defaults = has_kwonly_defaults ? self->extra_args[n_def] : QV_OBJ_NULL;
            for (size_t i = n_pos; i < n_pos + n_kwonly; ++i) {
                // The name is decoded before the slot is tested, because decoding also advances p;
                // skipping it for a bound slot would pair later slots with the wrong names.
                qv_obj_t name = QV_OBJ_NEW_QSTR(qstr_table[qv_decode_uint(&p)]);
                if (fast[-(qv_int_t)i] != QV_OBJ_NULL) {
                    continue;
                }
                if (kw_defaults != QV_OBJ_NULL) {
                    qv_obj_dict_t *d = QV_OBJ_TO_PTR(kw_defaults);
                    qv_map_elem_t *elem = qv_map_lookup(&d->map, name, QV_MAP_LOOKUP);
                    if (elem != nullptr) {
                        fast[-(qv_int_t)i] = elem->value;
                        continue;
                    }
                }
                qv_raise_TypeError_varg(QV_ERROR_TEXT("function missing required keyword argument '%q'"),
                                        QV_OBJ_QSTR_VALUE(name));
            }
        }
    } else {
        // No keywords were given and there are no keyword-only defaults, so any keyword-only
        // parameter is certainly missing.
        if (n_kwonly != 0) {
            qv_raise_TypeError(QV_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (has_varkw) {
            fast[-(qv_int_t)varkw_local] = QV_OBJ_FROM_PTR(qv_obj_new_dict(0));
        }
    }

    // Locals that inner functions close over become cells holding their value.
    for (size_t i = 0; i < n_cell; ++i) {
        size_t local = cells[i];
        fast[-(qv_int_t)local] = qv_obj_new_cell(fast[-(qv_int_t)local]);
    }

    // The bytecode begins right after the cell list, which has one byte per cell.
    code_state->ip = cells + n_cell;
}
