# make run           installs what is missing, builds and starts the intro
# make test          the same set-up, then every test (also under the
#                    sanitizers) and the package test
# make package       the Debian package, built by CPack
# make package-test  the package checked: its files, lintian, the desktop
#                    entry, the manual page
# make bench         the benchmarks

BUILD_DIR    := build
SANITIZE_DIR := build-sanitize
BENCH_DIR    := build-bench
PACKAGE_DIR  := build-package
JOBS         := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS    += --no-print-directory

# What each step uses: the build (the FFmpeg libraries record videos, scdoc
# writes the manual page), the package (CPack runs file and dpkg-shlibdeps),
# its checks, and the tests (Xvfb and xdotool drive the window; groff, bash
# and desktop-file-validate check the installed files).
RUN_PACKAGES     := cmake make g++ pkg-config libpng-dev libsdl2-dev libgif-dev \
                    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev scdoc
PACKAGE_PACKAGES := $(RUN_PACKAGES) dpkg-dev file lintian desktop-file-utils groff-base
TEST_PACKAGES    := $(PACKAGE_PACKAGES) libgtest-dev libbenchmark-dev libx11-dev xvfb xdotool clang-tidy
BENCH_PACKAGES   := $(RUN_PACKAGES) libbenchmark-dev

# Installs the Debian packages of $(1) that are not installed yet; nothing at
# all when every one is there. Away from Debian's tools it installs nothing
# and leaves CMake to say what is missing.
define install_missing
	@if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then \
	  echo "No dpkg-query or apt-get here: not installing packages; CMake names what is missing."; \
	  exit 0; \
	fi; \
	missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update && $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

# The program's own code; the tests and benchmarks are left out only for the
# time clang-tidy takes over GoogleTest's headers.
TIDY_PATHS := '^$(CURDIR)/(app|host|intro|sword|video|platform|tools|reference|web)/'

.PHONY: run test tidy bench build package package-test clean deps-run deps-test deps-bench deps-package

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

deps-package:
	$(call install_missing,$(PACKAGE_PACKAGES))

build: deps-run
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS) --target tarnwick-intro

run: build
	./$(BUILD_DIR)/tarnwick-intro

test: deps-test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=ON -DINTRO_BENCHMARKS=ON \
	  -DINTRO_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	$(MAKE) tidy
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DINTRO_TESTS=ON -DINTRO_WARNINGS_AS_ERRORS=ON -DINTRO_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_DIR) -j$(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j$(JOBS)
	$(MAKE) package-test

# Debian puts the games of its section "games" in /usr/games.
package: deps-package
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games >/dev/null
	cmake --build $(PACKAGE_DIR) -j$(JOBS)
	rm -f $(PACKAGE_DIR)/*.deb
	cd $(PACKAGE_DIR) && cpack >/dev/null
	@ls $(PACKAGE_DIR)/*.deb

package-test: package
	tests/package_test.sh $(PACKAGE_DIR)/tarnwick-intro_*.deb

# Fails on any finding, so the code stays at zero.
tidy:
	@out=$$(run-clang-tidy -p $(BUILD_DIR) -j$(JOBS) -quiet $(TIDY_PATHS) 2>&1); \
	if echo "$$out" | grep -q 'warning:\|error:'; then echo "$$out" | grep -A3 'warning:\|error:'; exit 1; fi; \
	echo "clang-tidy: no findings"

bench: deps-bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF -DINTRO_BENCHMARKS=ON >/dev/null
	cmake --build $(BENCH_DIR) -j$(JOBS) --target intro_bench
	./$(BENCH_DIR)/intro_bench

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR) $(PACKAGE_DIR)
