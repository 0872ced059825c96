// The board harness: a Unix socket of the firmware process on which a test
// (or a person, through tools/tarnwick-harness) sets pins, presses buttons,
// turns encoders, attaches, faults and dumps device models, writes panels'
// pictures as PNGs, and reads the pin event log. One JSON object per line each way; README.md has the
// protocol.
#include "board_world.h"
#include "toml.h"

#include <sim/display.h>
#include <sim/gpio.h>
#include <sim/harness.h>
#include <sim/i2c.h>
#include <sim/spi.h>
#include <sim/uart.h>

#include <pthread.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A relative path, so the socket appears in the process's working directory and runs in different
// folders do not meet.
constexpr const char *SOCKET_NAME = "tarnwick-harness.sock";

// ---- a small JSON reader for flat request objects -------------------------------------------

struct JsonReader {
    // Borrowed, not copied: the request string has to outlive the reader. The methods share the
    // cursor and leave it where they stopped on bad input, so a reader is not used again after a
    // failure.
    const std::string &s;
    size_t at = 0;

    void blanks() {
        while (at < s.size() && strchr(" \t\r\n", s[at])) {
            at++;
        }
    }
    // Appends to *out, so callers pass an empty string. After a backslash only n and t are
    // translated; other characters stand for themselves, which is how escaped quotes and
    // backslashes come through. With the cursor at the end, s[at] reads the string's terminating
    // zero, so an object cut short after a comma is refused here.
    bool string(std::string *out) {
        if (s[at] != '"') {
            return false;
        }
        for (at++; at < s.size() && s[at] != '"'; at++) {
            if (s[at] == '\\' && at + 1 < s.size()) {
                at++;
                *out += s[at] == 'n' ? '\n' : s[at] == 't' ? '\t' : s[at];
            } else {
                *out += s[at];
            }
        }
        return at++ < s.size();
    }
    // Reads into a TomlValue so that a request has the same shape as a table of a board
    // description and do_attach can pass it on as one. Needs a fresh *v, since text and items are
    // appended. Nested arrays recurse, as play's states need.
    bool value(TomlValue *v) {
        blanks();
        if (at >= s.size()) {
            return false;
        }
        if (s[at] == '"') {
            v->kind = TomlValue::STRING;
            return string(&v->text);
        }
        if (s[at] == '[') {
            v->kind = TomlValue::ARRAY;
            at++;
            for (;;) {
                blanks();
                if (at < s.size() && s[at] == ']') {
                    at++;
                    return true;
                }
                TomlValue item;
                if (!value(&item)) {
                    return false;
                }
                v->items.push_back(item);
                blanks();
                // The comma is optional, here and in object(): [1 2] reads as [1, 2], and a
                // trailing comma is accepted. Without a closing bracket the loop still ends,
                // because value() fails at the end of the text.
                if (at < s.size() && s[at] == ',') {
                    at++;
                }
            }
        }
        static const struct {
            const char *word;
            TomlValue::Kind kind;
            bool boolean;
        } words[] = {{"true", TomlValue::BOOLEAN, true}, {"false", TomlValue::BOOLEAN, false},
                     {"null", TomlValue::NONE, false}};
        for (const auto &w : words) {
            if (s.compare(at, strlen(w.word), w.word) == 0) {
                at += strlen(w.word);
                v->kind = w.kind;
                v->boolean = w.boolean;
                return true;
            }
        }
        char *end;
        double d = strtod(s.c_str() + at, &end);
        if (end == s.c_str() + at) {
            return false;
        }
        std::string number(s.c_str() + at, size_t(end - (s.c_str() + at)));
        at = size_t(end - s.c_str());
        // The spelling decides the kind, not the value: 1000 is an INTEGER, while 1e3 and 1000.0
        // are FLOAT, which do_turn refuses as steps. Integers are read again with strtoll because
        // a double cannot hold every 64-bit value exactly.
        if (number.find_first_of(".eE") == std::string::npos) {
            v->kind = TomlValue::INTEGER;
            v->integer = strtoll(number.c_str(), nullptr, 10);
        } else {
            v->kind = TomlValue::FLOAT;
            v->number = d;
        }
        return true;
    }
    // Duplicate keys are all kept, but TomlTable::find returns the first, so a second "cmd" in one
    // request has no effect. Text after the closing brace is not looked at.
    bool object(TomlTable *t) {
        blanks();
        if (at >= s.size() || s[at++] != '{') {
            return false;
        }
        for (;;) {
            blanks();
            if (at < s.size() && s[at] == '}') {
                at++;
                return true;
            }
            std::string key;
            TomlValue v;
            if (!string(&key)) {
                return false;
            }
            blanks();
            if (at >= s.size() || s[at++] != ':' || !value(&v)) {
                return false;
            }
            t->keys.emplace_back(key, v);
            blanks();
            if (at < s.size() && s[at] == ',') {
                at++;
            }
        }
    }
};

// A newline becomes a space because on the socket a newline marks the end of an answer.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

std::string error_answer(const std::string &why) {
    return "{\"ok\": false, \"error\": " + quoted(why) + "}";
}

const std::string OK = "{\"ok\": true}";

// Gives an argument as text whatever its JSON kind, which lets numbers reach the string-based
// device settings: 21.5 becomes "21.500000", 80 becomes "80" and true becomes "1". A missing key,
// null and an empty string all give "", so callers cannot tell them apart.
std::string text(const TomlTable &t, const char *key) {
    const TomlValue *v = t.find(key);
    if (!v) {
        return "";
    }
    if (v->kind == TomlValue::INTEGER) {
        return std::to_string(v->integer);
    }
    if (v->kind == TomlValue::FLOAT) {
        return std::to_string(v->number);
    }
    return v->kind == TomlValue::BOOLEAN ? (v->boolean ? "1" : "0") : v->text;
}

int pin_arg(const TomlTable &t, const char *key) {
    return sim_gpio_pin_by_name(text(t, key).c_str());
}

std::string pin_state(int pin) {
    sim_gpio_pin_state st;
    sim_gpio_state(pin, &st);
    char out[160];
    const char *external = st.external == SIM_GPIO_FLOAT ? "null" : st.external ? "1" : "0";
    snprintf(out, sizeof out,
             "{\"ok\": true, \"level\": %d, \"flags\": %u, \"output\": %s, \"latch\": %d, \"drive\": %s, "
             "\"interrupt\": %s}",
             st.level, st.flags, (st.flags & (1u << 17)) ? "true" : "false", st.latch, external,
             st.interrupt ? "true" : "false");
    return out;
}

std::string do_pin(const TomlTable &t) {
    int pin = pin_arg(t, "pin");
    if (pin < 0) {
        return error_answer("pin must be a pin name such as P0_05");
    }
    const TomlValue *drive = t.find("drive");
    if (drive) {
        // null and "z" both let the pin float. Kinds with no meaning as a level are passed on as
        // -2, which leaves the refusal to sim_gpio_drive and its result check. Without a drive key
        // the pin is only read.
        int level = drive->kind == TomlValue::NONE || drive->text == "z" ? SIM_GPIO_FLOAT
                    : drive->kind == TomlValue::INTEGER                 ? int(drive->integer)
                    : drive->kind == TomlValue::BOOLEAN                 ? int(drive->boolean)
                                                                        : -2;
        if (sim_gpio_drive(pin, level) != 0) {
            return error_answer("drive must be 0, 1 or null");
        }
    }
    return pin_state(pin);
}

// Press passes 0 and release 1, matching add_button, which holds a released button's pin high. The
// level stays until another request drives the pin.
std::string do_button(const TomlTable &t, int level) {
    int pin = board_world().button(text(t, "button"));
    if (pin < 0) {
        return error_answer("no button named " + text(t, "button"));
    }
    sim_gpio_drive(pin, level);
    return OK;
}

std::string do_turn(const TomlTable &t) {
    const TomlValue *steps = t.find("steps");
    // The bounds are tested on the 64-bit value, so the later cast to int cannot change it. They
    // also limit how long one request holds BoardWorld's lock. Zero is accepted and moves nothing.
    if (!steps || steps->kind != TomlValue::INTEGER || steps->integer < -100000 || steps->integer > 100000) {
        return error_answer("steps must be a whole number of quarter steps");
    }
    if (!board_world().turn(text(t, "encoder"), int(steps->integer))) {
        return error_answer("no encoder named " + text(t, "encoder"));
    }
    return OK;
}

// Plays a sequence of line states: pins [a, b, ...], states [[0, 1], ...].
std::string do_play(const TomlTable &t) {
    const TomlValue *pins = t.find("pins"), *states = t.find("states");
    if (!pins || !states || pins->kind != TomlValue::ARRAY || states->kind != TomlValue::ARRAY) {
        return error_answer("play needs pins and states arrays");
    }
    // All names are resolved before the first drive, so an unknown pin leaves the lines untouched.
    std::vector<int> indices;
    for (const TomlValue &p : pins->items) {
        indices.push_back(sim_gpio_pin_by_name(p.text.c_str()));
        if (indices.back() < 0) {
            return error_answer("not a pin name: " + p.text);
        }
    }
    for (const TomlValue &state : states->items) {
        // Lengths are checked while playing: if the third state has the wrong length, the first
        // two have already been driven.
        if (state.items.size() != indices.size()) {
            return error_answer("each state needs one level per pin");
        }
        // Pins change one after another, not at once: pins [a, b] with states [[0, 1], [0, 0]]
        // gives the calls a=0, b=1, a=0, b=0.
        for (size_t i = 0; i < indices.size(); i++) {
            const TomlValue &level = state.items[i];
            sim_gpio_drive(indices[i], level.kind == TomlValue::NONE ? SIM_GPIO_FLOAT : int(level.integer));
        }
    }
    return OK;
}

std::string do_wire(const TomlTable &t) {
    const TomlValue *pins = t.find("pins");
    if (!pins || pins->kind != TomlValue::ARRAY || pins->items.size() != 2) {
        return error_answer("wire needs pins [a, b]");
    }
    int a = sim_gpio_pin_by_name(pins->items[0].text.c_str()), b = sim_gpio_pin_by_name(pins->items[1].text.c_str());
    if (a < 0 || b < 0) {
        return error_answer("not a pin name");
    }
    sim_gpio_wire(a, b);
    return OK;
}

// Collects the log past sequence number "after", up to 256 events at a time, until none are left.
// A client continues without repeats by sending the returned "last" as its next "after". A
// missing, negative or non-integer "after" counts as 0.
std::string do_events(const TomlTable &t) {
    const TomlValue *after = t.find("after");
    uint64_t from = after && after->kind == TomlValue::INTEGER && after->integer > 0 ? uint64_t(after->integer) : 0;
    std::string pin_filter = text(t, "pin");
    std::string out = "{\"ok\": true, \"events\": [";
    uint64_t last = from;
    sim_gpio_event batch[256];
    bool first = true;
    for (;;) {
        size_t n = sim_gpio_events(last, batch, 256);
        if (n == 0) {
            break;
        }
        for (size_t i = 0; i < n; i++) {
            // Advanced before the filter, so that skipped events move the cursor too. Otherwise a
            // batch without a matching pin would be fetched again and again and the loop would not
            // end.
            last = batch[i].seq;
            char name[8];
            sim_gpio_pin_name(batch[i].pin, name);
            if (!pin_filter.empty() && pin_filter != name) {
                continue;
            }
            char line[96];
            snprintf(line, sizeof line, "%s{\"seq\": %llu, \"ms\": %lld, \"pin\": \"%s\", \"level\": %d}",
                     first ? "" : ", ", (unsigned long long)batch[i].seq, (long long)batch[i].ms, name,
                     batch[i].level);
            out += line;
            first = false;
        }
    }
    return out + "], \"last\": " + std::to_string(last) + "}";
}

long long address_arg(const TomlTable &t) {
    const TomlValue *a = t.find("address");
    if (!a) {
        return -1;
    }
    // JSON has no hex numbers, so an address may also be a string. Base 0 reads "0x50" as 80, but
    // takes a leading zero as octal, so "010" is 8. The wide result lets callers check the range
    // before narrowing to uint8_t.
    return a->kind == TomlValue::INTEGER ? a->integer : strtoll(a->text.c_str(), nullptr, 0);
}

std::string do_i2c(const TomlTable &t) {
    long long address = address_arg(t);
    if (address < 0 || address > 127) {
        return error_answer("address must be from 0 to 0x7f");
    }
    std::string fault = text(t, "fault");
    if (!fault.empty()) {
        SimI2cFault f;
        if (!sim_i2c_fault_by_name(fault.c_str(), &f)) {
            return error_answer("fault must be none, nack, busy, unsupported or garbage");
        }
        sim_i2c_fault(uint8_t(address), f);
        return OK;
    }
    if (!sim_i2c_set(uint8_t(address), text(t, "set"), text(t, "value"))) {
        return error_answer("no such device or setting");
    }
    return OK;
}

std::string do_spi(const TomlTable &t) {
    if (!sim_spi_set(text(t, "name"), text(t, "set"), text(t, "value"))) {
        return error_answer("no such device or setting");
    }
    return OK;
}

// Bytes arriving on a UART channel's receive line: send = hex digits.
std::string do_uart(const TomlTable &t) {
    const TomlValue *channel = t.find("channel");
    std::string hex = text(t, "send");
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return error_answer("send must be hex digits, two a byte");
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(uint8_t(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    // Tested left to right, so the channel is known to be an integer with a valid index before
    // anything is delivered. By now "0d0a" has become the bytes 13 and 10.
    if (!channel || channel->kind != TomlValue::INTEGER || sim_uart_index(channel->integer) < 0 ||
        sim_uart_receive(int(channel->integer), bytes.data(), bytes.size()) != 0) {
        return error_answer("channel must be 0 or 7");
    }
    return OK;
}

std::string do_attach(const TomlTable &t) {
    // The copy gets the name that a header would give it in a board description: part "i2c" acts
    // like an [[i2c]] table with the same keys. cmd and part stay among the keys, so
    // sim_board_apply_table sees them too.
    TomlTable part = t;
    part.name = text(t, "part");
    std::string error;
    if (sim_board_apply_table(part, &error) != 0) {
        return error_answer(error);
    }
    return OK;
}

std::string do_detach(const TomlTable &t) {
    if (text(t, "part") == "i2c") {
        long long address = address_arg(t);
        if (address < 0 || address > 127) {
            return error_answer("address must be from 0 to 0x7f");
        }
        sim_i2c_detach(uint8_t(address));
    } else if (text(t, "part") == "spi") {
        sim_spi_detach(text(t, "name"));
    } else {
        return error_answer("part must be i2c or spi");
    }
    return OK;
}

std::string do_dump(const TomlTable &) {
    return "{\"ok\": true, \"i2c\": " + sim_i2c_dump_all() + ", \"spi\": " + sim_spi_dump_all() +
           ", \"uart\": " + sim_uart_dump_all() + "}";
}

std::string do_stats(const TomlTable &) {
    return "{\"ok\": true, \"i2c_bytes\": " + std::to_string(sim_i2c_bytes_moved()) +
           ", \"spi_bytes\": " + std::to_string(sim_spi_bytes_moved()) +
           ", \"uart_bytes\": " + std::to_string(sim_uart_bytes_moved()) + "}";
}

// The panels: their names; one's size and update count; or its picture
// written as a PNG to the file `png` (relative to the run folder).
std::string do_display(const TomlTable &t) {
    std::string name = text(t, "name");
    if (name.empty()) {
        std::string out = "{\"ok\": true, \"displays\": [";
        std::vector<std::string> names = sim_display_names();
        for (size_t i = 0; i < names.size(); i++) {
            out += (i ? ", " : "") + quoted(names[i]);
        }
        return out + "]}";
    }
    SimPicture picture;
    uint64_t updates;
    if (!sim_display_picture(name, &picture, &updates)) {
        return error_answer("no display named " + name);
    }
    std::string png = text(t, "png"), error;
    // Written before the answer is built, so an ok answer to a request with "png" means that
    // sim_png_write reported success.
    if (!png.empty() && !sim_png_write(png, picture, &error)) {
        return error_answer(error);
    }
    std::string out = "{\"ok\": true, \"width\": " + std::to_string(picture.width) + ", \"height\": " +
                      std::to_string(picture.height) + ", \"updates\": " + std::to_string(updates);
    int x, y, scale;
    if (sim_display_placement(name, &x, &y, &scale)) {
        out += ", \"window\": {\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
               ", \"scale\": " + std::to_string(scale) + "}";
    }
    return out + "}";
}

// Searched by sim_harness_handle. A new command needs an entry here and a handler that takes the
// whole request and returns a complete JSON answer without the newline. The lambdas capture
// nothing, so they convert to plain function pointers.
const struct {
    const char *name;
    std::string (*handle)(const TomlTable &);
} COMMANDS[] = {
    {"pin", do_pin},
    {"press", [](const TomlTable &t) { return do_button(t, 0); }},
    {"release", [](const TomlTable &t) { return do_button(t, 1); }},
    {"turn", do_turn},
    {"play", do_play},
    {"wire", do_wire},
    {"events", do_events},
    {"i2c", do_i2c},
    {"spi", do_spi},
    {"uart", do_uart},
    {"attach", do_attach},
    {"detach", do_detach},
    {"dump", do_dump},
    {"stats", do_stats},
    {"display", do_display},
};

// Runs on its own thread for each connection and owns the descriptor, which arrives by value
// inside the pointer, so no memory has to stay alive for it. Handlers of different clients can run
// at the same time, which is why shared state such as BoardWorld has a lock.
void *serve_client(void *arg) {
    int fd = int(intptr_t(arg));
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        // A read may end in the middle of a line or bring several lines, so bytes gather here and
        // complete lines are answered in order. An unfinished line is dropped when the client
        // closes.
        pending.append(buffer, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string answer = sim_harness_handle(pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (write(fd, answer.data(), answer.size()) != ssize_t(answer.size())) {
                break;
            }
        }
    }
    close(fd);
    return nullptr;
}

void *accept_clients(void *arg) {
    pthread_setname_np(pthread_self(), "harness");
    int listener = int(intptr_t(arg));
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        pthread_t thread;
        // On success the new thread owns fd; on failure it has to be closed here. Client threads
        // are detached because nothing joins them.
        if (pthread_create(&thread, nullptr, serve_client, (void *)intptr_t(fd)) == 0) {
            pthread_detach(thread);
        } else {
            close(fd);
        }
    }
    return nullptr;
}

} // namespace

// Parses into a new table, so no argument carries over from an earlier request, and compares
// command names exactly, including case. A missing cmd reads as "" and ends in the unknown cmd
// answer.
std::string sim_harness_handle(const std::string &request) {
    TomlTable t;
    JsonReader reader{request};
    if (!reader.object(&t)) {
        return error_answer("a request is one JSON object per line");
    }
    std::string cmd = text(t, "cmd");
    for (const auto &c : COMMANDS) {
        if (cmd == c.name) {
            return c.handle(t);
        }
    }
    return error_answer("unknown cmd \"" + cmd + "\"");
}

namespace {
// Links the two stages: sim_board_start opens no description file but applies this text, so
// sim_board_prepare has to run first.
std::string description; // read by sim_board_prepare
}

int sim_board_prepare(void) {
    const char *path = getenv("TARNWICK_BOARD");
    // The built-in board is the starting value, and a readable file replaces it whole, without
    // merging. Only a file named by the variable must exist; if tarnwick-board.toml is missing,
    // the default stays.
    description = sim_default_board;
    std::ifstream file(path ? path : "tarnwick-board.toml");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        description = text.str();
    } else if (path) {
        fprintf(stderr, "tarnwick: cannot read the board description %s\n", path);
        return -1;
    }
    std::string error;
    if (sim_board_prepare_description(description, &error) != 0) {
        fprintf(stderr, "tarnwick: board description: %s\n", error.c_str());
        return -1;
    }
    return 0;
}

int sim_board_start(void) {
    // Attached before the socket is opened, so a client that connects finds the described devices
    // in place.
    std::string error;
    if (sim_board_apply(description, &error) != 0) {
        fprintf(stderr, "tarnwick: board description: %s\n", error.c_str());
        return -1;
    }
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, SOCKET_NAME, sizeof address.sun_path - 1);
    // bind fails on a path that already exists, and a socket file stays behind when its process
    // ends, so an old one is removed first. On a first run unlink fails, which does no harm.
    unlink(SOCKET_NAME);
    if (listener < 0 || bind(listener, (sockaddr *)&address, sizeof address) != 0 || listen(listener, 8) != 0) {
        fprintf(stderr, "tarnwick: cannot open the harness socket %s\n", SOCKET_NAME);
        return -1;
    }
    pthread_t thread;
    pthread_create(&thread, nullptr, accept_clients, (void *)intptr_t(listener));
    pthread_detach(thread);
    return 0;
}
