# The two everyday commands: `make run` starts the application, `make test` builds with the
# sanitizers and runs every test. Both install missing Debian packages first.

JOBS ?= $(shell nproc)
# install-deps brings ninja, so every build folder is configured with the same generator.
GENERATOR := Ninja

.PHONY: deps run build test bench clean

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B build/release -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLORA_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/src/app/tavlora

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
