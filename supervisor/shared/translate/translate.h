// The firmware's compressed messages (py/messages.h) and their console
// output.
#pragma once

#include "py/messages.h"

// Prints msg on the console through the sys.stdout sink ("%S").
void serial_write_compressed(qv_rom_error_text_t msg);
