// MessagePack encoder and decoder over the stream protocol.
//
// Both walk values recursively and check the machine stack at every level,
// so deep nesting (from a file or a serial port) ends in RuntimeError. The
// encoder gathers small items in a 256-byte buffer on its stack and writes
// larger payloads straight from the object, so nothing of the size of the
// message is buffered. The decoder consumes nothing past the value: from a
// stream that can seek (a file, BytesIO) it reads ahead in pieces and seeks
// back over what it did not use when it returns or raises, and from any
// other (a serial port) it reads each item with one exact-size transfer.
// Containers announced on the wire are pre-sized to at most PRESIZE_MAX
// entries and grow from there: a 5-byte header can claim billions of
// entries that never arrive.
#include <string.h>

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"

#include "shared-bindings/msgpack/__init__.h"
#include "shared-module/decoded_objects.h"

namespace {

constexpr size_t PRESIZE_MAX = 16;
// Byte strings are read in pieces of this size, each of which must arrive whole.
constexpr size_t BYTES_PIECE = 256;
// Strings of up to 31 bytes decode from a stack buffer.
constexpr size_t FIXSTR_MAX = 31;

// Small writes are gathered here and reach the stream in pieces of up to
// this size (a stream call per item costs more than the item).
constexpr size_t WRITE_BUFFER = 256;

// What the decoder reads ahead of its items from a stream that can seek.
constexpr size_t READ_AHEAD = 128;
static_assert(READ_AHEAD < 256, "read-ahead positions are bytes");

struct msgpack_stream_t {
    qv_obj_t stream_obj;
    qv_uint_t (*read)(qv_obj_t obj, void *buf, qv_uint_t size, int *errcode);
    qv_uint_t (*write)(qv_obj_t obj, const void *buf, qv_uint_t size, int *errcode);
    qv_uint_t (*ioctl)(qv_obj_t obj, qv_uint_t request, uintptr_t arg, int *errcode);
    int errcode;
    size_t pending; // bytes of out not yet written
    bool seekable;  // reads go through ahead
    byte ahead_pos; // the next unused byte of ahead
    byte ahead_len; // the bytes read into ahead
    union {
        byte out[WRITE_BUFFER]; // the encoder's
        struct {
            str_cache_t strings;
            byte ahead[READ_AHEAD];
        } in; // the decoder's
    };
};

[[noreturn]] void raise_eof() {
    qv_raise_msg(&qv_type_EOFError, nullptr);
}

// ---- writing ------------------------------------------------------------------------------

// Writes all of buf to the stream; an empty payload is never handed to it,
// which could take it for the end of the stream.
void write_through(msgpack_stream_t *s, const void *buf, size_t len) {
    const byte *p = (const byte *)buf;
    while (len > 0) {
        s->errcode = 0;
        qv_uint_t n = s->write(s->stream_obj, p, len, &s->errcode);
        if (n == QV_STREAM_ERROR) {
            qv_raise_OSError(s->errcode);
        }
        if (n == 0) {
            raise_eof();
        }
        n = n < len ? n : len;
        p += n;
        len -= n;
    }
}

void flush(msgpack_stream_t *s) {
    size_t n = s->pending;
    s->pending = 0;
    write_through(s, s->out, n);
}

void write_bytes(msgpack_stream_t *s, const void *buf, size_t len) {
    if (len > WRITE_BUFFER - s->pending) {
        flush(s);
        if (len >= WRITE_BUFFER) {
            write_through(s, buf, len);
            return;
        }
    }
    memcpy(s->out + s->pending, buf, len);
    s->pending += len;
}

// A type byte followed by value in size bytes, big-endian.
void write_header(msgpack_stream_t *s, byte type, uint32_t value, size_t size) {
    byte buf[5] = {type};
    for (size_t i = 0; i < size; ++i) {
        buf[size - i] = (byte)(value >> (8 * i));
    }
    write_bytes(s, buf, size + 1);
}

// base with a 1-byte length, base + 1 with 2 bytes, base + 2 with 4.
void write_size(msgpack_stream_t *s, byte base, size_t n) {
    if (n < 256) {
        write_header(s, base, n, 1);
    } else if (n <= 0xFFFF) {
        write_header(s, base + 1, n, 2);
    } else {
        write_header(s, base + 2, n, 4);
    }
}

// A fixed form (fix_base + n) for n up to fix_max, else a 2- or 4-byte count.
void write_count(msgpack_stream_t *s, byte fix_base, size_t fix_max, byte base16, size_t n) {
    if (n <= fix_max) {
        write_header(s, fix_base + n, 0, 0);
    } else if (n <= 0xFFFF) {
        write_header(s, base16, n, 2);
    } else {
        write_header(s, base16 + 1, n, 4);
    }
}

void write_int(msgpack_stream_t *s, qv_int_t v) {
    if (v >= -31 && v <= 127) {
        write_header(s, (byte)v, 0, 0);
    } else if (v >= -128 && v <= 127) {
        write_header(s, 0xD0, (uint32_t)v, 1);
    } else if (v >= -32768 && v <= 32767) {
        write_header(s, 0xD1, (uint32_t)v, 2);
    } else {
        write_header(s, 0xD2, (uint32_t)v, 4);
    }
}

// Only integers in the small-integer range have an encoding here; an int
// object may hold such a value too.
bool small_int_value(qv_obj_t obj, qv_int_t *value) {
    if (qv_obj_is_small_int(obj)) {
        *value = QV_OBJ_SMALL_INT_VALUE(obj);
        return true;
    }
    if (!qv_obj_is_type(obj, &qv_type_int)) {
        return false;
    }
    byte buf[4];
    if (!qv_obj_int_to_bytes_impl(obj, false, true, sizeof(buf), buf)) {
        return false;
    }
    qv_int_t v = (qv_int_t)((uint32_t)buf[0] | (uint32_t)buf[1] << 8 | (uint32_t)buf[2] << 16 | (uint32_t)buf[3] << 24);
    *value = v;
    return qv_small_int_fits(v);
}

[[noreturn]] void raise_changed_while_packing() {
    qv_raise_RuntimeError(QV_ERROR_TEXT("container changed size while being packed"));
}

void pack(msgpack_stream_t *s, qv_obj_t obj, qv_obj_t default_handler);

void pack_ext(msgpack_stream_t *s, const mod_msgpack_extype_obj_t *ext) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(ext->data, &info, QV_BUFFER_READ);
    // Data of 1, 2, 4, 8 and 16 bytes has a fixed form, 0xD4 .. 0xD8.
    static const byte fixext_of_log2[] = {0xD4, 0xD5, 0xD6, 0xD7, 0xD8};
    byte code = (byte)ext->code;
    size_t n = info.len;
    if (n != 0 && (n & (n - 1)) == 0 && n <= 16) {
        byte header[2] = {fixext_of_log2[__builtin_ctz(n)], code};
        write_bytes(s, header, 2);
    } else {
        write_size(s, 0xC7, n);
        write_bytes(s, &code, 1);
    }
    write_bytes(s, info.buf, n);
}

void pack_array(msgpack_stream_t *s, qv_obj_t obj, qv_obj_t default_handler) {
    size_t n;
    qv_obj_t *items;
    qv_obj_get_array(obj, &n, &items);
    write_count(s, 0x90, 15, 0xDC, n);
    for (size_t i = 0; i < n; ++i) {
        // A default handler may change a list while it is being packed:
        // read its items afresh and stop rather than write a wrong count.
        size_t len;
        qv_obj_get_array(obj, &len, &items);
        if (len != n) {
            raise_changed_while_packing();
        }
        pack(s, items[i], default_handler);
    }
}

void pack_dict(msgpack_stream_t *s, qv_obj_dict_t *dict, qv_obj_t default_handler) {
    size_t n = dict->map.used;
    write_count(s, 0x80, 15, 0xDE, n);
    size_t cur = 0;
    for (size_t i = 0; i < n; ++i) {
        qv_map_elem_t *elem = dict_iter_next(dict, &cur);
        if (elem == nullptr || dict->map.used != n) {
            raise_changed_while_packing();
        }
        // Packing the key may run a handler that moves the table.
        qv_obj_t value = elem->value;
        pack(s, elem->key, default_handler);
        pack(s, value, default_handler);
    }
}

void pack(msgpack_stream_t *s, qv_obj_t obj, qv_obj_t default_handler) {
    qv_cstack_check();
    qv_int_t int_value;
    if (small_int_value(obj, &int_value)) {
        write_int(s, int_value);
    } else if (qv_obj_is_str(obj)) {
        size_t len;
        const char *data = qv_obj_str_get_data(obj, &len);
        if (len <= FIXSTR_MAX) {
            write_header(s, 0xA0 + len, 0, 0);
        } else {
            write_size(s, 0xD9, len);
        }
        write_bytes(s, data, len);
    } else if (qv_obj_is_type(obj, &mod_msgpack_exttype_type)) {
        pack_ext(s, (const mod_msgpack_extype_obj_t *)QV_OBJ_TO_PTR(obj));
    } else if (qv_obj_is_type(obj, &qv_type_tuple) || qv_obj_is_type(obj, &qv_type_list)) {
        pack_array(s, obj, default_handler);
    } else if (qv_obj_is_float(obj)) {
        write_header(s, 0xCA, __builtin_bit_cast(uint32_t, qv_obj_float_get(obj)), 4);
    } else if (qv_obj_is_type(obj, &qv_type_dict)) {
        pack_dict(s, (qv_obj_dict_t *)QV_OBJ_TO_PTR(obj), default_handler);
    } else if (obj == qv_const_none) {
        write_header(s, 0xC0, 0, 0);
    } else if (qv_obj_is_bool(obj)) {
        write_header(s, obj == qv_const_true ? 0xC3 : 0xC2, 0, 0);
    } else {
        qv_buffer_info_t info;
        if (qv_get_buffer(obj, &info, QV_BUFFER_READ)) {
            write_size(s, 0xC4, info.len);
            write_bytes(s, info.buf, info.len);
        } else if (default_handler == qv_const_none) {
            qv_raise_ValueError(QV_ERROR_TEXT("no MessagePack encoding for this type"));
        } else {
            pack(s, qv_call_function_1(default_handler, obj), qv_const_none);
        }
    }
}

// ---- reading ------------------------------------------------------------------------------

// One read call; what it returns is at most size bytes.
size_t read_some(msgpack_stream_t *s, void *buf, size_t size) {
    s->errcode = 0;
    qv_uint_t n = s->read(s->stream_obj, buf, size, &s->errcode);
    if (n == QV_STREAM_ERROR) {
        qv_raise_OSError(s->errcode);
    }
    return n < size ? n : size;
}

// Reads exactly len bytes (len > 0): what was read ahead, then one call of
// the stream, straight into buf or (for a small rest from a stream that can
// seek) into a fresh read-ahead. A stream with none of the len bytes left
// is EOFError, one with only some a ValueError.
void read_exact(msgpack_stream_t *s, void *buf, size_t len) {
    byte *out = (byte *)buf;
    size_t have = s->ahead_len - s->ahead_pos;
    if (have >= len) {
        memcpy(out, s->in.ahead + s->ahead_pos, len);
        s->ahead_pos += len;
        return;
    }
    memcpy(out, s->in.ahead + s->ahead_pos, have);
    s->ahead_pos = s->ahead_len = 0;
    size_t rest = len - have;
    size_t got;
    if (s->seekable && rest < READ_AHEAD) {
        s->ahead_len = (byte)read_some(s, s->in.ahead, READ_AHEAD);
        got = rest < s->ahead_len ? rest : s->ahead_len;
        memcpy(out + have, s->in.ahead, got);
        s->ahead_pos = (byte)got;
    } else {
        got = read_some(s, out + have, rest);
    }
    if (have + got == 0) {
        raise_eof();
    }
    if (got < rest) {
        qv_raise_ValueError(QV_ERROR_TEXT("MessagePack data ends early"));
    }
}

// Hands back to the stream what was read ahead and not used.
bool unread(msgpack_stream_t *s) {
    qv_stream_seek_t seek = {-(int64_t)(s->ahead_len - s->ahead_pos), 1};
    s->ahead_pos = s->ahead_len = 0;
    return seek.offset == 0 ||
           s->ioctl(s->stream_obj, QV_STREAM_OP_SEEK, (uintptr_t)&seek, &s->errcode) != QV_STREAM_ERROR;
}

void unread_or_raise(msgpack_stream_t *s) {
    if (!unread(s)) {
        qv_raise_OSError(s->errcode);
    }
}

// An unsigned big-endian number of size bytes (1, 2, 4 or 8), one transfer.
uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    byte buf[8];
    read_exact(s, buf, size);
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        v = v << 8 | buf[i];
    }
    return v;
}

// A size as big as size_t can count; a wider one cannot be held anyway.
size_t read_length(msgpack_stream_t *s, size_t size) {
    return (size_t)read_uint(s, size);
}

qv_obj_t read_bytes(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t done = 0; done < len;) {
        size_t piece = len - done < BYTES_PIECE ? len - done : BYTES_PIECE;
        read_exact(s, vstr.buf + done, piece);
        done += piece;
    }
    return qv_obj_new_bytes_from_vstr(&vstr);
}

qv_obj_t read_str(msgpack_stream_t *s, size_t len) {
    if (len <= FIXSTR_MAX) {
        char buf[QV_ALIGN_UP(FIXSTR_MAX, 8)];
        if (len > 0) {
            read_exact(s, buf, len);
        }
        return str_cache_new_str(&s->in.strings, buf, len);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    read_exact(s, vstr.buf, len);
    return qv_obj_new_str_from_vstr(&vstr);
}

qv_obj_t unpack(msgpack_stream_t *s, qv_obj_t ext_hook, bool use_list);

qv_obj_t read_array(msgpack_stream_t *s, size_t n, qv_obj_t ext_hook, bool use_list) {
    qv_obj_t list = qv_obj_new_list(n < PRESIZE_MAX ? n : PRESIZE_MAX, nullptr);
    qv_obj_list_set_len(list, 0);
    for (size_t i = 0; i < n; ++i) {
        qv_obj_list_append(list, unpack(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_list_get(list, &len, &items);
    return qv_obj_new_tuple(len, items);
}

qv_obj_t read_map(msgpack_stream_t *s, size_t n, qv_obj_t ext_hook, bool use_list) {
    qv_obj_t dict = decoded_new_dict(n < PRESIZE_MAX ? n : PRESIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
        qv_obj_t key = unpack(s, ext_hook, use_list);
        qv_obj_dict_store(dict, key, unpack(s, ext_hook, use_list));
    }
    return dict;
}

qv_obj_t read_ext(msgpack_stream_t *s, size_t len, qv_obj_t ext_hook) {
    int32_t code = (int8_t)read_uint(s, 1);
    qv_obj_t data = read_bytes(s, len);
    if (ext_hook != qv_const_none) {
        // The hook may use the stream: it finds it just past this value.
        unread_or_raise(s);
        return qv_call_function_2(ext_hook, QV_OBJ_NEW_SMALL_INT(code), data);
    }
    return mod_msgpack_exttype_new(code, data);
}

qv_obj_t new_int_from_u64(uint64_t v) {
    return v <= (uint64_t)QV_SMALL_INT_MAX ? QV_OBJ_NEW_SMALL_INT((qv_int_t)v) : qv_obj_new_int_from_ull(v);
}

qv_obj_t new_int_from_i64(int64_t v) {
    return v >= QV_SMALL_INT_MIN && v <= QV_SMALL_INT_MAX ? QV_OBJ_NEW_SMALL_INT((qv_int_t)v)
                                                          : qv_obj_new_int_from_ll(v);
}

qv_obj_t unpack(msgpack_stream_t *s, qv_obj_t ext_hook, bool use_list) {
    qv_cstack_check();
    byte b = (byte)read_uint(s, 1);
    if (b <= 0x7F || b >= 0xE0) {
        return QV_OBJ_NEW_SMALL_INT((int8_t)b);
    }
    switch (b & 0xF0) {
        case 0x80:
            return read_map(s, b & 0x0F, ext_hook, use_list);
        case 0x90:
            return read_array(s, b & 0x0F, ext_hook, use_list);
        case 0xA0:
        case 0xB0:
            return read_str(s, b & 0x1F);
        default:
            break;
    }
    // Forms with a 1-, 2- or 4-byte length are three consecutive type bytes.
    static const byte length_size[3] = {1, 2, 4};
    switch (b) {
        case 0xC0:
            return qv_const_none;
        case 0xC2:
            return qv_const_false;
        case 0xC3:
            return qv_const_true;
        case 0xC4:
        case 0xC5:
        case 0xC6:
            return read_bytes(s, read_length(s, length_size[b - 0xC4]));
        case 0xC7:
        case 0xC8:
        case 0xC9:
            return read_ext(s, read_length(s, length_size[b - 0xC7]), ext_hook);
        case 0xCA:
            return qv_obj_new_float(__builtin_bit_cast(float, (uint32_t)read_uint(s, 4)));
        case 0xCB:
            return qv_obj_new_float((float)__builtin_bit_cast(double, read_uint(s, 8)));
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return new_int_from_u64(read_uint(s, (size_t)1 << (b - 0xCC)));
        case 0xD0:
            return QV_OBJ_NEW_SMALL_INT((int8_t)read_uint(s, 1));
        case 0xD1:
            return QV_OBJ_NEW_SMALL_INT((int16_t)read_uint(s, 2));
        case 0xD2:
            return new_int_from_i64((int32_t)read_uint(s, 4));
        case 0xD3:
            return new_int_from_i64((int64_t)read_uint(s, 8));
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xD8:
            return read_ext(s, (size_t)1 << (b - 0xD4), ext_hook);
        case 0xD9:
        case 0xDA:
        case 0xDB:
            return read_str(s, read_length(s, length_size[b - 0xD9]));
        case 0xDC:
        case 0xDD:
            return read_array(s, read_length(s, length_size[b - 0xDC + 1]), ext_hook, use_list);
        case 0xDE:
        case 0xDF:
            return read_map(s, read_length(s, length_size[b - 0xDE + 1]), ext_hook, use_list);
        default:
            qv_raise_ValueError(QV_ERROR_TEXT("invalid MessagePack type byte"));
    }
}

void stream_init(msgpack_stream_t *s, qv_obj_t stream_obj, int needs) {
    const qv_stream_p_t *proto = qv_get_stream_raise(stream_obj, needs);
    s->stream_obj = stream_obj;
    s->read = proto->read;
    s->write = proto->write;
    s->ioctl = proto->ioctl;
    s->errcode = 0;
    s->pending = 0;
    s->seekable = false;
    s->ahead_pos = s->ahead_len = 0;
}

} // namespace

void shared_module_msgpack_pack(qv_obj_t obj, qv_obj_t stream, qv_obj_t default_handler) {
    msgpack_stream_t s;
    stream_init(&s, stream, QV_STREAM_NEEDS_WRITE);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        pack(&s, obj, default_handler);
        nlr_pop();
        flush(&s);
    } else {
        // What was encoded before the failure still reaches the stream.
        flush(&s);
        nlr_jump(nlr.ret_val);
    }
}

qv_obj_t shared_module_msgpack_unpack(qv_obj_t stream, qv_obj_t ext_hook, bool use_list) {
    msgpack_stream_t s;
    stream_init(&s, stream, QV_STREAM_NEEDS_READ);
    str_cache_init(&s.in.strings);
    if (!qv_get_stream(stream)->is_text && s.ioctl != nullptr) {
        // Seeking by nothing tells whether the stream can seek at all.
        qv_stream_seek_t here = {0, 1};
        s.seekable = s.ioctl(stream, QV_STREAM_OP_SEEK, (uintptr_t)&here, &s.errcode) != QV_STREAM_ERROR;
    }
    if (!s.seekable) {
        return unpack(&s, ext_hook, use_list);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_t value = unpack(&s, ext_hook, use_list);
        nlr_pop();
        unread_or_raise(&s);
        return value;
    }
    // The stream stops where the failure was found, as without reading
    // ahead; the failure, not a failing seek, is what is reported.
    unread(&s);
    nlr_jump(nlr.ret_val);
}
