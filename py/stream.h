// The stream protocol: how files, consoles, serial ports and in-memory
// streams read and write bytes.
//
// A type is a stream when its protocol slot points to a qv_stream_p_t. The
// record's functions move raw bytes and report I/O failure by returning
// QV_STREAM_ERROR with an error number in *errcode (EAGAIN: nothing
// available now); only errors that are not I/O errors (a closed in-memory
// stream) are raised. The generic methods below, shared by every stream
// type's method table, turn those results into Python values and OSError.
#pragma once

#include "py/obj.h"

// Error numbers the stream layer itself produces (the board's numbering).
#define QV_EAGAIN (11)
#define QV_EINVAL (22)
#define QV_EFBIG (27)

#define QV_STREAM_ERROR ((qv_uint_t)-1)

// ioctl requests.
#define QV_STREAM_OP_FLUSH (1)
#define QV_STREAM_OP_SEEK (2) // arg: qv_stream_seek_t *, updated with the new position
#define QV_STREAM_OP_POLL (3) // arg: the flags asked; answer: the flags ready
#define QV_STREAM_OP_CLOSE (4)
#define QV_STREAM_OP_GET_BUFFER_SIZE (11)
#define QV_STREAM_POLL_RD (1)
#define QV_STREAM_POLL_WR (4)

// Flags of qv_stream_rw.
#define QV_STREAM_RW_READ (0)
#define QV_STREAM_RW_ONCE (1)  // return after the first non-empty transfer
#define QV_STREAM_RW_WRITE (2) // use the write function

// What qv_get_stream_raise requires.
#define QV_STREAM_NEEDS_READ (1)
#define QV_STREAM_NEEDS_WRITE (2)
#define QV_STREAM_NEEDS_IOCTL (4)

struct qv_stream_seek_t {
    int64_t offset;
    int whence; // 0 start, 1 current position, 2 end
};

struct qv_stream_p_t {
    uint16_t name; // QV_QSTR_protocol_stream
    // Each returns a count, or QV_STREAM_ERROR with *errcode set. Absent
    // functions are null.
    qv_uint_t (*read)(qv_obj_t obj, void *buf, qv_uint_t size, int *errcode);
    qv_uint_t (*write)(qv_obj_t obj, const void *buf, qv_uint_t size, int *errcode);
    qv_uint_t (*ioctl)(qv_obj_t obj, qv_uint_t request, uintptr_t arg, int *errcode);
    uint8_t is_text : 1; // reads give str (sizes count characters)
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// The stream record of obj, or null.
const qv_stream_p_t *qv_get_stream(qv_obj_t obj);
// The same, or OSError (operation not supported) when it lacks what needs asks.
const qv_stream_p_t *qv_get_stream_raise(qv_obj_t obj, int needs);

// Repeats read (or write, with QV_STREAM_RW_WRITE) until size bytes are
// moved, a call moves nothing, or a call fails; returns the bytes moved.
// *errcode is 0 unless the transfer stopped on an error (an EAGAIN after
// some progress is not one).
qv_uint_t qv_stream_rw(qv_obj_t obj, void *buf, qv_uint_t size, int *errcode, unsigned flags);
// Writes all of buf (OSError on failure); returns the stream itself.
qv_obj_t qv_stream_write(qv_obj_t obj, const void *buf, size_t len, unsigned flags);
// Closes (OSError on failure).
qv_obj_t qv_stream_close(qv_obj_t obj);
// The new position, or -1 with *errcode set.
int64_t qv_stream_seek(qv_obj_t obj, int64_t offset, int whence, int *errcode);
// A print sink over a stream: data is the stream object.
void qv_stream_write_adaptor(void *self, const char *buf, size_t len);
// The next line, or QV_OBJ_NULL at the end (iteration of streams).
qv_obj_t qv_stream_unbuffered_iter(qv_obj_t self_in);

// The generic methods, for the method tables of stream types.
extern const qv_obj_fun_builtin_var_t qv_stream_read_obj;
extern const qv_obj_fun_builtin_var_t qv_stream_readinto_obj;
extern const qv_obj_fun_builtin_var_t qv_stream_unbuffered_readline_obj;
extern const qv_obj_fun_builtin_fixed_t qv_stream_unbuffered_readlines_obj;
extern const qv_obj_fun_builtin_var_t qv_stream_write_obj;
extern const qv_obj_fun_builtin_fixed_t qv_stream_flush_obj;
extern const qv_obj_fun_builtin_fixed_t qv_stream_close_obj;
extern const qv_obj_fun_builtin_var_t qv_stream_seek_obj;
extern const qv_obj_fun_builtin_fixed_t qv_stream_tell_obj;
extern const qv_obj_fun_builtin_fixed_t qv_stream_enter_obj; // returns the object
extern const qv_obj_fun_builtin_var_t qv_stream___exit___obj; // closes
