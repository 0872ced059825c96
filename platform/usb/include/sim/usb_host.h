// Host ends of the simulated USB device, set by the simulator's entry before
// the firmware starts (host-only; firmware code never includes this).
#pragma once

// The host side of CDC-ACM port `port` (0 console, 1 data): bytes the host
// sends are read from in_fd, bytes the board sends go to out_fd. path is
// what the user attaches to (a pty's name), or null for the terminal.
// quit_byte (>= 0) read from in_fd ends the simulator instead of reaching
// the board (Ctrl-] on the terminal); -1 for none.
void sim_usb_set_cdc_link(int port, int in_fd, int out_fd, const char *path, int quit_byte);
// The folder where the drive's logical unit is exported through FUSE, or
// null for no export.
void sim_usb_set_drive_mount(const char *dir);
