// The RTOS's entry: the firmware is the RTOS main thread. On the simulated
// board this file is compiled with main renamed, and the simulator's own
// main (platform/sim) runs it on the board's main thread.
#include "supervisor/shared/run_cycle.h"

int main(void) {
    return tarnwick_main();
}
