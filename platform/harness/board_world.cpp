#include "board_world.h"

#include <sim/gpio.h>

namespace {

// The encoder's two lines (A, B) at each quarter step of one cycle.
const int QUADRATURE[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};

} // namespace

void BoardWorld::add_button(const std::string &name, int pin) {
    std::lock_guard<std::mutex> guard(lock);
    buttons[name] = pin;
    sim_gpio_drive(pin, 1); // released: held high outside the board
}

void BoardWorld::add_encoder(const std::string &name, int a, int b) {
    std::lock_guard<std::mutex> guard(lock);
    encoders[name] = {a, b, 0};
    sim_gpio_drive(a, 1); // at rest on a detent, both contacts open (high)
    sim_gpio_drive(b, 1);
}

int BoardWorld::button(const std::string &name) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = buttons.find(name);
    return it == buttons.end() ? -1 : it->second;
}

bool BoardWorld::turn(const std::string &name, int quarter_steps) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = encoders.find(name);
    if (it == encoders.end()) {
        return false;
    }
    Encoder &e = it->second;
    int step = quarter_steps > 0 ? 1 : -1;
    for (int i = 0; i != quarter_steps; i += step) {
        int next = (e.phase + step + 4) % 4;
        // One line changes per quarter step.
        if (QUADRATURE[next][0] != QUADRATURE[e.phase][0]) {
            sim_gpio_drive(e.a, QUADRATURE[next][0]);
        } else {
            sim_gpio_drive(e.b, QUADRATURE[next][1]);
        }
        e.phase = next;
    }
    return true;
}
