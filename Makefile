# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

export QT_QPA_PLATFORM_TEST = offscreen
# ccache (when installed) shares compiled objects between checkouts.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: deps configure build build-program run run-regional test test-long test-sanitize bench screenshots fuzz package package-check format clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs (the program, the agency's tool, the zip table
# and the help): the tests and benchmarks are built by `make test`.
build-program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target qvx5 qvx5-agency

run: build-program
	./$(BUILD)/qvx5

# A demo agency in $(BUILD)/demo/ (central database made once, then kept) and
# Quorix started there in Regional Office mode.
run-regional: build-program
	@bash scripts/run-regional.sh $(BUILD)

test: build
	@bash scripts/run-tests.sh $(BUILD)

# The whole suite, then the killed-save test with 1,000 kills instead of 100.
test-long: test
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen QVX_KILL_COUNT=1000 ./tests/reliability/test_killed_save

test-sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@bash scripts/run-tests.sh $(SAN_BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# The pictures of the guides, drawn offscreen into docs/images/.
screenshots: configure
	@cmake --build $(BUILD) -j $(JOBS) --target qvx5 qvx5-agency qvxmain_screenshot window_screenshots regional_screenshots filing_status_screenshot
	@bash scripts/screenshots.sh $(BUILD) docs/images

# The Debian package quorix_*.deb in $(BUILD)/. It builds what the package
# holds (the programs, the zip table, man pages, icons; the target
# package-contents), not the tests and benchmarks; cpack builds nothing itself.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target package-contents
	@cd $(BUILD) && cpack -G DEB

# Builds the package, checks it with lintian and the desktop validators, then
# installs, runs and purges it (needs root or sudo).
package-check: package
	@bash scripts/package-check.sh $(BUILD)

# Every libFuzzer harness for FUZZ_SECONDS each, one after the other; the seed
# corpora in fuzz/corpus/ grow by what the runs find and are kept minimised.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/install-deps.sh --fuzz
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_FUZZ=ON -DQVX_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
