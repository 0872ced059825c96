// Host ends of the simulated USB device, set by the simulator's entry before
// the firmware starts (host-only; firmware code never includes this).
#pragma once

// The host side of CDC-ACM port `port` (0 console, 1 data): bytes the host
// sends are read from in_fd, bytes the board sends go to out_fd. path is
// what the user attaches to (a pty's name), or null for the terminal.
// quit_byte (>= 0) read from in_fd ends the simulator instead of reaching
// the board (Ctrl-] on the terminal); -1 for none.
//
// A port's link starts working when the firmware enables the USB device
// with that port's class registered. Output that nobody reads never holds
// the firmware up for long: once out_fd has stayed full for half a second,
// bytes are dropped (and counted) until it takes bytes again. Input is read
// only as fast as the firmware takes it, so a program that reads slowly
// holds the host back instead of losing bytes.
void sim_usb_set_cdc_link(int port, int in_fd, int out_fd, const char *path, int quit_byte);
// Bytes of port's output dropped so far because nobody read them.
unsigned long sim_usb_cdc_dropped_bytes(int port);

// The folder where the drive's logical unit is exported through FUSE, or
// null for no export. When the firmware enables the USB device the folder
// (made if missing; a stale mount left there by a killed simulator is
// removed first) gets two files: disk.img, the whole disk as a USB host
// sees it (the partition table and the partition), and part1.img, the first
// partition alone. Reads, writes and fsync or close (the host's SYNCHRONIZE
// CACHE) reach the firmware's disk-access driver from the mass-storage
// thread "MSC"; a write-protected disk shows mode 0444 and refuses writes
// with EROFS. The export goes when the firmware process ends. Without FUSE
// the simulator says so on stderr and runs on without it.
void sim_usb_set_drive_mount(const char *dir);
// Unmounts an export at dir whose firmware process has ended. The kernel
// drops such a mount only when its unmount helper gets round to it, so the
// simulator does it itself before exiting: whoever started it may remove
// the folder at once.
void sim_usb_remove_dead_drive_mount(const char *dir);

// Makes the firmware's usbd_enable write the device's descriptors to fd (as
// sim_usb_write_descriptors) and end the simulator with status 0 instead of
// attaching the device, so that a run shows what boot.py's choices make of
// them.
void sim_usb_set_descriptor_dump(int fd);
// Writes the descriptors of the device the firmware initialised as text
// lines of lower-case hex bytes: "device full-speed ...", "configuration
// full-speed ..." (the whole configuration with its interfaces and
// endpoints), the same for high speed, "string N ..." for every string
// descriptor, and "inquiry DISK ..." for each mass-storage unit's SCSI
// INQUIRY answer. 0, or -1 before usbd_init or when the write fails.
int sim_usb_write_descriptors(int fd);
