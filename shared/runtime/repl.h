// What the friendly REPL asks of the text typed so far: whether the
// statement goes on, and how to complete the name before the cursor.
#pragma once

#include <cstddef>

#include "py/print.h"

// True while text is an unfinished statement: an open bracket or triple
// quote, a trailing backslash, or a compound statement (if, for, def, @...)
// that has not been ended by an empty line.
bool qv_repl_continue_with_input(const char *text);

// Completes the dotted name at the end of text[0, len): names of __main__
// and of the objects the dots lead to, or module names after "import ".
// Returns the length of the completion (at *completion), 0 for none, or -1
// after printing every candidate in columns to print.
int qv_repl_autocomplete(const char *text, size_t len, const qv_print_t *print, const char **completion);
