// The parts outside the simulated board that the harness works: buttons and
// encoders on pins.
#pragma once

#include <map>
#include <mutex>
#include <string>

struct TomlTable;

class BoardWorld {
public:
    void add_button(const std::string &name, int pin);
    void add_encoder(const std::string &name, int a, int b);
    // A button's pin, or -1.
    int button(const std::string &name);
    // Plays quarter steps (positive: A leads B) on the encoder's lines, each
    // delivered to the firmware before the next; false for no such encoder.
    bool turn(const std::string &name, int quarter_steps);

private:
    struct Encoder {
        int a, b;
        int phase; // 0..3 along 11, 01, 00, 10
    };
    std::mutex lock;
    std::map<std::string, int> buttons;
    std::map<std::string, Encoder> encoders;
};

BoardWorld &board_world();
// Attaches one table of a description (a [[wire]], [[i2c]] ...): 0 or -1.
int sim_board_apply_table(const TomlTable &table, std::string *error);
// In the board process: what of one table must outlive the firmware
// process (a UART's pseudo-terminal): 0 or -1.
int sim_board_prepare_table(const TomlTable &table, std::string *error);
