# make run    installs what is missing, builds and starts the intro
# make test   the same set-up, then every test (also under the sanitizers)
# make bench  the benchmarks

BUILD_DIR    := build
SANITIZE_DIR := build-sanitize
BENCH_DIR    := build-bench
JOBS         := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS    += --no-print-directory

RUN_PACKAGES   := cmake make g++ pkg-config libpng-dev libsdl2-dev libgif-dev libx11-dev
TEST_PACKAGES  := $(RUN_PACKAGES) libgtest-dev libbenchmark-dev xvfb xauth xdotool tmux clang-tidy
BENCH_PACKAGES := $(RUN_PACKAGES) libbenchmark-dev

# Installs the Debian packages of $(1) that are not installed yet; nothing at
# all when every one is there.
define install_missing
	@missing=""; \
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

.PHONY: run test tidy bench build clean deps-run deps-test deps-bench

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

build: deps-run
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS) --target intro

run: build
	./$(BUILD_DIR)/intro

test: deps-test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=ON -DINTRO_BENCHMARKS=ON \
	  -DINTRO_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j$(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	$(MAKE) tidy
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DINTRO_TESTS=ON -DINTRO_WARNINGS_AS_ERRORS=ON -DINTRO_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_DIR) -j$(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j$(JOBS)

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
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR)
