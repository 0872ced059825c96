// The source reader over a file, for the lexer (py/reader.h): the file
// opened "rb" through the virtual filesystem, read through a small buffer so
// that compiling needs little RAM.
#include "extmod/vfs.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr size_t DEFAULT_BUFFER = 25;

struct file_reader_t {
    qv_obj_t file;
    size_t size; // of buf
    size_t len;  // bytes in buf
    size_t pos;
    bool more;   // the last fill was complete, so the file may go on
    byte buf[];
};

// One read into the buffer; a failure raises, so that a file that cannot
// be read to its end is never compiled in part.
void fill(file_reader_t *reader) {
    int errcode;
    reader->len = qv_stream_rw(reader->file, reader->buf, reader->size, &errcode, QV_STREAM_RW_ONCE);
    if (errcode != 0) {
        qv_raise_OSError(errcode);
    }
    reader->pos = 0;
    reader->more = reader->len == reader->size;
}

qv_uint_t reader_readbyte(void *data) {
    file_reader_t *reader = (file_reader_t *)data;
    if (reader->pos == reader->len) {
        if (!reader->more) {
            return QV_READER_EOF;
        }
        fill(reader);
        if (reader->len == 0) {
            return QV_READER_EOF;
        }
    }
    return reader->buf[reader->pos++];
}

void reader_close(void *data) {
    file_reader_t *reader = (file_reader_t *)data;
    // The file was only read: nothing is lost if closing it fails.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_stream_close(reader->file);
        nlr_pop();
    }
    m_free(reader);
}

} // namespace

void qv_reader_new_file(qv_reader_t *reader, qstr filename) {
    qv_obj_t file = qv_vfs_open(QV_OBJ_NEW_QSTR(filename), "rb");
    const qv_stream_p_t *stream = qv_get_stream_raise(file, QV_STREAM_NEEDS_READ | QV_STREAM_NEEDS_IOCTL);
    int errcode;
    qv_uint_t size = stream->ioctl(file, QV_STREAM_OP_GET_BUFFER_SIZE, 0, &errcode);
    if (size == QV_STREAM_ERROR || size == 0) {
        size = DEFAULT_BUFFER;
    } else {
        size = size < 9 ? 9 : size > 255 ? 255 : size;
    }
    file_reader_t *state = (file_reader_t *)m_malloc(sizeof(file_reader_t) + size);
    state->file = file;
    state->size = size;
    fill(state);
    reader->data = state;
    reader->readbyte = reader_readbyte;
    reader->close = reader_close;
}
