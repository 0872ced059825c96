// File objects, for every kind of volume: one pair of types (TextIOWrapper,
// reads give str; FileIO, reads give bytes) sharing one method table and the
// generic stream methods, and one parser of open()'s mode letters. What a
// file is made of (a FAT library record, a host file) is the volume's: a
// small table of operations and the state they work on, which lives inside
// the file object.
//
// A file is open while its ops pointer is set; close clears it first, so
// closing twice is fine and any other use of a closed file raises
// ValueError. Files close themselves when collected (__del__).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// open()'s access as the FAT library's open flags, which every volume
// understands.
#define QV_FILE_READ (0x01)
#define QV_FILE_WRITE (0x02)
#define QV_FILE_CREATE_NEW (0x04)    // fails when it exists
#define QV_FILE_CREATE_ALWAYS (0x08) // truncates when it exists
#define QV_FILE_OPEN_ALWAYS (0x10)   // creates when missing
#define QV_FILE_APPEND (0x30)        // open always, writing at the end

struct qv_file_mode_t {
    uint8_t flags;
    bool binary;
};

// Parses mode one letter at a time: exactly one of r, w, x, a, at most one
// "+", at most one of b and t; anything else raises ValueError naming mode.
qv_file_mode_t qv_file_parse_mode(qv_obj_t mode);

// A volume's file operations. Each returns 0 or a positive error number
// (the board's numbering).
struct qv_file_ops_t {
    int (*read)(void *state, void *buf, size_t size, size_t *done);
    int (*write)(void *state, const void *buf, size_t size, size_t *done);
    // *offset from whence (0 start, 1 current, 2 end) in, the new position out.
    int (*seek)(void *state, int64_t *offset, int whence);
    int (*flush)(void *state);
    int (*close)(void *state);
    // The source reader's buffer for these files; 0 for its default.
    size_t buffer_size;
};

struct qv_file_obj_t {
    qv_obj_base_t base;
    const qv_file_ops_t *ops; // null: closed
    alignas(8) uint8_t state[];
};

extern const qv_obj_type_t qv_type_textio;
extern const qv_obj_type_t qv_type_fileio;

// A closed file of the mode's type with state_size zeroed bytes of state;
// the volume opens into the state and then sets ops. A volume that fails
// frees it again with m_free.
qv_file_obj_t *qv_file_new(const qv_file_mode_t *mode, size_t state_size);
