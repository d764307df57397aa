# Tessarine: cross-built Windows programs, run and tested under Wine.
#   make run     build and run the program under Wine (on Xvfb when there is no display)
#   make test    build and run every test under Wine
# Both do all set-up on a fresh Debian 12 machine (packages, dependencies, Wine prefix); such a machine has no make
# yet: tools/setup-debian.sh installs it with the other packages.
SHELL := /bin/bash
ROOT := $(abspath .)
BUILD ?= $(ROOT)/build
BUILD32 ?= $(ROOT)/build-x86
export TESSARINE_CACHE ?= $(HOME)/.cache/tessarine
DEPS_CACHE := $(TESSARINE_CACHE)/deps
JOBS ?= $(shell nproc)
WINE_STATE := $(BUILD)/wine
HARNESS := $(ROOT)/tools/wine/harness.sh --state $(WINE_STATE)
# Says how long a step took since the time in FILE, and starts the next step's clock there.
PHASE := phase() { now=$$(date +%s); echo "make: $$1 took $$(( now - $$(cat $$2) )) s" >&2; echo $$now > $$2; }; phase

.PHONY: all build build32 deps deps-system configure test run run-stop clean distclean

all: build

deps-system:
	@$(ROOT)/tools/setup-debian.sh

deps: deps-system
	@mkdir -p $(BUILD) $(DEPS_CACHE)
	@if [ -x $(ROOT)/tools/deps/build-deps.sh ]; then \
	  flock $(DEPS_CACHE)/.lock $(ROOT)/tools/deps/build-deps.sh --arch x86_64 --cache $(DEPS_CACHE) > $(BUILD)/deps.log \
	  || { tail -n 30 $(BUILD)/deps.log; exit 1; }; \
	  tail -n1 $(BUILD)/deps.log > $(BUILD)/deps-prefix; \
	else : > $(BUILD)/deps-prefix; fi

# The x64 build carries the x86 remover of build32 inside installer.exe.
configure: deps build32
	@echo $$(date +%s) > $(BUILD)/.phase-start
	@cmake -S $(ROOT) -B $(BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-mingw64.cmake \
	  -DTESSARINE_DEPS_PREFIX="$$(cat $(BUILD)/deps-prefix)" \
	  -DTESSARINE_REMOVER_X86=$(REMOVER_X86) >/dev/null

build: configure
	@$(PHASE) "x64 configure" $(BUILD)/.phase-start
	@cmake --build $(BUILD) -j $(JOBS)
	@$(PHASE) "x64 build" $(BUILD)/.phase-start

# The 32-bit build: the x86 remover that installer.exe ships, with only the i686 libraries it links (compiled here,
# never run: this machine cannot run 32-bit programs).
REMOVER_X86 := $(BUILD32)/bin/remover.exe
DEPS32 := libjsoncpp tinyxml2 zlib 7zip
build32: deps-system
	@mkdir -p $(BUILD32) $(DEPS_CACHE)
	@echo $$(date +%s) > $(BUILD32)/.phase-start
	@flock $(DEPS_CACHE)/.lock $(ROOT)/tools/deps/build-deps.sh --arch i686 --only "$(DEPS32)" --cache $(DEPS_CACHE) \
	  > $(BUILD32)/deps.log || { tail -n 30 $(BUILD32)/deps.log; exit 1; }
	@cmake -S $(ROOT) -B $(BUILD32) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-mingw32.cmake \
	  -DTESSARINE_DEPS_PREFIX="$$(tail -n1 $(BUILD32)/deps.log)" >/dev/null
	@cmake --build $(BUILD32) -j $(JOBS) --target remover
	@$(PHASE) "x86 remover (configure and build)" $(BUILD32)/.phase-start

test: build
	@$(HARNESS) start
	@rc=0; (cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 120) || rc=$$?; \
	  $(HARNESS) stop; $(PHASE) "tests" $(BUILD)/.phase-start; exit $$rc

run: build
	@$(ROOT)/tools/run.sh --build $(BUILD)

run-stop:
	@$(HARNESS) stop

clean:
	@[ -d $(WINE_STATE) ] && $(HARNESS) stop || true
	@rm -rf $(BUILD) $(BUILD32)

# Also drops the cached dependencies.
distclean: clean
	@rm -rf $(DEPS_CACHE)

# The benchmark (tools/bench): floor program and tessarine.exe with 1000 and 3000 desktop files, in a Wine prefix
# of its own. Not a test; BENCH_ARGS passes options to tools/bench/run-bench.sh.
.PHONY: bench
bench:
	@$(ROOT)/tools/bench/run-bench.sh --build $(BUILD) $(BENCH_ARGS)
