// Kernel log, reboot and random numbers.
#include <sim/board.h>
#include <zephyr/kernel.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/reboot.h>

#include <pthread.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Provides the kernel log, the process exit that stands for a reset, and random bytes. Log output
// goes through vprintk to log_file, or to stderr while that is null. Random bytes come from the
// host until sim_csrand_seed is called, and from the seeded generator from then on; csrand_lock
// guards the switch and the generator's state.
FILE *log_file;  // null: stderr

pthread_mutex_t csrand_lock = PTHREAD_MUTEX_INITIALIZER;
bool csrand_seeded;
uint64_t csrand_state;

// splitmix64: a small generator with a full period, enough for repeatable
// test runs. Unseeded runs use the host's cryptographic source.
uint64_t next_seeded_word() {
    uint64_t z = (csrand_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void vprintk(const char *fmt, va_list args) {
    vfprintf(log_file ? log_file : stderr, fmt, args);
}

void printk(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

int sim_log_to_file(const char *path) {
    FILE *file = fopen(path, "a");
    if (!file) {
        return -1;
    }
    // Line buffering hands each finished line to the file at once.
    setvbuf(file, nullptr, _IOLBF, 0);
    if (log_file) {
        fclose(log_file);
    }
    // A failed open returns before this, so the previous log stays in use.
    log_file = file;
    return 0;
}

void sys_reboot(int type) {
    // _exit does not flush stdio buffers, so log text still held there would be lost.
    fflush(nullptr);
    _exit(SIM_EXIT_STATUS_RESET);
}

void sim_csrand_seed(uint64_t seed) {
    pthread_mutex_lock(&csrand_lock);
    csrand_seeded = true;
    csrand_state = seed;
    pthread_mutex_unlock(&csrand_lock);
}

int sys_csrand_get(void *dst, size_t len) {
    unsigned char *out = static_cast<unsigned char *>(dst);
    pthread_mutex_lock(&csrand_lock);
    bool seeded = csrand_seeded;
    if (seeded) {
        for (size_t i = 0; i < len; i += 8) {
            uint64_t word = next_seeded_word();
            for (size_t j = 0; j < 8 && i + j < len; j++) {
                // Takes each word's low byte first. For len 10 the second word supplies two bytes
                // and its other six are dropped, so the stream depends on how requests are split.
                out[i + j] = static_cast<unsigned char>(word >> (8 * j));
            }
        }
    }
    pthread_mutex_unlock(&csrand_lock);
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until len reaches 0.
    while (!seeded && len > 0) {
        ssize_t got = getrandom(out, len, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -EIO;
        }
        out += got;
        len -= size_t(got);
    }
    return 0;
}
