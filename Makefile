# make run           installs what is missing, builds and starts the intro
# make test          the same set-up, then every test (also under the
#                    sanitizers) and the package test
# make package       the Debian package, built by CPack
# make package-test  the package checked: its files, lintian, the desktop
#                    entry, the manual page
# make bench         the benchmarks
# make web           installs what is missing and builds the page, build-web/intro.html
# make windows       installs what is missing and cross-builds the Windows
#                    program, build-windows/tarnwick-intro.exe, and its zip
# make windows-test  the Windows program under wine on a virtual display
# make bench-web     what the page costs in chromium
# make bench-windows what the Windows program costs under wine beside the
#                    Linux window, at 960x720
# make fuzz          the telnet and PROXY header parsers under libFuzzer,
#                    FUZZ_SECONDS each, growing tests/fuzz/*_corpus

BUILD_DIR    := build
SANITIZE_DIR := build-sanitize
BENCH_DIR    := build-bench
PACKAGE_DIR  := build-package
WEB_DIR      := build-web
WEB_TOOLS    := $(WEB_DIR)/native-tools
WEB_TESTS    := tests/web
WINDOWS_DIR  := build-windows
WINDOWS_TOOLS := $(WINDOWS_DIR)/native-tools
VERSION      := $(shell grep -m1 '^project' CMakeLists.txt | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
WINDOWS_ZIP  := $(WINDOWS_DIR)/tarnwick-intro-$(VERSION)-win64.zip
JOBS         := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS    += --no-print-directory

# What each step uses: the build (the FFmpeg libraries record videos, scdoc
# writes the manual page), the package (CPack runs file and dpkg-shlibdeps),
# its checks, the page, and the tests (the window on Xvfb, driven through
# XTEST and watched through DAMAGE;
# groff, bash and desktop-file-validate check the installed files; OpenSSH's
# client calls the SSH show). libssh serves the SSH callers.
RUN_PACKAGES     := cmake make g++ pkg-config zlib1g-dev libpng-dev libsdl2-dev libgif-dev libx11-dev \
                    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev scdoc libssh-dev
PACKAGE_PACKAGES := $(RUN_PACKAGES) dpkg-dev file lintian desktop-file-utils groff-base
WEB_PACKAGES     := cmake make g++ pkg-config libpng-dev emscripten node-acorn
TEST_PACKAGES    := $(PACKAGE_PACKAGES) libgtest-dev libbenchmark-dev xvfb xdotool libxtst-dev libxdamage-dev \
                    clang-tidy emscripten node-acorn chromium nodejs npm \
                    libsixel-dev kitty xterm mlterm x11-apps imagemagick telnet haproxy tmux chafa \
                    openssh-client
# The parsers that read callers' bytes are fuzzed with clang's libFuzzer.
FUZZ_PACKAGES    := clang
FUZZ_DIR         := build-fuzz
FUZZ_SECONDS     := 60
BENCH_PACKAGES   := $(RUN_PACKAGES) libbenchmark-dev libsixel-dev
# The Windows program: mingw-w64's posix-threads g++ and Windows zlib; the
# native tools it runs while building need libpng. Its tests run it under
# wine on Xvfb and read its console from tmux.
WINDOWS_PACKAGES := cmake make g++ libpng-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
                    binutils-mingw-w64-x86-64 libz-mingw-w64-dev
WINDOWS_TEST_PACKAGES := $(RUN_PACKAGES) $(WINDOWS_PACKAGES) libgtest-dev unzip wine wine64 xvfb xdotool tmux

# Installs the Debian packages of $(1) that are not installed yet; nothing at
# all when every one is there. A package whose command is already on PATH
# counts as there: another build of it may be installed (Node.js's own
# packages bring npm, and then Debian's npm conflicts with them). Away from
# Debian's tools it installs nothing and leaves CMake to say what is missing.
define install_missing
	@if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then \
	  echo "No dpkg-query or apt-get here: not installing packages; CMake names what is missing."; \
	  exit 0; \
	fi; \
	missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	    command -v $$p >/dev/null || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update && $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

# Debian's emcc finds acorn there even when another node comes first on PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

# The program's own code; the tests and benchmarks are left out only for the
# time clang-tidy takes over GoogleTest's headers.
TIDY_PATHS := '^$(CURDIR)/(app|seam|session|posix|keys|picture|recorders|text|wire|bbs|hosts|intro|sword|video|platform|tools|reference|web)/'

.PHONY: run test test-release test-sanitize tidy bench build web test-web bench-web package package-test clean fuzz deps-fuzz windows \
        windows-test bench-windows tidy-windows \
        deps-run deps-test deps-bench deps-web deps-package deps-windows deps-windows-test

deps-fuzz:
	$(call install_missing,$(FUZZ_PACKAGES))

# Each fuzzer starts from its corpus and adds what it finds there; the
# normal tests replay the corpus.
fuzz: deps-fuzz
	@mkdir -p $(FUZZ_DIR)
	clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. tests/fuzz/telnet_fuzzer.cpp wire/telnet.cpp \
	  -o $(FUZZ_DIR)/telnet_fuzzer
	clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. tests/fuzz/proxy_fuzzer.cpp \
	  wire/proxy_header.cpp -o $(FUZZ_DIR)/proxy_fuzzer
	$(FUZZ_DIR)/telnet_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=256 tests/fuzz/telnet_corpus
	$(FUZZ_DIR)/proxy_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=600 tests/fuzz/proxy_corpus

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

deps-web:
	$(call install_missing,$(WEB_PACKAGES))

deps-package:
	$(call install_missing,$(PACKAGE_PACKAGES))

deps-windows:
	$(call install_missing,$(WINDOWS_PACKAGES))

deps-windows-test:
	$(call install_missing,$(WINDOWS_TEST_PACKAGES))

build: deps-run
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS) --target tarnwick-intro

# The art is embedded by a tool that runs here, so it is built natively first.
web: deps-web
	cmake -S . -B $(WEB_TOOLS) -DCMAKE_BUILD_TYPE=Release -DINTRO_TOOLS_ONLY=ON >/dev/null
	cmake --build $(WEB_TOOLS) -j$(JOBS) --target embed_asset draw_icon
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DINTRO_EMBED_ASSET=$(abspath $(WEB_TOOLS))/embed_asset -DINTRO_DRAW_ICON=$(abspath $(WEB_TOOLS))/draw_icon >/dev/null
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) -j$(JOBS)
	@ls -l $(WEB_DIR)/intro.html

# The page's fast paths against the straightforward forms in node, then the
# page in chromium, against the native build's frames ($(BUILD_DIR)/tarnwick-intro).
test-web: web
	node $(WEB_DIR)/fast_paths.js
	@test -x $(BUILD_DIR)/tarnwick-intro || $(MAKE) build
	cd $(WEB_TESTS) && npm ci --no-audit --no-fund --loglevel=error
	cd $(WEB_TESTS) && node --test-reporter=tap web_test.mjs $(abspath $(WEB_DIR))/intro.html \
	  $(abspath $(BUILD_DIR))/tarnwick-intro $(CURDIR)

# What the page costs in chromium: RenderFrame, the picture, the first frame;
# then each frame step's cost in the same wasm under node.
bench-web: web
	cd $(WEB_TESTS) && npm ci --no-audit --no-fund --loglevel=error
	cd $(WEB_TESTS) && node measure.mjs $(abspath $(WEB_DIR))/intro.html
	node $(WEB_DIR)/step_costs.js

# The art is embedded, and the SAUCE record stamped, by tools that run here.
windows: deps-windows
	cmake -S . -B $(WINDOWS_TOOLS) -DCMAKE_BUILD_TYPE=Release -DINTRO_TOOLS_ONLY=ON >/dev/null
	cmake --build $(WINDOWS_TOOLS) -j$(JOBS) --target embed_asset stamp_sauce
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DINTRO_WARNINGS_AS_ERRORS=ON -DINTRO_TESTS=OFF -DINTRO_EMBED_ASSET=$(abspath $(WINDOWS_TOOLS))/embed_asset \
	  -DINTRO_STAMP_SAUCE=$(abspath $(WINDOWS_TOOLS))/stamp_sauce -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(WINDOWS_DIR) -j$(JOBS)
	@ls -l $(WINDOWS_DIR)/tarnwick-intro.exe $(WINDOWS_ZIP)

# clang-tidy on the code only the Windows program builds, with mingw-w64's
# headers, at zero findings as the rest.
MINGW_CXX := /usr/lib/gcc/x86_64-w64-mingw32/$(shell x86_64-w64-mingw32-g++-posix -dumpversion 2>/dev/null)/include/c++
tidy-windows: windows
	@out=$$(run-clang-tidy -p $(WINDOWS_DIR) -j$(JOBS) -quiet -extra-arg=--target=x86_64-w64-mingw32 \
	  -extra-arg=-nostdinc++ -extra-arg=-isystem$(MINGW_CXX) -extra-arg=-isystem$(MINGW_CXX)/x86_64-w64-mingw32 \
	  '^$(CURDIR)/(windows|hosts/win32|session/windows)/' 2>&1); \
	if echo "$$out" | grep -q 'warning:\|error:'; then echo "$$out" | grep -A3 'warning:\|error:'; exit 1; fi; \
	echo "clang-tidy (Windows): no findings"

# The .exe under wine, against the native build's frames and sign-off.
windows-test: windows tidy-windows deps-windows-test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=ON -DINTRO_BENCHMARKS=ON \
	  -DINTRO_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS) --target tarnwick-intro wine_tests
	$(BUILD_DIR)/wine_tests --exe $(WINDOWS_DIR)/tarnwick-intro.exe --native $(BUILD_DIR)/tarnwick-intro \
	  --zip $(WINDOWS_ZIP)

bench-windows: windows deps-windows-test build
	bench/windows_cpu.sh $(BUILD_DIR)/tarnwick-intro $(WINDOWS_DIR)/tarnwick-intro.exe

run: build
	./$(BUILD_DIR)/tarnwick-intro

# A test that hangs fails after CTEST_TIMEOUT seconds instead of holding the
# whole run up; the slowest test takes about 20 seconds under the sanitizers.
CTEST_TIMEOUT := 900
# Many tests wait (on real terminals, servers, Xvfb, wine, chromium, the
# intro's own pace) rather than compute, so ctest runs two more at once
# than there are cores.
TEST_JOBS := $(shell echo $$(( $(JOBS) + 2 )))
# Stages that mostly wait run beside one that computes: the Release tests
# beside clang-tidy, the page's tests beside the Windows build and its
# tests, the sanitizers' tests beside the package's build. Every package
# is installed before, so no two installs run at once.
BESIDE := $(MAKE) -j2 --output-sync=target

test: deps-test deps-windows-test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=ON -DINTRO_BENCHMARKS=ON \
	  -DINTRO_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS)
	$(BESIDE) test-release tidy
	$(BESIDE) test-web windows-test
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DINTRO_TESTS=ON -DINTRO_WARNINGS_AS_ERRORS=ON -DINTRO_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_DIR) -j$(JOBS)
	$(BESIDE) test-sanitize package-test

# The suite in each build, once it is built (make test builds both).
test-release:
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout $(CTEST_TIMEOUT) -j$(TEST_JOBS)

test-sanitize:
	cd $(SANITIZE_DIR) && ctest --output-on-failure --timeout $(CTEST_TIMEOUT) -j$(TEST_JOBS)

# Debian puts the games of its section "games" in /usr/games. Only the
# command is built, as `make run` builds it: what it installs comes with it,
# and CPack's install fails here when it does not.
package: deps-package
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF -DCMAKE_INSTALL_BINDIR=games >/dev/null
	cmake --build $(PACKAGE_DIR) -j$(JOBS) --target tarnwick-intro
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
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR) $(PACKAGE_DIR) $(WEB_DIR) $(WINDOWS_DIR) $(WEB_TESTS)/node_modules
