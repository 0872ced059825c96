// Build-time configuration of the Quorrel interpreter.
//
// Every choice here is fixed when the firmware is built; run-time settings
// come from settings.toml instead. Each value states its unit, default and
// limits. A build may pre-define any of them (for example through a compiler
// option) to override the default.
#pragma once

// ---- build variants ----------------------------------------------------------

// QV_DEBUG: 1 turns on internal assertions (QV_ASSERT) and the heap check.
// Debug builds define it; release builds leave it 0.
#ifndef QV_DEBUG
#define QV_DEBUG (0)
#endif

// QV_GC_STRESS: 1 collects the heap before every allocation, so that a missing
// root shows up at once instead of by chance. Off by default.
#ifndef QV_GC_STRESS
#define QV_GC_STRESS (0)
#endif

// ---- word size -----------------------------------------------------------------

// The object word is 32 bits wide and holds raw pointers, so the interpreter
// only builds for 32-bit targets (the board, and the -m32 host build).
#define QV_BYTES_PER_WORD (4)

// ---- heap and stacks -------------------------------------------------------------

// Bytes of the first GC heap area when settings.toml gives no usable value.
#define QV_HEAP_START_SIZE_DEFAULT (8192)
// Smallest first heap area accepted from settings.toml, in bytes; smaller
// values fall back to the default (a tiny area could not even hold its tables).
#define QV_HEAP_START_SIZE_MIN (1024)

// Bytes of the Python frame stack when settings.toml gives no usable value.
#define QV_PYSTACK_SIZE_DEFAULT (2048)
// Smallest Python stack accepted from settings.toml, in bytes.
#define QV_PYSTACK_SIZE_MIN (256)

// Bytes of the machine stack kept free below the recursion limit, so that a
// native call made after the last depth check still has room: one level of
// native recursion (an interpreter loop frame and the calls back into it) and
// the raise of the depth error, whose message formatting alone takes 600.
#define QV_STACK_MARGIN (2048)

// ---- interned strings ------------------------------------------------------------

// Longest interned string, in bytes (the length is stored in one byte).
#define QV_MAX_QSTR_LEN (255)

// Smallest text chunk allocated for new interned strings, in bytes.
#define QV_MIN_QSTR_CHUNK (128)

// ---- console -----------------------------------------------------------------------

// Lines kept in the console's line history.
#define QV_READLINE_HIST_SIZE (8)
