# SPDX-License-Identifier: MIT
# The two set-up commands: `make run` and `make test`. Each installs what is missing first.
# `make run` builds only the program and the converter it starts; `make test` builds everything.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# The program and the converter (with its obj2bin.exe link, which the converter window starts).
PROGRAM_TARGETS = mcs52 obj2bin_tool
# The simulated board's firmware and the sample file to download to it.
DEMO_TARGETS = $(PROGRAM_TARGETS) board_firmware demo_sample

.PHONY: all deps configure build run test bench demo fuzz sanitize package screenshots clean

all: build

deps:
	@bash tools/deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)
	$(BUILD)/bin/mcs52

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD)/bin

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash board/demo.sh $(BUILD)/bin

fuzz: deps
	bash fuzz/run.sh $(FUZZ_SECONDS)

# Leaks of the system's libraries (libdbus, fontconfig) that the program cannot free are not reported.
sanitize:
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(MAKE) test BUILD=build-asan BUILD_TYPE=Debug CMAKE_FLAGS=-DMCS52_SANITIZE=ON

package: build
	cd $(BUILD) && cpack -G DEB

screenshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target mcs52-shots
	$(BUILD)/bin/mcs52-shots docs/screenshots

clean:
	rm -rf $(BUILD) build-asan
