// The panel registry, warnings, the service thread (timed work and the PNG
// recorder) and the harness's PNG dumps.
#include "panel.h"

#include <sim/gpio.h>
#include <zephyr/sys/printk.h>

#include <dirent.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Keeps the list of live panels and runs one detached thread that ticks them every few
// milliseconds and, once a directory is set, writes changed pictures there as PNG files. Where
// both locks are needed, the registry lock is taken before a panel's own, and code here must keep
// that order to avoid a deadlock. Removing a panel needs the registry lock too, so a raw panel
// pointer stays valid while that lock is held. Pin changes gathered during ticks are driven after
// both locks are released.
constexpr size_t WARNINGS_KEPT = 8;
constexpr uint64_t WARNINGS_LOGGED = 20;
// An update is taken as finished when its panel has been quiet this long
// (a refresh sends its windows back to back); a panel that never goes quiet
// is still recorded this often.
constexpr int64_t QUIET_MS = 5;
constexpr int64_t LONGEST_UNRECORDED_MS = 100;
constexpr int SERVICE_PERIOD_MS = 2;

// Leaked on purpose: the service thread may still use them at exit.
std::mutex &registry_lock = *new std::mutex;
std::vector<Panel *> &registry = *new std::vector<Panel *>;

bool service_started;
std::string record_dir;
std::map<std::string, uint64_t> recorded_updates; // name -> updates written
std::map<std::string, int64_t> recorded_at;       // name -> when
std::map<std::string, unsigned> record_numbers;   // name -> last number used
struct Placement {
    int x, y, scale;
};
std::map<std::string, Placement> placements;

// The caller holds registry_lock and keeps it for as long as it uses the result. With duplicate
// names the panel enlisted first wins.
Panel *find_locked(const std::string &name) {
    for (Panel *p : registry) {
        if (p->name == name) {
            return p;
        }
    }
    return nullptr;
}

// The number after NAME- in DIR's existing NAME-NNNNNN.png files, highest.
unsigned last_number(const std::string &dir, const std::string &name) {
    unsigned best = 0;
    DIR *d = opendir(dir.c_str());
    if (!d) {
        return 0;
    }
    std::string prefix = name + "-";
    while (dirent *e = readdir(d)) {
        unsigned n;
        // sscanf returns 1 as soon as the number is read, even if ".png" does not follow; %n is
        // stored only after the suffix matched. So "000012.png" gives n = 12 and used = 10, while
        // "12.txt" leaves used at 0 and is skipped.
        int used = 0;
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 &&
            sscanf(e->d_name + prefix.size(), "%u.png%n", &n, &used) == 1 && used > 0 && n > best) {
            best = n;
        }
    }
    closedir(d);
    return best;
}

void record_locked(int64_t now) {
    for (Panel *p : registry) {
        // Read before rendering: a change that lands in between leaves the stored count behind, so
        // the next pass records again instead of missing it.
        uint64_t updates = p->updates.load(std::memory_order_relaxed);
        auto seen = recorded_updates.find(p->name);
        bool quiet = now - p->last_change_ms.load(std::memory_order_relaxed) >= QUIET_MS;
        bool overdue = now - recorded_at[p->name] >= LONGEST_UNRECORDED_MS;
        // With the last change at 1000 ms a panel is still busy at 1003 and quiet at 1005. One
        // that keeps changing is written anyway 100 ms after its previous picture.
        if ((seen != recorded_updates.end() && seen->second == updates) || updates == 0 || !(quiet || overdue)) {
            continue;
        }
        // Marked before the file is written, so a failed write is logged once and not retried
        // until the panel changes again.
        recorded_updates[p->name] = updates;
        recorded_at[p->name] = now;
        if (!record_numbers.count(p->name)) {
            record_numbers[p->name] = last_number(record_dir, p->name);
        }
        // The panel's lock covers only the rendering; encoding and disk writes happen after it is
        // released, so they don't hold up bytes arriving on the bus.
        SimPicture picture;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->render(&picture);
        }
        char file[32];
        snprintf(file, sizeof file, "-%06u.png", ++record_numbers[p->name]);
        std::string error;
        if (!sim_png_write(record_dir + "/" + p->name + file, picture, &error)) {
            printk("display %s: %s\n", p->name.c_str(), error.c_str());
        }
    }
}

void *service(void *) {
    pthread_setname_np(pthread_self(), "display");
    for (;;) {
        usleep(SERVICE_PERIOD_MS * 1000);
        int64_t now = Panel::now_ms();
        std::vector<std::pair<int, int>> drives;
        {
            std::lock_guard<std::mutex> guard(registry_lock);
            for (Panel *p : registry) {
                std::lock_guard<std::mutex> held(p->lock);
                p->tick(now, &drives);
            }
            if (!record_dir.empty()) {
                record_locked(now);
            }
        }
        // Driving a line waits for the firmware's interrupt callbacks: no
        // model lock is held then.
        for (auto [pin, level] : drives) {
            sim_gpio_drive(pin, level);
        }
    }
    return nullptr;
}

// The caller holds registry_lock, which makes testing and setting the flag one step, so only one
// thread is ever started.
void start_service_locked() {
    if (service_started) {
        return;
    }
    service_started = true;
    pthread_t thread;
    pthread_create(&thread, nullptr, service, nullptr);
    pthread_detach(thread);
}

} // namespace

Panel::Panel(const std::string &name, int width, int height) : name(name), width(width), height(height) {}

void Panel::enlist() {
    std::lock_guard<std::mutex> guard(registry_lock);
    registry.push_back(this);
}

Panel::~Panel() {
    retire();
}

// Waits for registry_lock, so a tick or render under way finishes before the model's members are
// destroyed. The flag makes the second call, from ~Panel, harmless.
void Panel::retire() {
    std::lock_guard<std::mutex> guard(registry_lock);
    if (retired) {
        return;
    }
    retired = true;
    for (size_t i = 0; i < registry.size(); i++) {
        if (registry[i] == this) {
            registry.erase(registry.begin() + long(i));
            break;
        }
    }
}

// Allowed in a model's constructor, since the thread ticks only enlisted panels.
void Panel::want_ticks() {
    std::lock_guard<std::mutex> guard(registry_lock);
    start_service_locked();
}

int64_t Panel::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes no lock itself: the count and the list rely on the caller holding the panel's lock. Text
// beyond 159 characters is cut off.
void Panel::warn(const char *format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    warning_count++;
    if (last_warnings.size() == WARNINGS_KEPT) {
        last_warnings.erase(last_warnings.begin());
    }
    last_warnings.push_back(text);
    if (warning_count <= WARNINGS_LOGGED) {
        // The 20th warning carries the closing note; from the 21st on, nothing is logged, but the
        // count and the kept list still advance.
        printk("display %s: warning: %s%s\n", name.c_str(), text,
               warning_count == WARNINGS_LOGGED ? " (further warnings are only counted)" : "");
    }
}

std::string Panel::warnings_json() const {
    std::string out = "\"warnings\": " + std::to_string(warning_count) + ", \"last_warnings\": [";
    for (size_t i = 0; i < last_warnings.size(); i++) {
        out += (i ? ", " : "") + json_quoted(last_warnings[i]);
    }
    return out + "]";
}

std::string json_quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        // Control characters become spaces, as raw ones are invalid in a JSON string. Without the
        // cast, a signed char would make UTF-8 bytes negative and blank them too.
        out += (unsigned char)c < 0x20 ? ' ' : c;
    }
    return out + "\"";
}

void ResetLine::attach(int p) {
    pin = p;
    if (pin >= 0) {
        // A resistor on the board holds reset inactive while nothing drives it.
        sim_gpio_drive(pin, 1);
        // Taken after the drive above, so that attaching does not itself look like a reset pulse.
        seen_changes = sim_gpio_change_count(pin);
    }
}

// Compares change counts rather than levels, so a low pulse that begins and ends between two bytes
// is still noticed. Each call uses up the changes seen so far.
bool ResetLine::pulsed() {
    if (pin < 0) {
        return false;
    }
    uint64_t changes = sim_gpio_change_count(pin);
    bool moved = changes != seen_changes;
    seen_changes = changes;
    return moved;
}

bool ResetLine::held() const {
    return pin >= 0 && sim_gpio_level(pin) == 0;
}

std::vector<std::string> sim_display_names() {
    std::lock_guard<std::mutex> guard(registry_lock);
    std::vector<std::string> names;
    for (Panel *p : registry) {
        names.push_back(p->name);
    }
    return names;
}

bool sim_display_picture(const std::string &name, SimPicture *out, uint64_t *updates) {
    std::lock_guard<std::mutex> guard(registry_lock);
    Panel *p = find_locked(name);
    if (!p) {
        return false;
    }
    // Held across both the render and the count, so the two match: the models call changed() under
    // this lock.
    std::lock_guard<std::mutex> held(p->lock);
    p->render(out);
    if (updates) {
        *updates = p->updates.load();
    }
    return true;
}

// The count is atomic, so the panel's own lock isn't needed and polling doesn't wait for a
// transfer.
bool sim_display_updates(const std::string &name, uint64_t *updates) {
    std::lock_guard<std::mutex> guard(registry_lock);
    Panel *p = find_locked(name);
    if (p) {
        *updates = p->updates.load();
    }
    return p != nullptr;
}

int sim_display_write_png(const std::string &name, const std::string &path, std::string *error) {
    SimPicture picture;
    if (!sim_display_picture(name, &picture, nullptr)) {
        *error = "no display named " + name;
        return -1;
    }
    return sim_png_write(path, picture, error) ? 0 : -1;
}

int sim_display_record_png(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        mkdir(dir.c_str(), 0755);
    }
    // Checked again because mkdir's result is ignored; it creates only the last path component, so
    // a missing parent ends up here.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(registry_lock);
    // A non-empty value is what switches recording on in the service thread.
    record_dir = dir;
    start_service_locked();
    return 0;
}

void sim_display_set_placement(const std::string &name, int x, int y, int scale) {
    std::lock_guard<std::mutex> guard(registry_lock);
    placements[name] = {x, y, scale};
}

bool sim_display_placement(const std::string &name, int *x, int *y, int *scale) {
    std::lock_guard<std::mutex> guard(registry_lock);
    auto it = placements.find(name);
    if (it == placements.end()) {
        return false;
    }
    *x = it->second.x, *y = it->second.y, *scale = it->second.scale;
    return true;
}
