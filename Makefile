# The two everyday commands: `make run` starts the application, `make test` builds with the
# sanitizers and runs every test. Both install missing Debian packages first. `make install` puts the
# programs under PREFIX (bin/ and share/tavlora) and the desktop entry into share/applications.

JOBS ?= $(shell nproc)
# install-deps brings ninja, so every build folder is configured with the same generator.
GENERATOR := Ninja
PREFIX ?= $(HOME)/.local

.PHONY: deps run build install test bench clean

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B build/release -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLORA_TESTS=OFF
	cmake --build build/release -j $(JOBS)

# The desktop entry first, naming the build tree's program, so "tavlora:" links opened meanwhile reach
# the running program. An entry that cannot be written still gets the program started.
run: build
	-./build/release/src/app/tavlora --install-desktop-entry
	./build/release/src/app/tavlora

# The entry goes where the prefix's entries go (for the default prefix, the user's own applications
# folder, where it also becomes the handler of "tavlora:" links).
install: build
	cmake --install build/release --prefix "$(PREFIX)"
	"$(PREFIX)/bin/tavlora" --install-desktop-entry "$(PREFIX)/share/applications"

test: deps
	cmake -S . -B build/asan -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DTAVLORA_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest -j $(JOBS) --output-on-failure --timeout 600

bench: deps
	cmake -S . -B build/bench -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DTAVLORA_TESTS=OFF -DTAVLORA_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	bash bench/run build/bench

clean:
	rm -rf build
