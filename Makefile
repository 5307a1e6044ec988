# Two commands do all the set-up on a fresh Debian machine:
#   make demo   builds passon and runs it on the bundled demo board
#   make test   builds everything and runs every test (also under
#               AddressSanitizer/UndefinedBehaviorSanitizer, and each fuzz
#               target for a few seconds)
# Further targets: make fuzz (each fuzz target for FUZZ_SECONDS, default 60),
# make bench (release build, benchmark table).
BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
BENCH_BUILD  ?= build-release
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 5
JOBS         ?= $(shell nproc)
PACKAGES = cmake ninja-build g++ clang libclang-rt-14-dev libncurses-dev libgtest-dev libbenchmark-dev

.PHONY: all deps build test checks unit-test asan-test fuzz-smoke fuzz bench demo clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing) || exit 1; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPASSON_SANITIZE=ON

$(FUZZ_BUILD)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPASSON_FUZZ=ON

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: checks unit-test asan-test fuzz-smoke

# The source tree's own rules: includes only reach down the layers, and the
# build names every source file.
checks:
	./tools/check_layers.sh src
	./tools/check_source_lists.sh .

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

asan-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

fuzz-smoke: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD)
	./fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(SMOKE_SECONDS)

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD)
	./fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD)
	./bench/run_bench.sh $(BENCH_BUILD)

demo: build
	./demo/run_demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
