/*
 * Turns description text into a flat list of tables in one forward pass. toml_parse decides what
 * each line is and leaves its pieces to Reader, whose methods move one shared cursor and rely on
 * being called at the right place in the text. Keys go to the table opened last, starting with an
 * unnamed one. The first failure ends the pass, and the message kept in Reader decides the result.
 * Values are then looked up with TomlTable::find.
 */
#include "toml.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Reader {
    const std::string &text;
    size_t at = 0;
    int line = 1;
    std::string error;

    // Keeps the first message and returns false so that callers can return its result directly.
    // toml_parse judges success by this text alone, so a method that returned false without
    // calling fail would make a broken description look complete.
    bool fail(const std::string &why) {
        if (error.empty()) {
            error = "line " + std::to_string(line) + ": " + why;
        }
        return false;
    }
    bool end() const { return at >= text.size(); }
    char peek() const { return end() ? '\0' : text[at]; }
    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t') {
            at++;
        }
    }
    // Blanks and a comment, up to the end of the line.
    bool end_of_line() {
        skip_blanks();
        if (peek() == '#') {
            while (!end() && peek() != '\n') {
                at++;
            }
        }
        if (peek() == '\r') {
            at++;
        }
        if (end()) {
            return true;
        }
        if (peek() != '\n') {
            return fail("unexpected text after the value");
        }
        at++;
        // The only place where the line count moves. It stays right because strings and arrays
        // cannot run past a newline.
        line++;
        return true;
    }
    bool key(std::string *out) {
        skip_blanks();
        if (peek() == '"') {
            TomlValue v;
            if (!string(&v)) {
                return false;
            }
            *out = v.text;
            return true;
        }
        size_t start = at;
        // Dots are part of a bare key, so a.b is one flat name and not a table within a table.
        while (std::isalnum((unsigned char)peek()) || peek() == '_' || peek() == '-' || peek() == '.') {
            at++;
        }
        if (at == start) {
            return fail("a key was expected");
        }
        *out = text.substr(start, at - start);
        return true;
    }
    bool string(TomlValue *v) {
        char quote = text[at++];
        v->kind = TomlValue::STRING;
        while (!end() && peek() != quote && peek() != '\n') {
            char c = text[at++];
            if (c == '\\' && quote == '"') {
                char e = peek();
                at++;
                const char *from = "nt\"\\r", *to = "\n\t\"\\\r";
                // from and to are paired by position: in \t the t is found at index 1, and to[1]
                // is a tab. A zero character is kept out of strchr, which would otherwise match
                // the terminator of from. Single-quoted strings take backslashes as they are.
                const char *hit = e ? strchr(from, e) : nullptr;
                if (!hit) {
                    return fail("unknown escape in a string");
                }
                c = to[hit - from];
            }
            v->text += c;
        }
        if (peek() != quote) {
            return fail("unterminated string");
        }
        at++;
        return true;
    }
    bool scalar(TomlValue *v) {
        size_t start = at;
        while (!end() && (std::isalnum((unsigned char)peek()) || strchr("+-._", peek()))) {
            at++;
        }
        std::string word = text.substr(start, at - start);
        if (word == "true" || word == "false") {
            v->kind = TomlValue::BOOLEAN;
            v->boolean = word == "true";
            return true;
        }
        std::string digits;
        for (char c : word) {
            if (c != '_') {
                digits += c;
            }
        }
        if (digits.empty()) {
            return fail("a value was expected");
        }
        char *stop;
        int base = 10;
        const char *p = digits.c_str();
        bool negative = *p == '-';
        if (*p == '+' || *p == '-') {
            p++;
        }
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'b' || p[1] == 'o')) {
            base = p[1] == 'x' ? 16 : p[1] == 'b' ? 2 : 8;
            p += 2;
        }
        // strtoll reports overflow only through errno and does not clear it on success, so an old
        // value would spoil the test below. With base fixed, 010 is 10, not octal; -0x10 is read
        // as 16 and then negated.
        errno = 0;
        long long n = strtoll(p, &stop, base);
        if (*stop == '\0' && stop != p && errno == 0) {
            v->kind = TomlValue::INTEGER;
            v->integer = negative ? -n : n;
            return true;
        }
        double d = strtod(digits.c_str(), &stop);
        // Decimal words that are no 64-bit integer end up here: 1.5, 1e3, but also integers too
        // large for long long, which become FLOAT. The base test stops strtod from accepting hex
        // fractions such as 0x1.8.
        if (*stop == '\0' && base == 10) {
            v->kind = TomlValue::FLOAT;
            v->number = d;
            return true;
        }
        return fail("not a value: " + word);
    }
    bool value(TomlValue *v) {
        skip_blanks();
        if (peek() == '"' || peek() == '\'') {
            return string(v);
        }
        if (peek() == '[') {
            at++;
            v->kind = TomlValue::ARRAY;
            for (;;) {
                skip_blanks();
                if (peek() == ']') {
                    at++;
                    return true;
                }
                TomlValue item;
                if (!value(&item)) {
                    return false;
                }
                v->items.push_back(item);
                skip_blanks();
                // A trailing comma is accepted, since the loop looks for the closing bracket
                // before the next item.
                if (peek() == ',') {
                    at++;
                } else if (peek() != ']') {
                    return fail("',' or ']' expected in an array");
                }
            }
        }
        return scalar(v);
    }
};

} // namespace

const TomlValue *TomlTable::find(const std::string &key) const {
    for (const auto &entry : keys) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

bool toml_parse(const std::string &text, std::vector<TomlTable> *tables, std::string *error) {
    Reader r{text};
    // Starts with one unnamed table, so back() is valid before any header. Repeated headers make
    // separate entries, in the order of the text.
    tables->assign(1, TomlTable{});
    while (!r.end()) {
        r.skip_blanks();
        if (r.peek() == '#' || r.peek() == '\n' || r.peek() == '\r' || r.end()) {
            if (!r.end_of_line()) {
                break;
            }
            continue;
        }
        if (r.peek() == '[') {
            bool array = r.text.compare(r.at, 2, "[[") == 0;
            r.at += array ? 2 : 1;
            TomlTable table;
            table.in_array = array;
            table.line = r.line;
            if (!r.key(&table.name)) {
                break;
            }
            r.skip_blanks();
            if (r.text.compare(r.at, array ? 2 : 1, array ? "]]" : "]") != 0) {
                r.fail("']' expected after the table name");
                break;
            }
            r.at += array ? 2 : 1;
            tables->push_back(table);
            if (!r.end_of_line()) {
                break;
            }
            continue;
        }
        std::string key;
        TomlValue value;
        if (!r.key(&key)) {
            break;
        }
        r.skip_blanks();
        if (r.peek() != '=') {
            r.fail("'=' expected after " + key);
            break;
        }
        r.at++;
        if (!r.value(&value) || !r.end_of_line()) {
            break;
        }
        // Checked within the current table only; two [[i2c]] tables may both have an address.
        if (tables->back().find(key)) {
            r.fail("key " + key + " given twice");
            break;
        }
        tables->back().keys.emplace_back(key, value);
    }
    if (!r.error.empty()) {
        *error = r.error;
        return false;
    }
    return true;
}
