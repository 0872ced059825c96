// The host programs' port, shared by quorrel (this machine's terminal and
// files) and quorrel-m33 (the same through QEMU's semihosting): sys.stdin,
// sys.stdout and sys.stderr, the print sinks, input()'s line reader, the
// report of a jump that found no handler, and the host's files as the volume
// at "/". Each program gives the few host calls that differ in the two
// tables below, which it defines once.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct vstr_t;

// ---- the console -----------------------------------------------------------------

// What read_byte gives besides a byte.
constexpr int HOSTED_END_OF_INPUT = -1;
constexpr int HOSTED_INTERRUPTED = -2; // a Ctrl-C ended the wait; it is pending
// input_line's answer when the program leaves the line to the plain reader.
constexpr int HOSTED_PLAIN_INPUT = 1;

struct hosted_console_ops_t {
    // Standard output (the program may buffer it) and standard error.
    void (*out)(const char *str, size_t len);
    void (*err)(const char *str, size_t len);
    // Writes out buffered standard output: before input is read and before
    // anything goes to standard error, so that the streams keep their order.
    void (*flush)();
    // Waits for the next byte of standard input: the byte,
    // HOSTED_END_OF_INPUT or HOSTED_INTERRUPTED.
    int (*read_byte)();
    // input()'s line when the program edits it itself (quorrel's REPL):
    // 0, QV_INPUT_EOF or QV_INPUT_INTERRUPTED; otherwise HOSTED_PLAIN_INPUT.
    // May be null.
    int (*input_line)(vstr_t *line);
    // Ends the program after a jump found no handler; does not return.
    void (*fatal)();
};

extern const hosted_console_ops_t hosted_console;

// ---- the host's files ---------------------------------------------------------------
// Error numbers are the host's (Linux numbering), negated; the shared layer
// gives the board's to Python.

struct hosted_file_ops_t {
    // Opens path for open()'s flags (QV_FILE_*, extmod/vfs_file.h): a handle
    // (0 or more), or an error. Directories and exclusive creation are
    // checked before, with stat.
    int (*open)(const char *path, uint8_t flags);
    // Bytes moved, at most size (0 at the end of the file), or an error.
    long (*read)(int handle, void *buf, size_t size);
    long (*write)(int handle, const void *buf, size_t size);
    // Moves to position: 0 or an error.
    int (*seek)(int handle, int64_t position);
    // The file's length, or an error.
    int64_t (*length)(int handle);
    // 0 or an error.
    int (*close)(int handle);
    // What is at path: QV_IMPORT_STAT_NO_EXIST, _DIR or _FILE (extmod/vfs.h).
    int (*stat)(const char *path);
};

extern const hosted_file_ops_t hosted_files;

// Mounts the host's files at "/" as the only volume and the current one, so
// that open(), import and the script reach them through the virtual
// filesystem and the board's own file objects: relative paths from the
// host's working directory, absolute ones as they are.
void hosted_mount_files();
