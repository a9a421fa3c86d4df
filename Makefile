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

# The whole suite, then the libraries without a user interface once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh), playing the test media the
# first pass made, then the engine and window tests once more with sdl12-compat's SDL 1.2
# (scripts/sdl12-compat-test.sh; SDL12_COMPAT= leaves that pass out), then the whole suite built
# and run inside each root of DISTROS (scripts/distro-test.sh makes a root when missing: Debian 13
# "trixie" and Debian unstable "sid"; DISTROS= leaves them out, DISTROS=trixie leaves unstable out).
# The unstable pass is reported SKIPPED, not failed, while unstable cannot be installed there.
DISTROS ?= trixie sid
SDL12_COMPAT ?= 1
test: build
	@bash scripts/test.sh $(BUILD_DIR)
	@JOBS=$(JOBS) QUENLOW_FIXTURE_DIR=$(abspath $(BUILD_DIR))/fixtures \
	  bash scripts/sanitize.sh $(ASAN_BUILD_DIR) address,undefined
	@if [ -n "$(SDL12_COMPAT)" ]; then bash scripts/sdl12-compat-test.sh $(BUILD_DIR); fi
	@for d in $(DISTROS); do JOBS=$(JOBS) bash scripts/distro-test.sh $$d || exit 1; done

# The Debian package quenlow_<version>_<arch>.deb in $(BUILD_DIR).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)
