// The host's random bytes as the board's random source (os.urandom's
// backend, which seeds the random module).
#include <sys/random.h>

#include <cstddef>
#include <cstdint>

bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n <= 0) {
            return false;
        }
        done += (size_t)n;
    }
    return true;
}
