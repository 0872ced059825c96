# Front door of the build. `make run` starts the simulated board, `make test`
# sets everything up and runs every test.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN  = cmake -G Ninja -Wno-dev

FUZZ_SECONDS ?= 60
HUNT_SECONDS ?= 120
# A ctest regular expression: which Python tests test-stress runs.
STRESS_TESTS ?= .
# Python tests too slow for test-debug (a collection and a heap check before
# every allocation, unoptimised): a ctest regular expression.
DEBUG_SKIP ?= msgpack_oracle

.PHONY: fuzz hunt all setup build run test test-main test-asan test-debug test-stress cross qemu-build qemu-test qemu-bench clean

all: build

setup:
	@tools/setup-deps

$(BUILD)/build.ninja: | setup
	@$(CMAKE_GEN) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: setup $(BUILD)/build.ninja
	@ninja -C $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/tarnwick

# The release build's tests, then the sanitizer build's, then the debug
# build's (assertions, heap checks, allocation failures) with a collection
# before every allocation, then the board's cross compile with its size, then
# the Python tests on the Cortex-M33, then a quick form of every other
# command of the README.
test: test-main test-asan test-debug cross qemu-test
	@tools/check-readme-commands

test-main: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-asan: setup
	@$(CMAKE_GEN) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON >/dev/null
	@ninja -C build-asan -j $(JOBS)
	@cd build-asan && ctest -j $(JOBS) --output-on-failure

test-debug: setup
	@$(CMAKE_GEN) -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DTW_GC_STRESS=ON >/dev/null
	@ninja -C build-debug -j $(JOBS) quorrel
	@cd build-debug && ctest -j $(JOBS) --output-on-failure -L '^(py|debug)$$' -E '$(DEBUG_SKIP)'

test-stress: setup
	@$(CMAKE_GEN) -S . -B build-stress -DCMAKE_BUILD_TYPE=Release -DTW_GC_STRESS=ON >/dev/null
	@ninja -C build-stress -j $(JOBS)
	@cd build-stress && ctest -j $(JOBS) --output-on-failure -L py -R '$(STRESS_TESTS)'

cross: setup
	@$(CMAKE_GEN) -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-m33.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@ninja -C build-arm -j $(JOBS)
	@arm-none-eabi-size -t build-arm/*.a | tail -1 | awk '{print "Cortex-M33 portable code: text " $$1 " data " $$2 " bss " $$3}'

# The interpreter on the board's Cortex-M33 under QEMU (mps2-an505): its
# build, the Python tests run on it, and its image size with the benchmarks'
# instruction counts.
qemu-build: setup
	@$(CMAKE_GEN) -S ports/qemu-m33 -B build-qemu >/dev/null
	@ninja -C build-qemu -j $(JOBS)

qemu-test: qemu-build
	@cd build-qemu && ctest -j $(JOBS) --output-on-failure
	@ports/qemu-m33/bench.py --build build-qemu --size-only

qemu-bench: qemu-build
	@ports/qemu-m33/bench.py --build build-qemu

# Each fuzz target for FUZZ_SECONDS, with the sanitizers (needs clang).
fuzz: setup
	@tools/setup-deps fuzz
	@tests/fuzz/run-all.sh $(FUZZ_SECONDS)

# The crash hunt (tools/crash-hunt/hunt.py): hostile calls of every built-in
# type, operator and module function, HUNT_SECONDS on each of the sanitizer
# and GC-stress builds; fails when a call faults.
hunt: setup
	@$(CMAKE_GEN) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON >/dev/null
	@ninja -C build-asan -j $(JOBS) quorrel
	@$(CMAKE_GEN) -S . -B build-stress -DCMAKE_BUILD_TYPE=Release -DTW_GC_STRESS=ON >/dev/null
	@ninja -C build-stress -j $(JOBS) quorrel
	@found=0; \
	tools/crash-hunt/hunt.py --quorrel build-asan/quorrel --seconds $(HUNT_SECONDS) \
		--findings build-asan/hunt-findings.txt || found=1; \
	tools/crash-hunt/hunt.py --quorrel build-stress/quorrel --seconds $(HUNT_SECONDS) --batch 40 \
		--findings build-stress/hunt-findings.txt || found=1; \
	exit $$found

clean:
	rm -rf $(BUILD) build-asan build-debug build-stress build-arm build-qemu
