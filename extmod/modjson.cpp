// The json module: values to JSON text and back.
//
// Writing is the object printers' PRINT_JSON form; this module only picks
// the separators and the sink. Reading is one pass over the input with one
// character of look-ahead and an explicit stack of open containers, so deep
// nesting costs heap, not machine stack. The reader is lenient where that
// costs nothing: commas and colons are optional, closing brackets are not
// matched by kind and any scalar may be a key.
#include <string.h>

#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"

#include "shared-module/decoded_objects.h"

extern const qv_obj_module_t json_module;

namespace {

// ---- writing ------------------------------------------------------------------------------

void set_separators(qv_print_ext_t *print, qv_obj_t separators) {
    print->item_separator = ", ";
    print->key_separator = ": ";
    if (separators != qv_const_none) {
        qv_obj_t *items;
        qv_obj_get_array_fixed_n(separators, 2, &items);
        print->item_separator = qv_obj_str_get_str(items[0]);
        print->key_separator = qv_obj_str_get_str(items[1]);
    }
}

qv_obj_t json_dump(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_separators };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_obj, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_stream, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_separators, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_print_ext_t print;
    set_separators(&print, args[ARG_separators].u_obj);
    qv_obj_t stream = args[ARG_stream].u_obj;
    qv_get_stream_raise(stream, QV_STREAM_NEEDS_WRITE);
    print.base = {(void *)stream, qv_stream_write_adaptor};
    qv_obj_print_helper(&print.base, args[ARG_obj].u_obj, PRINT_JSON);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// The text grows by half again whenever it is full: a long text costs a few
// reallocations rather than one every few bytes.
void text_sink_strn(void *data, const char *str, size_t len) {
    vstr_t *text = (vstr_t *)data;
    if (text->alloc - text->len < len) {
        vstr_ensure_extra(text, len > text->len / 2 ? len : text->len / 2);
    }
    memcpy(vstr_add_len(text, len), str, len);
}

qv_obj_t json_dumps(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_obj, ARG_separators };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_obj, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_separators, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_print_ext_t print;
    set_separators(&print, args[ARG_separators].u_obj);
    vstr_t vstr;
    vstr_init(&vstr, 8);
    print.base = {&vstr, text_sink_strn};
    qv_obj_print_helper(&print.base, args[ARG_obj].u_obj, PRINT_JSON);
    // The printers write valid UTF-8 only.
    return qv_obj_new_str_type_from_vstr(&qv_type_str, &vstr);
}
QV_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

// ---- the input ----------------------------------------------------------------------------

// Bytes asked of a readinto method at a time.
constexpr size_t READINTO_CHUNK = 64;
constexpr int EIO = 5;

enum json_source_t : uint8_t {
    SOURCE_MEMORY,   // loads: the argument's buffer
    SOURCE_STREAM,   // a stream object, read one byte at a time
    SOURCE_READINTO, // any object with readinto, read in chunks
};

struct json_stream_t {
    json_source_t source;
    byte cur;        // the look-ahead character; 0 at the end of the input
    const byte *pos; // unread bytes already in memory (the buffer, or the last chunk)
    const byte *end;
    qv_obj_t stream_obj;
    qv_uint_t (*read)(qv_obj_t obj, void *buf, qv_uint_t size, int *errcode);
    qv_obj_t readinto_call[3]; // the bound method and its argument, a bytearray
    str_cache_t strings;
};

// Calls readinto(buffer) for the next chunk. The buffer is an ordinary heap
// bytearray: the method may keep it or resize it, so its storage is looked
// up again after every call and the count checked against it.
void readinto_refill(json_stream_t *s) {
    qv_obj_t result = qv_call_method_n_kw(1, 0, s->readinto_call);
    if (result == qv_const_none) {
        qv_raise_OSError(QV_EAGAIN);
    }
    qv_int_t n = qv_obj_get_int(result);
    qv_buffer_info_t info;
    qv_get_buffer_raise(s->readinto_call[2], &info, QV_BUFFER_READ);
    if (n < 0 || (size_t)n > info.len || (size_t)n > READINTO_CHUNK) {
        qv_raise_OSError(EIO);
    }
    s->pos = (const byte *)info.buf;
    s->end = s->pos + n;
}

byte next_slow(json_stream_t *s);

QV_ALWAYSINLINE byte next(json_stream_t *s) {
    if (QV_LIKELY(s->pos < s->end)) {
        return s->cur = *s->pos++;
    }
    return next_slow(s);
}

// The next character once the bytes in memory are used up.
QV_NOINLINE byte next_slow(json_stream_t *s) {
    s->cur = 0;
    if (s->source == SOURCE_STREAM) {
        int errcode = 0;
        byte c;
        qv_uint_t n = s->read(s->stream_obj, &c, 1, &errcode);
        if (n == QV_STREAM_ERROR) {
            qv_raise_OSError(errcode);
        }
        if (n != 0) {
            s->cur = c;
        }
    } else if (s->source == SOURCE_READINTO) {
        readinto_refill(s);
        if (s->pos < s->end) {
            s->cur = *s->pos++;
        }
    }
    return s->cur;
}

// The current character, then the next becomes current.
QV_ALWAYSINLINE byte take(json_stream_t *s) {
    byte c = s->cur;
    next(s);
    return c;
}

// ---- parsing ------------------------------------------------------------------------------

[[noreturn]] void raise_syntax() {
    qv_raise_ValueError(QV_ERROR_TEXT("syntax error in JSON"));
}

unichar read_hex4(json_stream_t *s) {
    unichar value = 0;
    for (int i = 0; i < 4; ++i) {
        byte c = take(s);
        if (!unichar_isxdigit(c)) {
            raise_syntax();
        }
        value = value << 4 | unichar_xdigit_value(c);
    }
    return value;
}

bool is_high_surrogate(unichar c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(unichar c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The text after the opening quote up to the closing one. A \u escape of a
// high surrogate directly followed by one of a low surrogate is one
// character; a lone surrogate is kept as it is.
qv_obj_t read_string(json_stream_t *s, vstr_t *text) {
    static const struct {
        char escape;
        char value;
    } escapes[] = {{'b', 8}, {'f', 12}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
    vstr_reset(text);
    unichar high = 0; // a high surrogate waiting for its partner
    for (;;) {
        if (high == 0 && s->cur != '"' && s->cur != '\\' && s->cur != 0) {
            // A run of plain characters: the look-ahead and what follows it
            // in memory, copied at once.
            const byte *run = s->pos;
            while (run < s->end && *run != '"' && *run != '\\' && *run != 0) {
                ++run;
            }
            vstr_add_byte(text, s->cur);
            vstr_add_strn(text, (const char *)s->pos, run - s->pos);
            s->pos = run;
            next(s);
            continue;
        }
        byte c = take(s);
        if (c == 0) {
            raise_syntax();
        }
        if (c == '\\') {
            c = take(s);
            if (c == 0) {
                raise_syntax();
            }
            if (c == 'u') {
                unichar code = read_hex4(s);
                if (high != 0 && is_low_surrogate(code)) {
                    code = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
                    high = 0;
                } else {
                    if (high != 0) {
                        vstr_add_char(text, high);
                    }
                    high = is_high_surrogate(code) ? code : 0;
                    if (high != 0) {
                        continue;
                    }
                }
                vstr_add_char(text, code);
                continue;
            }
            for (const auto &e : escapes) {
                if (c == e.escape) {
                    c = e.value;
                    break;
                }
            }
        } else if (c == '"') {
            if (high != 0) {
                vstr_add_char(text, high);
            }
            break;
        }
        if (high != 0) {
            vstr_add_char(text, high);
            high = 0;
        }
        vstr_add_byte(text, c);
    }
    return str_cache_new_str(&s->strings, text->buf, text->len);
}

bool is_number_char(byte c) {
    return unichar_isdigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

qv_obj_t read_number(json_stream_t *s, byte first, vstr_t *text) {
    vstr_reset(text);
    vstr_add_byte(text, first);
    bool is_float = false;
    bool plain = unichar_isdigit(first) || unichar_isdigit(s->cur); // [-]digits so far
    uint32_t value = unichar_isdigit(first) ? first - '0' : 0; // meaningful up to nine digits
    while (is_number_char(s->cur)) {
        byte c = take(s);
        is_float = is_float || c == '.' || c == 'e' || c == 'E';
        plain = plain && unichar_isdigit(c);
        value = value * 10 + (c - '0');
        vstr_add_byte(text, c);
    }
    if (is_float) {
        return qv_parse_num_decimal(text->buf, text->len, false, false, nullptr);
    }
    // Up to nine digits, optionally negative: a small integer, as the
    // integer reader would give.
    size_t digits = text->len - (first == '-');
    if (plain && digits <= 9) {
        return QV_OBJ_NEW_SMALL_INT(first == '-' ? -(qv_int_t)value : (qv_int_t)value);
    }
    return qv_parse_num_integer(text->buf, text->len, 10, nullptr);
}

void expect(json_stream_t *s, const char *rest) {
    for (; *rest != '\0'; ++rest) {
        if (take(s) != (byte)*rest) {
            raise_syntax();
        }
    }
}

// The open containers: the current one, its kind and its pending key, and
// the enclosing ones in a list (made at the first nesting).
struct json_containers_t {
    qv_obj_t current; // null while none is open
    bool is_dict;
    qv_obj_t key; // the dict's pending key, null when none
    qv_obj_t stack;
};

void add_value(json_containers_t *c, qv_obj_t value) {
    if (!c->is_dict) {
        qv_obj_list_append(c->current, value);
    } else if (c->key != QV_OBJ_NULL) {
        qv_obj_dict_store(c->current, c->key, value);
        c->key = QV_OBJ_NULL;
    } else if (qv_obj_is_type(value, &qv_type_list) || qv_obj_is_type(value, &qv_type_dict)) {
        raise_syntax();
    } else {
        c->key = value;
    }
}

void open_container(json_containers_t *c, qv_obj_t container) {
    if (c->current != QV_OBJ_NULL) {
        add_value(c, container);
        if (c->stack == QV_OBJ_NULL) {
            c->stack = qv_obj_new_list(1, nullptr);
            qv_obj_list_set_len(c->stack, 0);
        }
        qv_obj_list_append(c->stack, c->current);
    }
    c->current = container;
    c->is_dict = qv_obj_is_type(container, &qv_type_dict);
    c->key = QV_OBJ_NULL;
}

// True when the closed container was the outermost one (the result).
bool close_container(json_containers_t *c) {
    if (c->current == QV_OBJ_NULL) {
        raise_syntax();
    }
    size_t depth = 0;
    qv_obj_t *items = nullptr;
    if (c->stack != QV_OBJ_NULL) {
        qv_obj_list_get(c->stack, &depth, &items);
    }
    if (depth == 0) {
        return true;
    }
    c->current = qv_obj_list_pop(c->stack, depth - 1);
    c->is_dict = qv_obj_is_type(c->current, &qv_type_dict);
    // The key a nested container was stored under has been used.
    c->key = QV_OBJ_NULL;
    return false;
}

qv_obj_t parse(json_stream_t *s, bool return_first) {
    vstr_t text;
    vstr_init(&text, 8);
    json_containers_t c = {QV_OBJ_NULL, false, QV_OBJ_NULL, QV_OBJ_NULL};
    qv_obj_t result;
    str_cache_init(&s->strings);
    next(s);
    for (;;) {
        byte ch = take(s);
        qv_obj_t value;
        switch (ch) {
            case 0:
                raise_syntax();
            case '\t':
            case '\n':
            case '\r':
            case ' ':
            case ',':
            case ':':
                continue;
            case '"':
                value = read_string(s, &text);
                break;
            case 't':
                expect(s, "rue");
                value = qv_const_true;
                break;
            case 'f':
                expect(s, "alse");
                value = qv_const_false;
                break;
            case 'n':
                expect(s, "ull");
                value = qv_const_none;
                break;
            case '[':
            case '{':
                open_container(&c, ch == '[' ? qv_obj_new_list(0, nullptr) : decoded_new_dict(0));
                continue;
            case ']':
            case '}':
                if (close_container(&c)) {
                    result = c.current;
                    goto done;
                }
                continue;
            default:
                if (ch != '-' && !unichar_isdigit(ch)) {
                    raise_syntax();
                }
                value = read_number(s, ch, &text);
                break;
        }
        if (c.current == QV_OBJ_NULL) {
            result = value;
            goto done;
        }
        add_value(&c, value);
    }
done:
    vstr_clear(&text);
    if (!return_first) {
        while (unichar_isspace(s->cur)) {
            next(s);
        }
        if (s->cur != 0) {
            raise_syntax();
        }
    }
    return result;
}

qv_obj_t json_load(qv_obj_t stream_obj) {
    json_stream_t s = {};
    s.stream_obj = stream_obj;
    if (qv_get_stream(stream_obj) != nullptr) {
        s.source = SOURCE_STREAM;
        s.read = qv_get_stream_raise(stream_obj, QV_STREAM_NEEDS_READ)->read;
    } else {
        s.source = SOURCE_READINTO;
        qv_load_method(stream_obj, QV_QSTR_readinto, s.readinto_call);
        s.readinto_call[2] = qv_obj_new_bytearray(READINTO_CHUNK, nullptr);
    }
    return parse(&s, true);
}
QV_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

qv_obj_t json_loads(qv_obj_t text) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(text, &info, QV_BUFFER_READ);
    json_stream_t s = {};
    s.source = SOURCE_MEMORY;
    s.pos = (const byte *)info.buf;
    s.end = s.pos + info.len;
    return parse(&s, false);
}
QV_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

const qv_rom_map_elem_t json_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_json)},
    {QV_ROM_QSTR(QV_QSTR_dump), QV_ROM_PTR(&json_dump_obj)},
    {QV_ROM_QSTR(QV_QSTR_dumps), QV_ROM_PTR(&json_dumps_obj)},
    {QV_ROM_QSTR(QV_QSTR_load), QV_ROM_PTR(&json_load_obj)},
    {QV_ROM_QSTR(QV_QSTR_loads), QV_ROM_PTR(&json_loads_obj)},
};
QV_DEFINE_CONST_DICT(json_globals, json_globals_table);

} // namespace

QV_DEFINE_CONST_MODULE(json_module, json_globals);
