#!/bin/sh
# Builds one of the interpreter's fuzz targets, tests/fuzz/fuzz_NAME.cpp (parse:
# lexer and parser; compile: parser and compiler; msgpack, json, deflate: the
# codecs' decoders; qvy: the compiled-module loader; gif, jpeg, bmp: the image
# readers; readinto: bitmaptools.readinto)
# with GCC, AddressSanitizer,
# UndefinedBehaviorSanitizer and trace-pc coverage
# (tests/fuzz/trace_pc_counters.cpp), linked with clang's libFuzzer runtime.
# GCC, because the firmware's type tables use an initialiser clang does not
# accept.
#
#   tests/fuzz/build-fuzz.sh NAME [build dir]      (default build-fuzz)
#   <build dir>/fuzz_compile -dict=tests/fuzz/fuzz_compile.dict \
#       -max_len=2048 -jobs=4 -workers=4 work tests/fuzz/corpus/compile
# (tests/fuzz/run-all.sh builds and runs every target for a bounded time.)
set -e
SRC=$(cd "$(dirname "$0")/../.." && pwd)
T=${1:?usage: build-fuzz.sh NAME [build dir], for tests/fuzz/fuzz_NAME.cpp}
B=${2:-$SRC/build-fuzz}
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
    -DTW_LIBRARY_GIFLIB=1 -DTW_LIBRARY_JPEG=1
    -fsanitize=address,undefined -fno-omit-frame-pointer"
g++ $FLAGS $COVERAGE -c "$SRC/tests/fuzz/fuzz_$T.cpp" -o "$B/fuzz_$T.o"
g++ $FLAGS -c "$SRC/tests/fuzz/trace_pc_counters.cpp" -o "$B/trace_pc_counters.o"
# trace_pc_counters.o first: its __sanitizer_cov_trace_pc replaces the runtime's.
g++ -m32 -fsanitize=address,undefined -o "$B/fuzz_$T" "$B/fuzz_$T.o" "$B/trace_pc_counters.o" \
    -no-pie -Wl,--start-group "$B/libquorrel_port.a" "$B/libtw_firmware.a" "$B/libqv_py.a" "$B/libtw_platform.a" -Wl,--end-group \
    -Wl,--allow-multiple-definition "$FUZZER_RT" -lz -lmbedcrypto -lgif -ljpeg -lpthread -lm
echo "$B/fuzz_$T"
