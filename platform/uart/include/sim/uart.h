// Host-only: what is on the lines of the board's serial channels 0 and 7
// (<zephyr/board_uart.h>), set by the board description and the harness.
// Until a channel gets a model its output goes nowhere and nothing arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SimUartModel {
    NONE,     // output dropped, nothing received
    LOOPBACK, // TX wired to RX: every byte sent arrives back
    PTY,      // a pseudo-terminal: a host program is the other device
};

// Channel 0 or 7; -1 for any other number.
int sim_uart_index(long long channel);

// In the board process, before the firmware processes start: the channel's
// pseudo-terminal, announced as "uart<channel>: PATH" and linked as
// link_name, so that it lasts across resets. 0, or -1 after saying why.
int sim_uart_open_pty(int channel, const std::string &link_name);
// Puts model on the channel's lines. A pty channel without a pty opened
// before gets one now (it lasts until the firmware process ends). With a pty
// the host's bytes arrive no faster than baud allows (10 bits a byte).
// 0, or -1 for a bad channel or a pty that cannot be made.
int sim_uart_attach(int channel, SimUartModel model, long long baud, const std::string &link_name);
// Bytes arriving on the channel's receive line now, as its device sending
// them: 0, or -1 for a bad channel.
int sim_uart_receive(int channel, const uint8_t *data, size_t length);

// {"0": {"model": "loopback", "sent": N, "received": N, "dropped": N,
// "pty": PATH or null}, "7": ...}
std::string sim_uart_dump_all();
// Bytes the firmware sent on both channels so far.
unsigned long long sim_uart_bytes_moved();
