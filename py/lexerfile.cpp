// The lexer's file front door. Kept apart from py/lexer.cpp so that programs
// that only lex memory buffers do not need the filesystem's file reader.
#include "py/lexer.h"

qv_lexer_t *qv_lexer_new_from_file(qstr filename) {
    qv_reader_t reader;
    qv_reader_new_file(&reader, filename);
    return qv_lexer_new(filename, reader);
}
