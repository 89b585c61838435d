# Wraps CMake: installs what is missing, builds, generates the data set, runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 10
# Empty: every target; else a list such as "demo_file config_file".
FUZZ_TARGETS ?=
# Extra CMake settings for every build tree, e.g. CMAKE_FLAGS=-DZV_WERROR=ON (CI).
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-asan bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./scripts/run-game.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	# The random-ride soak runs its full 200 rides in `make test`; a sample is enough here.
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ZV_SIM_ROBUST_RUNS=$${ZV_SIM_ROBUST_RUNS:-20} \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

bench: build
	cmake --build $(BUILD) --target benchmarks -j$(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# The seed corpora come from the data set of the ordinary build tree.
fuzz: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target zv_data_set -j$(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON \
		-DZV_FUZZ_DATA_SET=$(abspath $(BUILD))/zzzz.saf $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target fuzzers -j$(JOBS)
	./scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
