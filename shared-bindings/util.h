// Helpers every module's Python face shares.
#pragma once

// The one ValueError an object raises when it is used after deinit().
[[noreturn]] void raise_deinited_error(void);

// True when the filesystem can stat path; any failure, including an
// exception the stat raises, means false.
bool path_exists(const char *path);
