#!/bin/sh
# Builds the lexer and parser fuzzer the same way as the compile fuzzer (GCC,
# AddressSanitizer, UndefinedBehaviorSanitizer, trace-pc coverage through
# tests/fuzz/trace_pc_counters.cpp, clang's libFuzzer runtime).
#
#   tests/fuzz/build-fuzz-parse.sh [build dir]      (default build-fuzz)
#   <build dir>/fuzz_parse -dict=tests/fuzz/fuzz_compile.dict -max_len=2048 \
#       -max_total_time=600 -jobs=2 -workers=2 work tests/fuzz/corpus/parse
set -e
SRC=$(cd "$(dirname "$0")/../.." && pwd)
B=${1:-$SRC/build-fuzz}
FUZZER_RT=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-i386.a | tail -1)
COVERAGE="-fsanitize-coverage=trace-pc,trace-cmp"
if [ ! -f "$B/build.ninja" ]; then
    cmake -S "$SRC" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON \
        -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
        -DCMAKE_CXX_FLAGS="$COVERAGE -O1" -DCMAKE_C_FLAGS="$COVERAGE -O1" > /dev/null
fi
ninja -C "$B" libquorrel_port.a libqv_py.a libtw_firmware.a libtw_platform.a > /dev/null
FLAGS="-D_FILE_OFFSET_BITS=64 -I$SRC -I$B $(for d in "$SRC"/platform/*/include; do printf -- '-I%s ' "$d"; done)
    -g -O1 -m32 -msse2 -mfpmath=sse -funsigned-char -ffp-contract=off -DQV_DEBUG=1 -std=gnu++20
    -fsanitize=address,undefined -fno-omit-frame-pointer"
g++ $FLAGS $COVERAGE -c "$SRC/tests/fuzz/fuzz_parse.cpp" -o "$B/fuzz_parse.o"
g++ $FLAGS -c "$SRC/tests/fuzz/trace_pc_counters.cpp" -o "$B/trace_pc_counters.o"
# trace_pc_counters.o first: its __sanitizer_cov_trace_pc replaces the runtime's.
g++ -m32 -fsanitize=address,undefined -o "$B/fuzz_parse" "$B/fuzz_parse.o" "$B/trace_pc_counters.o" \
    -no-pie -Wl,--start-group "$B/libquorrel_port.a" "$B/libtw_firmware.a" "$B/libqv_py.a" "$B/libtw_platform.a" -Wl,--end-group \
    -Wl,--allow-multiple-definition "$FUZZER_RT" -lpthread -lm
echo "$B/fuzz_parse"
