// The small part of TOML that board descriptions use: [table] and
// [[array-of-tables]] headers, key = value lines with strings, integers
// (decimal, 0x hex, 0b binary, _ separators), floats, booleans and
// one-line arrays of those, and # comments.
#pragma once

#include <string>
#include <vector>

struct TomlValue {
    enum Kind { STRING, INTEGER, FLOAT, BOOLEAN, ARRAY, NONE } kind = STRING; // NONE: JSON null
    std::string text;
    long long integer = 0;
    double number = 0;
    bool boolean = false;
    std::vector<TomlValue> items;
};

struct TomlTable {
    std::string name; // "" for the keys before the first header
    bool in_array = false;
    int line = 0;
    std::vector<std::pair<std::string, TomlValue>> keys;

    const TomlValue *find(const std::string &key) const;
};

// The tables of text in order, or false with *error set ("line N: why").
bool toml_parse(const std::string &text, std::vector<TomlTable> *tables, std::string *error);
