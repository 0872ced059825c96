// Pseudo-terminals for the host ends of the board's serial ports.
#include <sim/serial_port.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

// Makes a pseudo-terminal, sets it raw and publishes its path by symlink and on stdout. The master
// is stored only once both ends are open, so callers can test it for zero or more.
bool sim_pty_open(SimPty *pty, const char *label, const char *link_name) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, pty->path, sizeof(pty->path)) != 0) {
        fprintf(stderr, "tarnwick: cannot make a pseudo-terminal: %s\n", strerror(errno));
        return false;
    }
    pty->slave = open(pty->path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->slave < 0) {
        fprintf(stderr, "tarnwick: cannot open %s: %s\n", pty->path, strerror(errno));
        return false;
    }
    struct termios tio;
    if (tcgetattr(pty->slave, &tio) == 0) {
        // Without raw mode the terminal would echo and translate bytes.
        cfmakeraw(&tio);
        tcsetattr(pty->slave, TCSANOW, &tio);
    }
    pty->master = master;
    // A link left from an earlier run would make symlink fail.
    unlink(link_name);
    // A failed link is only reported, as the pty still works by its path.
    if (symlink(pty->path, link_name) != 0) {
        fprintf(stderr, "tarnwick: cannot link %s to %s: %s\n", link_name, pty->path, strerror(errno));
    }
    printf("%s: %s\n", label, pty->path);
    fflush(stdout);
    return true;
}
