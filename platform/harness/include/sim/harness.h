// Host-only: the simulated board's outside world and its control socket.
#pragma once

#include <string>

// In the board process, before the first firmware process: reads the board
// description (the file named by $TARNWICK_BOARD, else tarnwick-board.toml in
// the working directory, else the built-in default board; README.md) and
// makes what must last across resets (the UARTs' pseudo-terminals). 0, or
// -1 after printing why to stderr.
int sim_board_prepare(void);
// In the firmware process, before the firmware starts: attaches what the
// description read by sim_board_prepare describes and opens the control
// socket tarnwick-harness.sock in the working directory. 0, or -1 after
// printing why to stderr.
int sim_board_start(void);

// The default board's description, as TOML text.
extern const char *const sim_default_board;

// Attaches what a TOML description says: 0, or -1 with *error set.
int sim_board_apply(const std::string &toml, std::string *error);
// Makes what of a description must outlive the firmware process: 0, or -1
// with *error set.
int sim_board_prepare_description(const std::string &toml, std::string *error);

// One request of the control protocol (a JSON object) and its answer (a JSON
// object, without the newline).
std::string sim_harness_handle(const std::string &request);
