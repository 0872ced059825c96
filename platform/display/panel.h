// What every panel model shares: its name in the registry, its lock, the
// update count the PNG recorder and the window follow, warnings, and timed
// work (an e-paper's BUSY line) run by the display service thread.
#pragma once

#include <sim/display.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Panel {
public:
    Panel(const std::string &name, int width, int height);
    virtual ~Panel();
    // Puts a fully built panel where the service thread ticks it; never from
    // a constructor, or the thread may tick members not yet made.
    void enlist();

    const std::string name;
    const int width, height;
    // Held by the bus side while a byte is taken, and by readers.
    mutable std::mutex lock;

    // With the lock held: the picture on the glass.
    virtual void render(SimPicture *out) = 0;
    // A black picture of the panel's size, for render to draw on.
    void blank(SimPicture *out) const {
        out->width = width;
        out->height = height;
        out->rgb.assign(size_t(width) * size_t(height) * 3, 0);
    }
    // With the lock held, from the service thread: timed work due at now_ms;
    // pins to drive (pin, level) are added to drives, to be driven after the
    // locks are let go.
    virtual void tick(int64_t now_ms, std::vector<std::pair<int, int>> *drives) {}

    // The picture may have changed.
    void changed() {
        updates.fetch_add(1, std::memory_order_relaxed);
        last_change_ms.store(now_ms(), std::memory_order_relaxed);
    }
    std::atomic<uint64_t> updates{0};
    std::atomic<int64_t> last_change_ms{0};

    // A protocol misuse: counted, kept for the dump, the first few logged.
    void warn(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // "warnings": N, "last_warnings": [...] for a dump, with the lock held.
    std::string warnings_json() const;

    static int64_t now_ms();

protected:
    // Called first by each model's destructor, so that no reader renders a
    // half-destroyed model.
    void retire();
    // Asks the service thread to run tick() soon and often.
    static void want_ticks();

private:
    uint64_t warning_count = 0;
    std::vector<std::string> last_warnings;
    bool retired = false;
};

// Shared by the models' dumps.
std::string json_quoted(const std::string &text);
// Reverses the bit order of a byte.
inline uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A reset line (active low) as a controller sees it: held in reset while
// low, and a fresh reset whenever the line has moved since the last look.
struct ResetLine {
    int pin = -1;
    uint64_t seen_changes = 0;
    void attach(int p);
    // True when the controller must reset its state now.
    bool pulsed();
    bool held() const;
};
