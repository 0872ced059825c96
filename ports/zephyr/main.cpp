// build/tarnwick: the firmware on the simulated board. The host process sets
// up the board (its SRAM at the board's addresses and the main thread's
// stack) and then runs the firmware's entry on the main thread, as the RTOS
// would.
#include <sim/board.h>

#include <stdio.h>

static int firmware_main(void *arg) {
    fprintf(stderr, "tarnwick: the simulated board is ready, but the firmware's run cycle is not built yet\n");
    return 1;
}

int main(int argc, char **argv) {
    if (sim_sram_map(0) != 0) {
        return 1;
    }
    return sim_main_thread_run(firmware_main, nullptr, 0) == 0 ? 0 : 1;
}
