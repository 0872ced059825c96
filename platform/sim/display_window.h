// The simulator's live window of the panels (--display-window).
#pragma once

// Opens the window on a thread of its own (in the firmware process, after the
// board description attached the panels).
void sim_display_window_start();
