# make test   install what is missing, build with ASan and UBSan, run every test
# make run    install what is missing, optimised build of the console, starts it on the display (DISPLAY or WAYLAND_DISPLAY)
# make bench  optimised build of the benchmarks, run them
# make tsan   ThreadSanitizer build of the test programs with threads, run those tests
# make fuzz   clang build of the SQL fuzzer, run for FUZZ_SECONDS; fails on any finding
JOBS   ?= $(shell nproc)
DEBUG  := build/debug
RELEASE := build/release
TSAN   := build/tsan
FUZZ   := build/fuzz
FUZZ_SECONDS ?= 120

export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM := offscreen

.PHONY: deps format-check test tsan fuzz run bench clean

deps:
	@bash scripts/install-deps.sh

# Every C++ source follows .clang-format; make test refuses the tree otherwise.
format-check: deps
	@bash scripts/check-format.sh

test: deps format-check
	cmake -S . -B $(DEBUG) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORLO_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
	cmake --build $(DEBUG) -j $(JOBS)
	@if [ -n "$$ORLO_SCREENSHOT_DIR" ]; then mkdir -p "$$ORLO_SCREENSHOT_DIR"; fi
	ctest --test-dir $(DEBUG) -j $(JOBS) --output-on-failure --timeout 300

# Only the tests labelled "threads" (orlo_tests THREADED) and the programs holding them.
tsan: deps
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORLO_TSAN=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
	cmake --build $(TSAN) -j $(JOBS) --target orlo_threaded_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN) -L threads -j $(JOBS) --output-on-failure --timeout 300

# Only the engine libraries and the fuzzer are built; new inputs go to build/fuzz/corpus,
# findings (crashes, leaks, time-outs) to build/fuzz/findings with the run's non-zero exit.
fuzz: deps
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORLO_FUZZ=ON -DORLO_TESTS=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
	cmake --build $(FUZZ) -j $(JOBS) --target sql_fuzzer
	mkdir -p $(FUZZ)/corpus $(FUZZ)/findings
	$(FUZZ)/fuzz/sql_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=2048 \
	  -max_len=4096 -entropic=0 -print_final_stats=1 -artifact_prefix=$(CURDIR)/$(FUZZ)/findings/ \
	  $(CURDIR)/$(FUZZ)/corpus $(CURDIR)/fuzz/seeds

run: deps
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run opens the console's window and needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set (under a headless shell, start it inside xvfb-run)." >&2; \
	  exit 1; \
	fi
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLO_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target orlosrv
	env -u QT_QPA_PLATFORM $(RELEASE)/console/app/program/orlosrv

bench: deps
	cmake -S . -B $(RELEASE)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLO_TESTS=OFF -DORLO_BENCH=ON
	cmake --build $(RELEASE)-bench -j $(JOBS)
	@for b in $(RELEASE)-bench/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build
