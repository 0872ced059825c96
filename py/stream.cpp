// The generic stream methods and helpers (see py/stream.h).
#include "py/stream.h"

#include <string.h>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

// ---- native helpers -----------------------------------------------------------------------

const qv_stream_p_t *qv_get_stream(qv_obj_t obj) {
    // Returns null for an object without the stream protocol, which qv_get_stream_raise turns into
    // an OSError.
    return (const qv_stream_p_t *)qv_proto_get(QV_QSTR_protocol_stream, obj);
}

const qv_stream_p_t *qv_get_stream_raise(qv_obj_t obj, int needs) {
    const qv_stream_p_t *stream = qv_get_stream(obj);
    // needs may combine several flags, and each requested operation must be present. With no
    // flags, being a stream is enough.
    if (stream == nullptr || ((needs & QV_STREAM_NEEDS_READ) && stream->read == nullptr) ||
        ((needs & QV_STREAM_NEEDS_WRITE) && stream->write == nullptr) ||
        ((needs & QV_STREAM_NEEDS_IOCTL) && stream->ioctl == nullptr)) {
        qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("stream operation not supported"));
    }
    return stream;
}

// Repeats the stream's read or write until size bytes have moved, a call moves nothing, or an
// error occurs. The protocol is not checked here, so callers first go through qv_get_stream_raise.
// Callers must look at *errcode as well as the returned count, since an error can follow a partial
// transfer.
qv_uint_t qv_stream_rw(qv_obj_t obj, void *buf, qv_uint_t size, int *errcode, unsigned flags) {
    const qv_stream_p_t *stream = qv_get_stream(obj);
    byte *p = (byte *)buf;
    qv_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        qv_uint_t n = (flags & QV_STREAM_RW_WRITE) ? stream->write(obj, p, size, errcode)
                                                   : stream->read(obj, p, size, errcode);
        if (n == QV_STREAM_ERROR) {
            // Would-block after some progress is reported as a plain short count. Callers can
            // therefore take QV_EAGAIN to mean that this call moved nothing. Other errors keep
            // their code even when done is above zero.
            if (*errcode == QV_EAGAIN && done > 0) {
                *errcode = 0;
            }
            return done;
        }
        if (n == 0) {
            return done;
        }
        done += n;
        p += n;
        size -= n;
        // QV_STREAM_RW_ONCE accepts whatever the first successful call moved instead of insisting
        // on the full size.
        if (flags & QV_STREAM_RW_ONCE) {
            return done;
        }
    }
    return done;
}

qv_obj_t qv_stream_write(qv_obj_t obj, const void *buf, size_t len, unsigned flags) {
    qv_get_stream_raise(obj, QV_STREAM_NEEDS_WRITE);
    int errcode;
    // The cast only drops const to fit the shared signature; the write flag makes sure that buf is
    // handed to the stream's write.
    qv_stream_rw(obj, (void *)buf, len, &errcode, flags | QV_STREAM_RW_WRITE);
    if (errcode != 0) {
        qv_raise_OSError(errcode);
    }
    return obj;
}

// self is the stream object itself in pointer form. A failed write leaves as an OSError, so
// callers must be prepared for that.
void qv_stream_write_adaptor(void *self, const char *buf, size_t len) {
    qv_stream_write(QV_OBJ_FROM_PTR(self), buf, len, QV_STREAM_RW_WRITE);
}

// Issues an ioctl request that has no result; OSError on failure.
static qv_obj_t stream_request(qv_obj_t obj, qv_uint_t request) {
    const qv_stream_p_t *stream = qv_get_stream_raise(obj, QV_STREAM_NEEDS_IOCTL);
    int errcode;
    // errcode is left unset here and is read only after the stream has reported an error.
    if (stream->ioctl(obj, request, 0, &errcode) == QV_STREAM_ERROR) {
        qv_raise_OSError(errcode);
    }
    return qv_const_none;
}

qv_obj_t qv_stream_close(qv_obj_t obj) {
    return stream_request(obj, QV_STREAM_OP_CLOSE);
}

int64_t qv_stream_seek(qv_obj_t obj, int64_t offset, int whence, int *errcode) {
    const qv_stream_p_t *stream = qv_get_stream_raise(obj, QV_STREAM_NEEDS_IOCTL);
    // The structure goes both ways: it carries the request in, and the stream leaves the resulting
    // position in offset, which is what gets returned.
    qv_stream_seek_t seek = {offset, whence};
    if (stream->ioctl(obj, QV_STREAM_OP_SEEK, (uintptr_t)&seek, errcode) == QV_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

// ---- reading --------------------------------------------------------------------------------

// The bytes read, as the stream's kind of value (str for a text stream).
static qv_obj_t stream_result(const qv_stream_p_t *stream, vstr_t *vstr) {
    if (stream->is_text) {
        return qv_obj_new_str_from_vstr(vstr);
    }
    return qv_obj_new_bytes_from_vstr(vstr);
}

// Everything until the end of the stream, in 256-byte pieces.
static qv_obj_t stream_readall(qv_obj_t obj, const qv_stream_p_t *stream) {
    vstr_t vstr;
    vstr_init(&vstr, 256);
    for (;;) {
        // The piece is reserved first and read into directly; the unused part is then cut off, so
        // vstr.len covers received bytes only.
        char *piece = vstr_add_len(&vstr, 256);
        int errcode;
        qv_uint_t n = stream->read(obj, piece, 256, &errcode);
        if (n == QV_STREAM_ERROR) {
            // The whole piece goes before the length is tested, otherwise the reserved 256 bytes
            // would pass for data.
            vstr_cut_tail_bytes(&vstr, 256);
            if (errcode == QV_EAGAIN) {
                // Would-block with nothing read gives None, which differs from the empty value at
                // the end of the stream. If something was read, that much is returned.
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return qv_const_none;
                }
                break;
            }
            // The buffer is released before raising, because the raise does not come back here.
            vstr_clear(&vstr);
            qv_raise_OSError(errcode);
        }
        // A short read does not end the loop; only a read of zero bytes means the end.
        vstr_cut_tail_bytes(&vstr, 256 - n);
        if (n == 0) {
            break;
        }
    }
    return stream_result(stream, &vstr);
}

// The number of bytes still missing for the characters of the UTF-8 text
// to be complete, and in *chars the number of characters it starts.
static size_t utf8_missing(const byte *s, size_t len, size_t *chars) {
    size_t missing = 0;
    *chars = 0;
    for (size_t i = 0; i < len; ++i) {
        byte b = s[i];
        // A continuation byte counts toward the current character only while one is open; a stray
        // one starts a character of its own. For c3 a9 e2 the result is 2 characters with 2 bytes
        // missing.
        if (missing > 0 && utf8_is_continuation(b)) {
            --missing;
            continue;
        }
        ++*chars;
        missing = b >= 0xF0 && b <= 0xF7 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    }
    return missing;
}

static qv_obj_t stream_read(size_t n_args, const qv_obj_t *args) {
    const qv_stream_p_t *stream = qv_get_stream_raise(args[0], QV_STREAM_NEEDS_READ);
    qv_int_t size = -1;
    if (n_args > 1 && args[1] != qv_const_none) {
        size = qv_obj_get_int(args[1]);
    }
    // No argument, None or a negative size all mean reading to the end.
    if (size < 0) {
        return stream_readall(args[0], stream);
    }
    vstr_t vstr;
    vstr_init(&vstr, (size_t)size + 1);
    // For a text stream size counts characters: keep asking until that many
    // complete characters are in (or the stream ends).
    size_t want = (size_t)size;
    for (;;) {
        char *dest = vstr_add_len(&vstr, want);
        int errcode;
        // want is in bytes. For a text stream the first round asks for size bytes, the least that
        // size characters can take, so it cannot read past them.
        qv_uint_t n = qv_stream_rw(args[0], dest, want, &errcode, QV_STREAM_RW_READ);
        vstr_cut_tail_bytes(&vstr, want - n);
        if (errcode != 0) {
            // None is returned only if no round has delivered anything. With data from an earlier
            // round, would-block falls through, and n < want ends the loop with that data.
            if (errcode == QV_EAGAIN && vstr.len == 0) {
                vstr_clear(&vstr);
                return qv_const_none;
            }
            if (errcode != QV_EAGAIN) {
                vstr_clear(&vstr);
                qv_raise_OSError(errcode);
            }
        }
        // A byte stream is finished after one round. A short count means the end or would-block,
        // so asking again is pointless.
        if (!stream->is_text || n < want) {
            break;
        }
        size_t chars;
        // Reading 3 characters of 61 c3 a9 e2 82 ac: three bytes hold 2 characters, so 1 more is
        // asked for; that starts the third with 2 missing, and the next round completes it.
        size_t missing = utf8_missing((const byte *)vstr.buf, vstr.len, &chars);
        if (chars >= (size_t)size) {
            if (missing == 0) {
                break;
            }
            want = missing;
        } else {
            // Each character still to come needs at least one byte, on top of the bytes that
            // finish the open one, so this never asks for too much.
            want = (size_t)size - chars + missing;
        }
    }
    return stream_result(stream, &vstr);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_stream_read_obj, 1, 2, stream_read);

static qv_obj_t stream_readline(size_t n_args, const qv_obj_t *args) {
    const qv_stream_p_t *stream = qv_get_stream_raise(args[0], QV_STREAM_NEEDS_READ);
    qv_int_t max = -1;
    if (n_args > 1 && args[1] != qv_const_none) {
        max = qv_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    // A negative max means no limit, and a max of 0 returns the empty value without touching the
    // stream.
    while (max < 0 || (qv_int_t)vstr.len < max) {
        char c;
        int errcode;
        // One byte per call, so nothing after the newline is taken from the stream; there is no
        // buffer here that could hand it back.
        qv_uint_t n = stream->read(args[0], &c, 1, &errcode);
        if (n == QV_STREAM_ERROR) {
            if (errcode == QV_EAGAIN) {
                // As in stream_readall, would-block gives None only when nothing has arrived;
                // otherwise the part of the line read so far is returned.
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return qv_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            qv_raise_OSError(errcode);
        }
        if (n == 0) {
            break;
        }
        vstr_add_byte(&vstr, (byte)c);
        // The newline stays in the result. A blank line is thus "\n" and never empty, which lets
        // is_end_of_lines tell it from the end.
        if (c == '\n') {
            break;
        }
    }
    return stream_result(stream, &vstr);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_stream_unbuffered_readline_obj, 1, 2, stream_readline);

// An empty line (or None) ends reading by lines.
static bool is_end_of_lines(qv_obj_t line) {
    return line == qv_const_none || !qv_obj_is_true(line);
}

static qv_obj_t stream_readlines(qv_obj_t self_in) {
    qv_obj_t lines = qv_obj_new_list(0, nullptr);
    for (;;) {
        // The address of self_in serves as an argument array of one, so the line length is
        // unlimited.
        qv_obj_t line = stream_readline(1, &self_in);
        if (is_end_of_lines(line)) {
            return lines;
        }
        qv_obj_list_append(lines, line);
    }
}
QV_DEFINE_CONST_FUN_OBJ_1(qv_stream_unbuffered_readlines_obj, stream_readlines);

qv_obj_t qv_stream_unbuffered_iter(qv_obj_t self_in) {
    qv_obj_t line = stream_readline(1, &self_in);
    // QV_OBJ_NULL tells the caller that iteration is over. A stream that would block ends it too,
    // because None counts as an end.
    return is_end_of_lines(line) ? QV_OBJ_NULL : line;
}

// ---- transfers through buffers -------------------------------------------------------------------

// readinto(buf[, nbytes]) and write(buf[, max_len]) / write(buf, offset, max_len).
static qv_obj_t stream_transfer(size_t n_args, const qv_obj_t *args, unsigned flags) {
    qv_get_stream_raise(args[0], (flags & QV_STREAM_RW_WRITE) ? QV_STREAM_NEEDS_WRITE : QV_STREAM_NEEDS_READ);
    qv_buffer_info_t info;
    // The access is the reverse of the transfer: writing to the stream reads the buffer, and
    // readinto needs a writable one.
    qv_get_buffer_raise(args[1], &info, (flags & QV_STREAM_RW_WRITE) ? QV_BUFFER_READ : QV_BUFFER_WRITE);
    size_t offset = 0;
    size_t len = info.len;
    // The count includes self, so 3 means one optional argument. A negative limit is ignored, and
    // one beyond the buffer is cut to its length.
    if (n_args == 3) {
        qv_int_t max = qv_obj_get_int(args[2]);
        if (max >= 0 && (size_t)max < len) {
            len = (size_t)max;
        }
    } else if (n_args == 4) {
        qv_int_t off = qv_obj_get_int(args[2]);
        // The offset is clamped rather than refused. In a 10-byte buffer, offset 4 with limit 20
        // transfers 6 bytes, offset 12 transfers none, and a negative offset starts at 0.
        offset = off < 0 ? 0 : (size_t)off > info.len ? info.len : (size_t)off;
        len = info.len - offset;
        qv_int_t max = qv_obj_get_int(args[3]);
        if (max >= 0 && (size_t)max < len) {
            len = (size_t)max;
        }
    }
    int errcode;
    qv_uint_t n = qv_stream_rw(args[0], (byte *)info.buf + offset, len, &errcode, flags);
    if (errcode != 0) {
        // None here means that no byte moved, as qv_stream_rw clears the code after partial
        // progress; a result of 0 is a transfer that ended without error.
        if (errcode == QV_EAGAIN) {
            return qv_const_none;
        }
        qv_raise_OSError(errcode);
    }
    return qv_obj_new_int_from_uint(n);
}

static qv_obj_t stream_readinto(size_t n_args, const qv_obj_t *args) {
    return stream_transfer(n_args, args, QV_STREAM_RW_READ);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_stream_readinto_obj, 2, 3, stream_readinto);

static qv_obj_t stream_write_method(size_t n_args, const qv_obj_t *args) {
    return stream_transfer(n_args, args, QV_STREAM_RW_WRITE);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_stream_write_obj, 2, 4, stream_write_method);

// ---- control ----------------------------------------------------------------------------------

static qv_obj_t stream_flush(qv_obj_t self_in) {
    return stream_request(self_in, QV_STREAM_OP_FLUSH);
}
QV_DEFINE_CONST_FUN_OBJ_1(qv_stream_flush_obj, stream_flush);

static qv_obj_t stream_close_method(qv_obj_t self_in) {
    return qv_stream_close(self_in);
}
QV_DEFINE_CONST_FUN_OBJ_1(qv_stream_close_obj, stream_close_method);

static qv_obj_t stream_seek_method(size_t n_args, const qv_obj_t *args) {
    int64_t offset = qv_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)qv_obj_get_int(args[2]) : 0;
    // A negative absolute position is refused before the stream is asked. With another whence the
    // offset may be negative, as it is relative.
    if (whence == 0 && offset < 0) {
        qv_raise_OSError(QV_EINVAL);
    }
    int errcode;
    int64_t pos = qv_stream_seek(args[0], offset, whence, &errcode);
    // A negative position is the failure signal of qv_stream_seek, and errcode then holds the
    // reason.
    if (pos < 0) {
        qv_raise_OSError(errcode);
    }
    return qv_obj_new_int_from_ll(pos);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_stream_seek_obj, 2, 3, stream_seek_method);

static qv_obj_t stream_tell(qv_obj_t self_in) {
    // Seeking by 0 from the current position (whence 1) moves nothing and returns where the stream
    // stands. A stream without ioctl raises OSError here as well.
    qv_obj_t args[3] = {self_in, QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_NEW_SMALL_INT(1)};
    return stream_seek_method(3, args);
}
QV_DEFINE_CONST_FUN_OBJ_1(qv_stream_tell_obj, stream_tell);

// Entering a with block yields the stream itself.
QV_DEFINE_CONST_FUN_OBJ_1(qv_stream_enter_obj, qv_identity);

static qv_obj_t stream___exit__(size_t n_args, const qv_obj_t *args) {
    // The exception details in the other arguments are ignored. The None from the close is false,
    // so an exception raised in the with block carries on.
    return qv_stream_close(args[0]);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_stream___exit___obj, 1, 4, stream___exit__);
