// io.StringIO and io.BytesIO: in-memory streams over a growable buffer, and
// the io module.
//
// A stream made from a str or bytes borrows that object's buffer (a fixed
// vstr, with ref_obj keeping the object alive) and copies it only at the
// first write, so reading a large text through a stream costs no copy.
#include <string.h>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// A new empty buffer of a stream holds this many bytes.
#define STRINGIO_INITIAL_ALLOC (16)

// Serves read, write, seek and close on an in-memory byte buffer through the generic stream
// protocol, with one set of functions for both stream types. The state is the vstr, the byte
// position and the borrowed object: reads and writes advance the position, and a seek may put it
// past the end. Methods that need the buffer get it through stringio_open, so a null vstr, the
// mark of a closed stream, gives a ValueError instead of a null access. Changes to the buffer must
// go through stringio_copy_on_write first.
static qv_obj_stringio_t *stringio_open(qv_obj_t self_in) {
    qv_obj_stringio_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->vstr == nullptr) {
        qv_raise_ValueError(QV_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// Before the first change of a borrowed buffer: make it our own.
static void stringio_copy_on_write(qv_obj_stringio_t *self) {
    vstr_t *vstr = self->vstr;
    // A fixed vstr is the mark of a borrowed buffer; once copied, later writes return here at
    // once.
    if (!vstr->fixed_buf) {
        return;
    }
    // Pointer and length are saved first because vstr_init sets the same vstr up anew. The spare
    // bytes let a short append follow without growing again.
    const char *borrowed = vstr->buf;
    size_t len = vstr->len;
    vstr_init(vstr, len + STRINGIO_INITIAL_ALLOC);
    memcpy(vstr->buf, borrowed, len);
    vstr->len = len;
    // Dropped only after the copy, since until then this reference keeps the borrowed bytes alive.
    // It also stops stringio_getvalue from returning the old, now outdated object.
    self->ref_obj = QV_OBJ_NULL;
}

static qv_uint_t stringio_read(qv_obj_t self_in, void *buf, qv_uint_t size, int *errcode) {
    qv_obj_stringio_t *self = stringio_open(self_in);
    size_t len = self->vstr->len;
    // A position past the end counts as nothing left; a plain subtraction would wrap to a huge
    // size. With 3 bytes and position 5, a read returns 0, which means end of stream.
    size_t remaining = self->pos < len ? len - self->pos : 0;
    if (size > remaining) {
        size = remaining;
    }
    if (size == 0) {
        return 0;
    }
    memcpy(buf, self->vstr->buf + self->pos, size);
    self->pos += size;
    return size;
}

static qv_uint_t stringio_write(qv_obj_t self_in, const void *buf, qv_uint_t size, int *errcode) {
    qv_obj_stringio_t *self = stringio_open(self_in);
    size_t new_end;
    // The end is checked before anything changes, so a failed write leaves buffer and position as
    // they were. SIZE_MAX itself is refused, as in seek, so a position stays below it.
    if (__builtin_add_overflow(self->pos, size, &new_end) || new_end == SIZE_MAX) {
        *errcode = QV_EFBIG;
        return QV_STREAM_ERROR;
    }
    stringio_copy_on_write(self);
    vstr_t *vstr = self->vstr;
    // Only the part beyond the present end is added; bytes before it are overwritten in place.
    // With "abc" and position 5, writing 2 bytes gives new_end 7: 4 bytes are added, bytes 3 and 4
    // are zeroed, and the data lands in bytes 5 and 6.
    if (new_end > vstr->len) {
        size_t old_len = vstr->len;
        vstr_add_len(vstr, new_end - old_len);
        // A position past the end leaves a gap of zero bytes.
        if (self->pos > old_len) {
            memset(vstr->buf + old_len, 0, self->pos - old_len);
        }
    }
    memcpy(vstr->buf + self->pos, buf, size);
    self->pos = new_end;
    return size;
}

static qv_uint_t stringio_ioctl(qv_obj_t self_in, qv_uint_t request, uintptr_t arg, int *errcode) {
    qv_obj_stringio_t *self = QV_OBJ_TO_PTR(self_in);
    // Close is handled before stringio_open, which would raise on a second close. Every other
    // request on a closed stream raises.
    if (request == QV_STREAM_OP_CLOSE) {
        // Closing twice is allowed.
        if (self->vstr != nullptr) {
            vstr_free(self->vstr);
            self->vstr = nullptr;
            self->ref_obj = QV_OBJ_NULL;
        }
        return 0;
    }
    stringio_open(self_in);
    switch (request) {
        case QV_STREAM_OP_SEEK: {
            qv_stream_seek_t *seek = (qv_stream_seek_t *)arg;
            // whence 1 counts from the position, 2 from the end, and any other value from the
            // start. With 10 bytes, whence 2 and offset -3 give 7, offset -20 stops at 0, while
            // offset -1 with whence 0 is EINVAL.
            int64_t base = seek->whence == 1 ? (int64_t)self->pos : seek->whence == 2 ? (int64_t)self->vstr->len : 0;
            int64_t pos = base + seek->offset;
            if (seek->whence != 0 && pos < 0) {
                pos = 0; // a relative seek stops at the start
            }
            if (pos < 0 || (uint64_t)pos >= SIZE_MAX) {
                *errcode = QV_EINVAL;
                return QV_STREAM_ERROR;
            }
            self->pos = (size_t)pos;
            // The offset field is also the result: a seek by 0 with whence 1 reports the position
            // without moving it.
            seek->offset = pos;
            return 0;
        }
        case QV_STREAM_OP_FLUSH:
            return 0;
        default:
            *errcode = QV_EINVAL;
            return QV_STREAM_ERROR;
    }
}

static qv_obj_t stringio_getvalue(qv_obj_t self_in) {
    qv_obj_stringio_t *self = stringio_open(self_in);
    const qv_obj_type_t *value_type = self->base.type == &qv_type_stringio ? &qv_type_str : &qv_type_bytes;
    // The exact type is compared, so a StringIO over bytes, or a stream over a subclass instance,
    // builds a new value of the plain type below. The result is the whole content, whatever the
    // position.
    if (self->ref_obj != QV_OBJ_NULL && qv_obj_get_type(self->ref_obj) == value_type) {
        return self->ref_obj; // the borrowed value, unchanged
    }
    if (value_type == &qv_type_str) {
        // Goes through the UTF-8 check, because bytes written to the stream were not checked and a
        // str must be valid.
        return qv_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return qv_obj_new_bytes((const byte *)self->vstr->buf, self->vstr->len);
}
static QV_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static void stringio_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    // Does not use stringio_open, so a closed stream can still be printed.
    qv_obj_stringio_t *self = QV_OBJ_TO_PTR(self_in);
    qv_printf(print, self->base.type == &qv_type_stringio ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>",
              (unsigned)(uintptr_t)self);
}

static qv_obj_t stringio_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, false));
    qv_obj_stringio_t *self = qv_obj_malloc(qv_obj_stringio_t, type);
    // The position starts at 0 even with initial content, so writing "J" to StringIO("hello")
    // gives "Jello".
    self->pos = 0;
    self->ref_obj = QV_OBJ_NULL;
    self->vstr = m_new_obj(vstr_t);
    if (n_args == 0) {
        vstr_init(self->vstr, STRINGIO_INITIAL_ALLOC);
        return QV_OBJ_FROM_PTR(self);
    }
    qv_obj_t initial = args[0];
    qv_int_t capacity;
    // An integer is a capacity, not content: the stream starts empty. Negative values count as 0,
    // and a bool is not taken as a capacity.
    if (qv_obj_get_int_maybe(initial, &capacity) && !qv_obj_is_bool(initial)) {
        vstr_init(self->vstr, capacity < 0 ? 0 : (size_t)capacity);
        return QV_OBJ_FROM_PTR(self);
    }
    size_t len;
    const char *data = (const char *)qv_str_data_maybe(initial, &len);
    if (data != nullptr) {
        // Borrowed until the first write.
        vstr_init_fixed_buf(self->vstr, len, (char *)data);
        // Makes the whole borrowed text readable from the start.
        self->vstr->len = len;
        self->ref_obj = initial;
        return QV_OBJ_FROM_PTR(self);
    }
    qv_buffer_info_t info;
    // Other buffers, such as a bytearray's, can change later, so their bytes are copied now. An
    // object without a readable buffer raises here.
    qv_get_buffer_raise(initial, &info, QV_BUFFER_READ);
    vstr_init(self->vstr, info.len + 1);
    vstr_add_strn(self->vstr, (const char *)info.buf, info.len);
    return QV_OBJ_FROM_PTR(self);
}

static const qv_stream_p_t stringio_stream_p = {
    QV_QSTR_protocol_stream, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0,
};
static const qv_stream_p_t bytesio_stream_p = {
    QV_QSTR_protocol_stream, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0,
};

// Only getvalue is specific to these types; the other entries are the general stream functions,
// which work through the protocol tables above.
static const qv_rom_map_elem_t stringio_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&qv_stream_read_obj)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&qv_stream_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&qv_stream_unbuffered_readline_obj)},
    {QV_ROM_QSTR(QV_QSTR_readlines), QV_ROM_PTR(&qv_stream_unbuffered_readlines_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&qv_stream_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_seek), QV_ROM_PTR(&qv_stream_seek_obj)},
    {QV_ROM_QSTR(QV_QSTR_tell), QV_ROM_PTR(&qv_stream_tell_obj)},
    {QV_ROM_QSTR(QV_QSTR_flush), QV_ROM_PTR(&qv_stream_flush_obj)},
    {QV_ROM_QSTR(QV_QSTR_close), QV_ROM_PTR(&qv_stream_close_obj)},
    {QV_ROM_QSTR(QV_QSTR_getvalue), QV_ROM_PTR(&stringio_getvalue_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&qv_stream_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&qv_stream___exit___obj)},
};
static QV_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_stringio, QV_QSTR_StringIO, QV_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &stringio_stream_p, locals_dict, &stringio_locals_dict);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_bytesio, QV_QSTR_BytesIO, QV_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &bytesio_stream_p, locals_dict, &stringio_locals_dict);

// ---- the io module --------------------------------------------------------------------------

static const qv_rom_map_elem_t io_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_io)},
    {QV_ROM_QSTR(QV_QSTR_BytesIO), QV_ROM_PTR(&qv_type_bytesio)},
    {QV_ROM_QSTR(QV_QSTR_StringIO), QV_ROM_PTR(&qv_type_stringio)},
};
static QV_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

QV_DEFINE_CONST_MODULE(qv_module_io, io_module_globals);
