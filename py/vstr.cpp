// Growable byte strings (see py/vstr.h).
#include "py/vstr.h"

#include <string.h>

#include "py/objexcept.h"

// A fixed buffer belongs to the caller and cannot grow.
[[noreturn]] static void vstr_fixed_overflow() {
    qv_raise_msg(&qv_type_RuntimeError, nullptr);
}

// A wrapped sum would later pass as a small request and let writes run past the buffer, so
// overflow ends as an allocation failure. SIZE_MAX is passed because the true size does not fit in
// a size_t.
static size_t add_checked(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        m_malloc_fail(SIZE_MAX);
    }
    return sum;
}

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = m_new(char, alloc);
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // The extra byte leaves room for a terminator: len 10 allocates 11, so
    // vstr_null_terminated_str can write at index 10 without growing.
    vstr_init(vstr, add_checked(len, 1));
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// The sink keeps a bare pointer to vstr, so vstr must stay at the same address for as long as
// print is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, qv_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    // alloc and len keep their old values, so the vstr must be initialised again before it takes
    // more bytes.
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// The new space starts at the old alloc, not at len, and len does not change. The block may move,
// so pointers taken into it before the call must be dropped.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t new_alloc = add_checked(vstr->alloc, size);
    char *new_buf = (char *)m_realloc(vstr->buf, new_alloc);
    char *p = new_buf + vstr->alloc;
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
    return p;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    size_t needed = add_checked(vstr->len, size);
    if (needed <= vstr->alloc) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    // The 17 to 24 spare bytes keep a run of small appends from reallocating each time: len 20
    // plus 13 needs 33, which rounds down to 32 and allocates 56.
    size_t new_alloc = add_checked(needed & ~(size_t)7, 24);
    vstr->buf = (char *)m_realloc(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // The terminator is not counted in len, so the next append overwrites it. A full fixed buffer
    // raises here.
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    vstr_ensure_extra(vstr, 1);
    vstr->buf[vstr->len++] = (char)b;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    char *p;
    if (c < 0x80) {
        vstr_add_byte(vstr, (byte)c);
        return;
    } else if (c < 0x800) {
        p = vstr_add_len(vstr, 2);
        p[0] = (char)(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        // For example U+20AC becomes E2 82 AC: the top 4 bits go in the lead byte, then two groups
        // of 6 bits follow.
        p = vstr_add_len(vstr, 3);
        p[0] = (char)(0xE0 | (c >> 12));
        p[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    } else {
        p = vstr_add_len(vstr, 4);
        p[0] = (char)(0xF0 | ((c >> 18) & 0x07));
        p[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        p[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    }
    // The last byte of every multi-byte form holds the low six bits.
    p[c < 0x800 ? 1 : c < 0x10000 ? 2 : 3] = (char)(0x80 | (c & 0x3F));
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    vstr_ensure_extra(vstr, len);
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, 1);
    // The ranges overlap, hence memmove. The tail must move before the new byte is stored, or the
    // byte at byte_pos would be lost.
    memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = (char)b;
    vstr->len++;
}

void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar chr) {
    vstr_ins_byte(vstr, byte_pos, (byte)chr);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut > vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the bytes left avoids byte_pos + bytes_to_cut, which could wrap. With len 10,
    // byte_pos 4 and a cut of 3, the 3 bytes from index 7 move to 4 and len becomes 7.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap) {
    qv_print_t print = {vstr, vstr_print_strn};
    qv_vprintf(&print, fmt, ap);
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vstr_vprintf(vstr, fmt, ap);
    va_end(ap);
}
