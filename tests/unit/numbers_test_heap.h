// The interpreter's heap for the number tests: big integers keep their
// digits on it. The collector scans the test thread's whole machine stack,
// so numbers held in test locals stay alive across a collection.
#pragma once

#include "tests/unit/interpreter_test_env.h"

class NumbersHeapTest : public InterpreterTest {};
