// The errno module: the board's error numbers (its C library's, which the
// host's need not match) and the texts OSError messages use.

#include "py/builtin.h"
#include "py/map.h"
#include "py/runtime.h"

// X(name qstr, number), in the module's order. EFBIG, which in-memory streams
// raise when they would grow too large, comes last.
#define ERRNO_TABLE(X)               \
    X(QV_QSTR_EPERM, 1)          \
    X(QV_QSTR_ENOENT, 2)         \
    X(QV_QSTR_EIO, 5)            \
    X(QV_QSTR_EBADF, 9)          \
    X(QV_QSTR_EAGAIN, 11)        \
    X(QV_QSTR_ENOMEM, 12)        \
    X(QV_QSTR_EACCES, 13)        \
    X(QV_QSTR_EEXIST, 17)        \
    X(QV_QSTR_ENODEV, 19)        \
    X(QV_QSTR_EISDIR, 21)        \
    X(QV_QSTR_EINVAL, 22)        \
    X(QV_QSTR_ENOSPC, 28)        \
    X(QV_QSTR_EROFS, 30)         \
    X(QV_QSTR_EOPNOTSUPP, 95)    \
    X(QV_QSTR_EADDRINUSE, 112)   \
    X(QV_QSTR_ECONNABORTED, 113) \
    X(QV_QSTR_ECONNRESET, 104)   \
    X(QV_QSTR_ENOBUFS, 105)      \
    X(QV_QSTR_ENOTCONN, 128)     \
    X(QV_QSTR_ETIMEDOUT, 116)    \
    X(QV_QSTR_ECONNREFUSED, 111) \
    X(QV_QSTR_EHOSTUNREACH, 118) \
    X(QV_QSTR_EALREADY, 120)     \
    X(QV_QSTR_EINPROGRESS, 119)  \
    X(QV_QSTR_EFBIG, 27)

// One list of names and numbers is expanded twice, into the number-to-name dictionary errorcode
// and into the module's name-to-number constants, so the two cannot drift apart. qv_errno_to_str
// searches that dictionary; qv_common_errno_to_str builds on it, preferring a descriptive text for
// a few numbers and falling back to the bare name. A new error needs one entry in the list, and a
// descriptive text only if wanted.
#define ERRORCODE_ENTRY(name, number) {QV_ROM_INT(number), QV_ROM_QSTR(name)},
static const qv_rom_map_elem_t errorcode_table[] = {ERRNO_TABLE(ERRORCODE_ENTRY)};
#undef ERRORCODE_ENTRY
static QV_DEFINE_CONST_DICT(errorcode_dict, errorcode_table);

#define CONSTANT_ENTRY(name, number) {QV_ROM_QSTR(name), QV_ROM_INT(number)},
static const qv_rom_map_elem_t errno_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_errno)},
    {QV_ROM_QSTR(QV_QSTR_errorcode), QV_ROM_PTR(&errorcode_dict)},
    ERRNO_TABLE(CONSTANT_ENTRY)
};
#undef CONSTANT_ENTRY
static QV_DEFINE_CONST_DICT(errno_globals, errno_globals_table);
QV_DEFINE_CONST_MODULE(qv_module_errno, errno_globals);

// Searches the constant errorcode dictionary without inserting anything. An unlisted number gives
// QV_QSTRnull: 2 gives ENOENT, 3 gives QV_QSTRnull.
qstr qv_errno_to_str(qv_obj_t errno_val) {
    qv_map_elem_t *elem =
        qv_map_lookup((qv_map_t *)&errorcode_dict.map, errno_val, QV_MAP_LOOKUP);
    return elem == nullptr ? (qstr)QV_QSTRnull : QV_OBJ_QSTR_VALUE(elem->value);
}

// The descriptive texts, for the errors a user is most likely to meet.
struct errno_text_t {
    // Eight bits suffice because the numbers with a text reach only 30; a text for a number above
    // 255 would need a wider field.
    uint8_t number;
    qv_rom_error_text_t text;
};

// The result is either buf, filled with a text, or the characters of the name's qstr, with buf
// untouched. Callers must therefore use the returned pointer and not buf, and expect null for an
// unlisted number.
const char *qv_common_errno_to_str(qv_obj_t errno_val, char *buf, size_t len) {
    static const errno_text_t descriptions[] = {
        {1, QV_ERROR_TEXT("Operation not permitted")},
        {2, QV_ERROR_TEXT("No such file/directory")},
        {5, QV_ERROR_TEXT("Input/output error")},
        {13, QV_ERROR_TEXT("Permission denied")},
        {17, QV_ERROR_TEXT("File exists")},
        {19, QV_ERROR_TEXT("No such device")},
        {22, QV_ERROR_TEXT("Invalid argument")},
        {28, QV_ERROR_TEXT("No space left on device")},
        {30, QV_ERROR_TEXT("Read-only filesystem")},
    };
    qstr name = qv_errno_to_str(errno_val);
    if (name == QV_QSTRnull) {
        return nullptr;
    }
    qv_int_t number = QV_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_text_t &d : descriptions) {
        // A text longer than len is passed over, so a small buffer yields the short name: 2 then
        // gives ENOENT.
        if (d.number == number && decompress_length(d.text) <= len) {
            return decompress(d.text, buf);
        }
    }
    return qstr_str(name);
}
