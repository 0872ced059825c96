// The memory reader: a byte source over a buffer (REPL lines, exec/eval/
// compile strings, sources already in memory).
#include "py/reader.h"

namespace {

qv_uint_t mem_readbyte(void *data) {
    qv_reader_mem_t *reader = static_cast<qv_reader_mem_t *>(data);
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return QV_READER_EOF;
}

void mem_close(void *data) {
    qv_reader_mem_t *reader = static_cast<qv_reader_mem_t *>(data);
    if (reader->free_len != QV_READER_MEM_NOT_OWNED && reader->free_len != QV_READER_MEM_IN_ROM) {
        m_del(char, (void *)reader->beg, reader->free_len);
    }
    m_del_obj(qv_reader_mem_t, reader);
}

} // namespace

void qv_reader_new_mem(qv_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    qv_reader_mem_t *mem = m_new_obj(qv_reader_mem_t);
    mem->free_len = free_len;
    mem->beg = buf;
    mem->cur = buf;
    mem->end = buf + len;
    reader->data = mem;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
