#!/bin/sh
# Builds one of the fuzz targets, tests/fuzz/fuzz_NAME.cpp (parse: lexer and
# parser; compile: parser and compiler; fatfs: the FAT library; lvfont: the
# on-disk font reader; msgpack, json, deflate: the codecs' decoders; qvy: the
# compiled-module loader; gif, jpeg, bmp: the image readers; readinto:
# bitmaptools.readinto), in the build definition's
# fuzz configuration (cmake/tarnwick.cmake, TW_FUZZ: GCC with
# AddressSanitizer, UndefinedBehaviorSanitizer and trace-pc coverage, linked
# with clang's libFuzzer runtime).
#
#   tests/fuzz/build-fuzz.sh NAME [build dir]      (default build-fuzz)
#   <build dir>/fuzz_compile -dict=tests/fuzz/fuzz_compile.dict \
#       -max_len=2048 -jobs=4 -workers=4 work tests/fuzz/corpus/compile
# (tests/fuzz/run-all.sh builds and runs every target for a bounded time.)
set -e
SRC=$(cd "$(dirname "$0")/../.." && pwd)
T=${1:?usage: build-fuzz.sh NAME [build dir], for tests/fuzz/fuzz_NAME.cpp}
B=${2:-$SRC/build-fuzz}
# A folder configured some other way (an older fuzz build) starts afresh.
if ! grep -qx 'TW_FUZZ:BOOL=ON' "$B/CMakeCache.txt" 2>/dev/null; then
    rm -f "$B/CMakeCache.txt"
    cmake -S "$SRC" -B "$B" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Debug -DTW_FUZZ=ON > /dev/null
fi
ninja -C "$B" -j4 "fuzz_$T" > /dev/null
echo "$B/fuzz_$T"
