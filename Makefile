# Two commands do all the set-up on a fresh Debian machine (once git and
# make are there: apt-get install git make, as root):
#   make demo   builds passon, passon-sendmail and make_board (nothing
#               else) and runs passon on the bundled demo board
#   make test   builds everything and runs every test (also under
#               AddressSanitizer/UndefinedBehaviorSanitizer, and each fuzz
#               target for a few seconds)
# make alone builds passon, installing only the packages building needs;
# make install puts it, its manual page and the example systemd units under
# PREFIX (default /usr/local; DESTDIR= stages the install).
# Further targets: make fuzz (each fuzz target for FUZZ_SECONDS, default 60),
# make bench (release build, benchmark table), make soak (the whole mail
# pipeline for SOAK_MINUTES under kills, refusals and a full disk; fractions
# work, e.g. SOAK_MINUTES=0.5), make clean.
BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
BENCH_BUILD  ?= build-release
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 5
SOAK_MINUTES ?= 5
JOBS         ?= $(shell nproc)
PREFIX       ?= /usr/local
# What building passon needs; what the demo runs besides (its delivery
# through msmtp to a local SMTP server); and what the tests, fuzz targets,
# benchmarks and the install test (manual pages, systemd-analyze verify of
# the units) need besides.
BUILD_PACKAGES = cmake ninja-build g++ libncurses-dev
DEMO_PACKAGES = $(BUILD_PACKAGES) msmtp python3-aiosmtpd
PACKAGES = $(DEMO_PACKAGES) clang libclang-rt-14-dev libgtest-dev libbenchmark-dev groff-base \
           systemd tmux
# The programs the demo runs.
DEMO_TARGETS = passon passon-sendmail make_board

.PHONY: all deps deps-build deps-demo build build-demo install test checks unit-test asan-test fuzz-smoke fuzz bench soak demo clean

all: build

# Installs the missing ones of the packages given, as root; otherwise
# prints the apt-get line to run as root (a fresh Debian with a root
# password has no sudo).
define install-missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing) || exit 1; \
	  else \
	    echo "Missing packages. Run as root (su -c or sudo):"; \
	    echo "  su -c 'apt-get install -y$$missing'"; \
	    echo "  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps-build:
	$(call install-missing,$(BUILD_PACKAGES))

deps-demo:
	$(call install-missing,$(DEMO_PACKAGES))

deps:
	$(call install-missing,$(PACKAGES))

# The default build has the tests when GoogleTest is there; unit-test asks
# for them, so that a missing GoogleTest fails instead of testing nothing.
$(BUILD)/build.ninja: | deps-build
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPASSON_SANITIZE=ON -DPASSON_BUILD_TESTS=ON

$(FUZZ_BUILD)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPASSON_FUZZ=ON -DPASSON_BUILD_TESTS=OFF

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPASSON_BUILD_BENCH=ON -DPASSON_BUILD_TESTS=OFF

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD)

# Only what the demo runs: the tests are built by make test.
build-demo: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) --target $(DEMO_TARGETS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test: checks unit-test asan-test fuzz-smoke

# The source tree's own rules: includes only reach down the layers, and the
# build names every source file.
checks:
	./tools/check_layers.sh src
	./tools/check_source_lists.sh .

unit-test: deps
	@$(MAKE) --no-print-directory build
	@grep -qx 'PASSON_BUILD_TESTS:STRING=ON' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DPASSON_BUILD_TESTS=ON
	cmake --build $(BUILD)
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

# The system's python3, where Debian's aiosmtpd is.
soak: deps
	@$(MAKE) --no-print-directory build
	/usr/bin/python3 tests/soak/soak.py --minutes $(SOAK_MINUTES) --build $(BUILD)

demo: deps-demo
	@$(MAKE) --no-print-directory build-demo
	./demo/run_demo.sh $(BUILD)

# Also what the demo and the fuzz runs leave in the tree.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) demo/work fuzz/corpus-run
