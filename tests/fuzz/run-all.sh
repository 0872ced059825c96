#!/bin/sh
# Builds every fuzz target and runs each for a bounded time from its corpus,
# with the sanitizers on. New inputs go to build-fuzz/work-<target>; copy the
# ones worth keeping (crashes once fixed, new coverage) into
# tests/fuzz/corpus/<target>/, which the unit tests replay.
#
#   tests/fuzz/run-all.sh [seconds per target]      (default 60)
set -e
SRC=$(cd "$(dirname "$0")/../.." && pwd)
B=$SRC/build-fuzz
SECONDS_EACH=${1:-60}
mkdir -p "$B"

for target in parse compile fatfs lvfont msgpack json deflate qvy gif jpeg bmp readinto; do
    "$SRC/tests/fuzz/build-fuzz.sh" $target "$B" > /dev/null
done

run() {
    target=$1; shift
    mkdir -p "$B/work-$target"
    "$B/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$B/work-$target/" "$@" "$B/work-$target" "$SRC/tests/fuzz/corpus/$target"
}
run parse -dict="$SRC/tests/fuzz/fuzz_compile.dict" -max_len=2048
run compile -dict="$SRC/tests/fuzz/fuzz_compile.dict" -max_len=2048
run fatfs -max_len=200000
run msgpack -max_len=4096
run json -dict="$SRC/tests/fuzz/fuzz_json.dict" -max_len=4096
run deflate -max_len=8192
# Loaded modules also run: a few legitimate programs (formatting up to the
# heap's end under the sanitizers) take seconds, which is slow, not a hang.
run qvy -max_len=8192 -timeout=60
run gif -max_len=8192
run jpeg -max_len=8192
run bmp -max_len=4096
run lvfont -max_len=16384
run readinto -max_len=4096
