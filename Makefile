# Two entry points, each doing all set-up on a fresh Debian 12 machine:
#   make run   - install packages, release build, start the program
#   make test  - install packages, sanitizer build, run every test
# and the install step (options as in scripts/install.sh; empty means its default):
#   make install   [PREFIX=dir] [CONFIG_ROOT=dir] [PLUGINS=user|system] [DESTDIR=dir]
#   make uninstall [PREFIX=dir] [CONFIG_ROOT=dir] [PLUGINS=user|system] [DESTDIR=dir]
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

PREFIX ?=
CONFIG_ROOT ?=
PLUGINS ?=
DESTDIR ?=
INSTALL_OPTIONS = PREFIX="$(PREFIX)" CONFIG_ROOT="$(CONFIG_ROOT)" PLUGINS="$(PLUGINS)" DESTDIR="$(DESTDIR)"

.PHONY: run test setup release test-build clean install uninstall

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

install: release
	$(INSTALL_OPTIONS) bash scripts/install.sh install --build $(RELEASE_DIR)

uninstall:
	$(INSTALL_OPTIONS) bash scripts/install.sh uninstall

clean:
	rm -rf build
