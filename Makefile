# Thin wrapper over the CMake presets. `make test` builds and tests both
# architectures and the sanitizer builds; `make demo` shows what the plug-in
# produces; `make fuzz` searches for faults for FUZZ_SECONDS.
PRESETS      := i386 x86_64
# i386-asan has rules of its own, below.
ANY_MACHINE  := $(PRESETS) x86_64-asan
TEST_PRESETS := $(ANY_MACHINE) i386-asan
PACKAGES     := cmake ninja-build g++ g++-multilib qemu-user googletest libgtest-dev libgtest-dev:i386 \
                libbenchmark-dev libbenchmark-dev:i386 libstb-dev ffmpeg clang libclang-rt-14-dev \
                valgrind libc6-dbg:i386 cppcheck clang-tidy gstreamer1.0-tools gstreamer1.0-plugins-base \
                gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav libgstreamer1.0-dev \
                libgstreamer-plugins-base1.0-dev dpkg-dev man-db libssl-dev libssl-dev:i386
FUZZ_SECONDS ?= 60
# Whether the i386 build found that this machine runs 32-bit code.
I386_NATIVE  = grep -Eqx 'TCAP_I386_NATIVE:[A-Z]+=(ON|TRUE|YES|1)' build/i386/CMakeCache.txt
# A failed build must fail the make run, through the filter below.
SHELL        := /bin/bash
.SHELLFLAGS  := -o pipefail -c

.PHONY: all setup build test bench demo fuzz package clean $(addprefix build-,$(TEST_PRESETS)) $(addprefix test-,$(TEST_PRESETS))

all: build

setup:
	@tools/setup.sh $(PACKAGES)

build: $(addprefix build-,$(PRESETS))

$(addprefix build-,$(ANY_MACHINE)): build-%: setup
	@[ -f build/$*/build.ninja ] || cmake --preset $* >/dev/null
	@cmake --build --preset $* | sed '/^\[/d; /^ninja: no work to do/d'
	@test -f build/$*/plugin/libtcap.so

# Ends with the ten slowest tests of the run (ctest's records of their times).
test: $(addprefix test-,$(TEST_PRESETS))
	@tools/slowest_tests.sh 10 $(addprefix build/,$(TEST_PRESETS))

$(addprefix test-,$(ANY_MACHINE)): test-%: build-%
	@ctest --preset $*

# The i386 sanitizer build runs natively only (ASan programs hang at exit
# under qemu-i386): where the i386 build found that this machine cannot run
# 32-bit code, it is skipped.
build-i386-asan: build-i386
	@if $(I386_NATIVE); then \
	  [ -f build/i386-asan/build.ninja ] || cmake --preset i386-asan >/dev/null || exit 1; \
	  cmake --build --preset i386-asan | sed '/^\[/d; /^ninja: no work to do/d'; \
	fi
test-i386-asan: build-i386-asan
	@if $(I386_NATIVE); then ctest --preset i386-asan; \
	else echo "i386-asan: skipped: this machine cannot run 32-bit code, and the sanitizers do not run under qemu-i386"; fi

# The Debian packages of both architectures, in build/packages, checked to
# install side by side.
package: build
	@rm -rf build/packages
	@for p in $(PRESETS); do cpack --config build/$$p/CPackConfig.cmake -B build/packages >/dev/null || exit 1; done
	@rm -rf build/packages/_CPack_Packages
	@packaging/side_by_side.sh build/packages
	@ls -1 build/packages/*.deb

# Frame production timings of both libraries, one run each, on this CPU
# (under qemu-i386 figures would say nothing of a real CPU). The wall clock
# is held 100 s after the first reading, so that Read_Packet's plasma rows
# paint strong waves in every run (see bench/painter_bench.cpp).
BENCH_CLOCK = LD_PRELOAD=build/$(1)/host/tests/libtcap_clock_shift.so TCAP_TEST_CLOCK=100000:0
bench: build-x86_64 build-i386
	@lscpu | sed -n 's/^Model name: */CPU: /p; s/^CPU family: */family /p; s/^Model: */model /p' | paste -sd' '

	@echo "== x86-64 library"
	@$(call BENCH_CLOCK,x86_64) build/x86_64/bench/tcap_bench
	@echo "== i386 library"
	@if $(I386_NATIVE); then $(call BENCH_CLOCK,i386) build/i386/bench/tcap_bench; \
	else echo "skipped: this machine cannot run 32-bit code"; fi
	@echo "== tcap-host verify against ffmpeg's checks of the same frames (x86-64)"
	@bench/verify_speed.sh build/x86_64

demo: build
	@tools/demo.sh

fuzz: build-x86_64-asan
	@mkdir -p build/x86_64-asan/fuzz-work/corpus build/x86_64-asan/fuzz-work/artifacts
	build/x86_64-asan/fuzz/fuzz_plugin -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	  -artifact_prefix=build/x86_64-asan/fuzz-work/artifacts/ build/x86_64-asan/fuzz-work/corpus fuzz/corpus

clean:
	rm -rf build demo
