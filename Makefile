# The commands of the README. `make test` installs what is missing, builds and runs every test;
# `make run` does the same set-up and then starts the main program;
# `make sanitize` does the same under AddressSanitizer and UndefinedBehaviorSanitizer in a folder of
# its own (not part of `make test` or CI). JOBS limits the parallel compiles and tests of both.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere (as CI makes) reuses the cache;
# without the two sloppiness flags it compiles every source that uses the precompiled header uncached.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
# Qt keeps some objects of its platform plug-in until exit, which the leak report would list; an
# undefined-behaviour finding fails its test instead of scrolling past. A picture too large to allocate
# must come back null as it does without the sanitizer, not end the test.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: test build configure deps bench clean sanitize run run-plover

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 600

build: configure
	cmake --build $(BUILD) -j$(JOBS)

configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release; fi

deps:
	scripts/install-deps

sanitize: deps
	@if [ ! -f $(SANITIZE_BUILD)/CMakeCache.txt ]; then cmake -S . -B $(SANITIZE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOREL_SANITIZE=ON; fi
	$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j$(JOBS) --timeout 600

# Starts the main program with ARGS (e.g. ARGS="path/config.hvlconfig -r"); without a display it runs
# in a virtual X server.
# The camera plug-in comes from this build and offers the stand-in's one camera unless a script is named.
run: build
	@export QT_PLUGIN_PATH="$(abspath $(BUILD)/plugins)"; \
	export SOREL_PYLON_SCRIPT="$${SOREL_PYLON_SCRIPT:-$(CURDIR)/platform/pylon/one-camera.json}"; \
	if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/Kestrelbay $(ARGS); \
	else \
		echo "make run: no display, starting Kestrelbay in a virtual X server (xvfb-run -a)"; \
		xvfb-run -a $(BUILD)/Kestrelbay $(ARGS); \
	fi

# Starts the 2D program with ARGS (Qt's own options only); without a display it runs in a virtual X server.
run-plover: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/Ploverbay $(ARGS); \
	else \
		echo "make run-plover: no display, starting Ploverbay in a virtual X server (xvfb-run -a)"; \
		xvfb-run -a $(BUILD)/Ploverbay $(ARGS); \
	fi

bench: build
	@echo "Benchmarks are in $(BUILD)/bench/*/bench_*; run them by hand."

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
