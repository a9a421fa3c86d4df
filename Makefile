# The two set-up commands of README.md: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: run test build deps configure clean package

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

# Every test: scripts/test-all.sh runs the whole suite, then the libraries once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the engine and window tests with
# sdl12-compat's SDL 1.2 (SDL12_COMPAT= leaves that pass out), then the whole suite built and run
# inside each root of DISTROS (made when missing, in the background while the first passes run:
# Debian 13 "trixie" and Debian unstable "sid"; DISTROS= leaves them out, DISTROS=trixie leaves
# unstable out). The unstable pass is reported SKIPPED, not failed, while unstable cannot be
# installed there.
DISTROS ?= trixie sid
SDL12_COMPAT ?= 1
test: build
	@JOBS=$(JOBS) DISTROS="$(DISTROS)" SDL12_COMPAT="$(SDL12_COMPAT)" ASAN_BUILD_DIR=$(ASAN_BUILD_DIR) \
	  bash scripts/test-all.sh $(BUILD_DIR)

# The Debian package quenlow_<version>_<arch>.deb in $(BUILD_DIR).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)
