// quorrel's terminal: the friendly REPL, for the program's main only.
#pragma once

// The friendly REPL on this terminal (its own line editing, Ctrl-C as a key
// while code runs) in the interpreter that exists now; returns the exit
// status: 0 after Ctrl-D at the prompt, or SystemExit's code.
int quorrel_repl();
