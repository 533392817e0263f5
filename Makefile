# Entry points for a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Compiler-cache hits for every clone of the repository, wherever it lies.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
PREFIX ?= /usr/local

.PHONY: deps build run test sanitize tsan bench format clean install uninstall package

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/pixtrimmo

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The list of installed files is kept apart from CMake's own manifest, which
# every `cmake --install` (the tests' too) writes anew. The desktop database
# is refreshed so that file managers offer "Open with Pixtrimmo".
INSTALLED = $(BUILD)/installed-files.txt
REFRESH_DESKTOP_DATABASE = folder=$$(dirname "$$(grep '/applications/pixtrimmo.desktop$$' $(INSTALLED))"); \
	! command -v update-desktop-database >/dev/null || update-desktop-database -q "$$folder"

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	cp $(BUILD)/install_manifest.txt $(INSTALLED)
	@$(REFRESH_DESKTOP_DATABASE)

uninstall:
	@test -f $(INSTALLED) || { echo "nothing installed from $(BUILD)" >&2; exit 1; }
	xargs -d '\n' rm -f -- < $(INSTALLED)
	-rmdir $$(sed -n 's|/copyright$$||p' $(INSTALLED))
	@$(REFRESH_DESKTOP_DATABASE)
	rm $(INSTALLED)

package: build
	cd $(BUILD) && cpack

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIXTRIMMO_SANITIZE=ON"

# The engine's and the window's tests under ThreadSanitizer: a report fails
# its test (tests/tsan.supp says what is left out, and why).
tsan:
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $$TSAN_OPTIONS" \
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXTRIMMO_TSAN=ON"

bench: build
	scripts/install-deps.sh --bench
	bench/run.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
