# Two entry points, each doing all set-up on a fresh Debian 12 machine:
#   make run   - install what building and running need, release build, start the program
#                (without a display that opens, render the demonstration to a WAV file)
#   make test  - install that and what the tests need, sanitizer build, run every test;
#                then a ThreadSanitizer build of the suites that exercise threads, and run those
# A plain make installs what building needs and builds the release, without starting it.
# The install step (options as in scripts/install.sh; empty means its default):
#   make install   [PREFIX=dir] [CONFIG_ROOT=dir] [PLUGINS=user|system] [DESTDIR=dir]
#   make uninstall [PREFIX=dir] [CONFIG_ROOT=dir] [PLUGINS=user|system] [DESTDIR=dir]
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
TSAN_DIR := build/tsan

PREFIX ?=
CONFIG_ROOT ?=
PLUGINS ?=
DESTDIR ?=
INSTALL_OPTIONS = PREFIX="$(PREFIX)" CONFIG_ROOT="$(CONFIG_ROOT)" PLUGINS="$(PLUGINS)" DESTDIR="$(DESTDIR)"

.PHONY: all run test setup setup-run release test-build tsan-build clean install uninstall

# The first target is what a plain make does.
all: release

setup:
	bash scripts/setup.sh test

setup-run:
	bash scripts/setup.sh run

release: setup-run
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVIX_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: release
	bash scripts/run.sh $(RELEASE_DIR)

test-build: setup
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVIX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

# Only the thread suites (target thread_suites, tests labelled "threads"). The VST 3
# scanner test is left out: it loads the module into an outside program built without
# the sanitizer.
tsan-build: setup
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVIX_TSAN=ON -DKORVIX_BENCH=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target thread_suites

test: test-build tsan-build
	cd $(TEST_DIR) && ctest -j $(JOBS) --output-on-failure --no-tests=error
	cd $(TSAN_DIR) && ctest -j $(JOBS) --output-on-failure --no-tests=error -L threads -E '^Vst3Scanner\.'

install: release
	$(INSTALL_OPTIONS) bash scripts/install.sh install --build $(RELEASE_DIR)

uninstall:
	$(INSTALL_OPTIONS) bash scripts/install.sh uninstall

clean:
	rm -rf build
