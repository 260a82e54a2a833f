# Entry points for players, developers and CI. Every target installs what it
# needs first (tools/install-deps.sh is a no-op once everything is present).

BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_TARGET ?= all
FUZZ_SECONDS ?= 60

# Line tables are all a sanitizer report needs; full debug information made
# the sanitized builds a fifth slower to compile.
SANITIZER_DEBUG_INFO = "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

# What SDL and D-Bus keep until exit is not ours; the list is in tests/sdl_leaks.supp.
LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/sdl_leaks.supp:print_suppressions=0

# The parts that run threads of their own: link cable transports, window,
# audio output queue, the key set shared with the window thread; picked from
# their folders' test executables by test suite. (The 100 MB link flood takes
# minutes under TSan; the transports' tests cover its code.)
TSAN_TESTS ?= desktop_tests window_tests
TSAN_SUITES ?= ByteChannel LinkTransport TcpLink TcpListen Transports/LinkTransport \
  DesktopWindowTest DrawTest VideoDriver ResamplingQueue StreamAudio \
  InputCombinerTest KeySetTest KeyboardTest HostKeysTest PaceTest ScreenshotFileTest
space := $(subst ,, )
TSAN_FILTER = $(subst $(space),:,$(addsuffix .*,$(TSAN_SUITES)))

.PHONY: deps build run test asan tsan fuzz bench package clean

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/emulator

# The linked matches run two copies over loopback at five or ten times real time,
# through a relay that delays their bytes by wall-clock time: they run alone,
# after the rest, once. One that fails is a fault to find.
LINKED_MATCH_TESTS = '^GameVersus'

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j $(JOBS) \
	  -E $(LINKED_MATCH_TESTS)
	cd $(BUILD) && ctest --output-on-failure -R $(LINKED_MATCH_TESTS)

# Optimised: unoptimised sanitized builds run the whole-game tests too slowly to finish.
# The game's own behaviour (label "cartridge", see tests/CMakeLists.txt) is left
# to `make test`.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMAR_SANITIZE=ON \
	  -DVELLUMAR_BUILD_BENCH=OFF $(SANITIZER_DEBUG_INFO)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && LSAN_OPTIONS=$(LSAN_OPTIONS) \
	  xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j $(JOBS) -LE cartridge

# Mesa's software GL renders on worker threads TSan cannot see into; one is enough here.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMAR_BUILD_BENCH=OFF \
	  $(SANITIZER_DEBUG_INFO) \
	  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD)/tests && for t in $(TSAN_TESTS); do \
	  LP_NUM_THREADS=0 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ./$$t --gtest_brief=1 '--gtest_filter=$(TSAN_FILTER)' || exit 1; done

# One fuzz target (or all, one after another) for FUZZ_SECONDS each; see fuzz/run.sh.
fuzz:
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_TARGET) $(FUZZ_SECONDS)

bench: build
	./$(BUILD)/bench/core_bench
	./$(BUILD)/bench/rewind_bench
	python3 bench/program_bench.py $(BUILD)
	python3 bench/game_tick_bench.py $(BUILD)
	python3 bench/link_latency_bench.py $(BUILD)

# The Debian package, in $(BUILD): the program, its desktop entry, icons, man page and README.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
