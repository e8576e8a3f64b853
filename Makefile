# Two entry points, each doing all set-up on a fresh Debian 12 machine:
#   make run   - install packages, release build, start the program
#   make test  - install packages, sanitizer build, run every test
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: run test setup release test-build clean

setup:
	bash scripts/setup.sh

release: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVIX_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: release
	bash scripts/run.sh $(RELEASE_DIR)

test-build: setup
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVIX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	cd $(TEST_DIR) && ctest -j $(JOBS) --output-on-failure --no-tests=error

clean:
	rm -rf build
