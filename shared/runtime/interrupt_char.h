// The console's interrupt character: the byte that, received while code
// runs, becomes a KeyboardInterrupt instead of input.
//
// The console's receive path (an interrupt or another thread) compares each
// byte with qv_interrupt_char and, on a match, calls
// qv_sched_keyboard_interrupt instead of queueing it. The REPL sets it to 3
// (Ctrl-C) around each run and back to -1 at the prompt, where Ctrl-C is an
// ordinary byte.
#pragma once

// -1: no interrupt character. Read from other contexts, written by the main
// thread only.
extern volatile int qv_interrupt_char;

void qv_hal_set_interrupt_char(int c);
// Whether an exception (Ctrl-C, a reload) is waiting to be raised.
bool qv_hal_is_interrupted(void);
