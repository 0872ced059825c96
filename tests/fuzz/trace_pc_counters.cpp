// Coverage for libFuzzer when the code under test is built with GCC, which
// offers -fsanitize-coverage=trace-pc (a call per edge) but not the
// instrumentation libFuzzer reads: each call site and the one before it
// are hashed into a table of 8-bit counters that libFuzzer is given. The
// integer comparison hooks of -fsanitize-coverage=trace-cmp work unchanged;
// GCC's floating-point ones have no counterpart there and do nothing.
//
// Link this file before libFuzzer's runtime with --allow-multiple-definition:
// the runtime's own __sanitizer_cov_trace_pc only reports that trace-pc is
// not supported.
#include <stddef.h>
#include <stdint.h>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop);

namespace {

uint8_t counters[1 << 16];
uintptr_t previous;

__attribute__((constructor)) void register_counters() {
    __sanitizer_cov_8bit_counters_init(counters, counters + sizeof(counters));
}

} // namespace

extern "C" __attribute__((no_sanitize_address)) void __sanitizer_cov_trace_pc() {
    uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    uintptr_t here = (pc ^ (pc >> 16)) & (sizeof(counters) - 1);
    counters[here ^ previous]++;
    previous = here >> 1;
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {
}

extern "C" void __sanitizer_cov_trace_cmpd(double, double) {
}
