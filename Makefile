# make        build the program folder build/bin/ (and the tests, where GoogleTest is installed)
# make test   install the missing packages building, running and testing need, build, run every
#             test (display tests under Xvfb), then the unit tests again in a sanitizer build,
#             then each fuzz target once over its seeds and regression inputs (a clang build of
#             its own)
# make fuzz   build the fuzz targets and their seed corpora into build-fuzz/ (fuzz/run.sh fuzzes)
# make run    install the missing packages building and running need, build, start the wallpaper
# make install    the same packages, build, then install below PREFIX (default /usr/local, which
#                 needs root), staged in DESTDIR if set
# make uninstall  remove what the last make install put
# make deb        the same packages, then build/package/palomire_<version>_<arch>.deb (prefix /usr)

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=
INSTALL_RECORD ?= $(BUILD)/palomire-installed.txt

.PHONY: all build deps deps-run test-configure test test-main test-asan test-fuzz fuzz run clean install uninstall deb

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# What building and running need, and what the tests add to it.
deps-run:
	scripts/install-deps run

deps:
	scripts/install-deps run test

# A build tree configured before GoogleTest was installed (by make run) built no tests: make test
# asks for them.
test-configure: $(BUILD)/CMakeCache.txt
	grep -qx 'PALOMIRE_TESTS:STRING=ON' $(BUILD)/CMakeCache.txt && \
	  grep -qx 'PALOMIRE_BENCH:STRING=ON' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DPALOMIRE_TESTS=ON -DPALOMIRE_BENCH=ON $(CMAKE_ARGS)

test: deps
	$(MAKE) test-configure
	$(MAKE) build
	$(MAKE) test-main
	$(MAKE) test-asan
	$(MAKE) test-fuzz

test-main:
	scripts/with-xvfb ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPALOMIRE_SANITIZE=ON -DPALOMIRE_BENCH=OFF $(CMAKE_ARGS)

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

# Only the fuzz programs and what they link are built there, not the whole program.
$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALOMIRE_FUZZ=ON \
	  -DPALOMIRE_TESTS=OFF -DPALOMIRE_BENCH=OFF $(CMAKE_ARGS)

fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

test-fuzz: fuzz
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) -L fuzz

run: deps-run
	$(MAKE) build
	$(BUILD)/bin/palomire /s

run-only: build
	$(BUILD)/bin/palomire /s

# The record keeps the manifest and where it went, so uninstall needs neither PREFIX nor DESTDIR
# again (and a later make deb, which installs into its own staging folder, does not disturb it).
# The folders below the prefix that the install made (those not there before it) are kept
# beside the record, so that uninstall takes them away again once empty, and no other folder.
install: deps-run
	$(MAKE) build
	{ find "$(DESTDIR)$(PREFIX)" -type d 2>/dev/null || true; } | sort > $(INSTALL_RECORD).before
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	{ echo "root $(DESTDIR)$(PREFIX)"; echo "destdir $(DESTDIR)"; cat $(BUILD)/install_manifest.txt; echo; } \
	  > $(INSTALL_RECORD)
	find "$(DESTDIR)$(PREFIX)" -type d | sort | comm -13 $(INSTALL_RECORD).before - > $(INSTALL_RECORD).folders
	rm -f $(INSTALL_RECORD).before

uninstall:
	cmake -DRECORD=$(INSTALL_RECORD) -P cmake/Uninstall.cmake

deb: deps-run
	$(MAKE) build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/package/*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
