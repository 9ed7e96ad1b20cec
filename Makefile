# Thin wrapper over the CMake presets. `make run` starts the service,
# `make test` runs every test (scripts/test.sh).
.PHONY: run demo test deps build-release build-dev build-asan fuzz windows-zip windows-installer package format-check clean

deps:
	@scripts/deps.sh

build-release: deps
	cmake --preset release
	cmake --build --preset release --target dosebridge

build-dev: deps
	cmake --preset dev
	cmake --build --preset dev

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan

run: build-release
	./build/release/app/dosebridge

# The service with a simulated dosimeter holding 180 hourly readings, and the
# history keeper beside it on a database under build/demo (never the user's own).
demo: build-release
	cmake --build --preset release --target dosebridge_sim dosebridge_keeper
	@scripts/demo.sh

# Each stage prints its time; scripts/test.sh says which run where.
test: format-check
	scripts/test.sh

# The Windows release: build/dosebridge-windows-x64.zip (cross-built with mingw-w64).
windows-zip: deps
	scripts/windows-zip.sh

# The Windows installer: build/dosebridge-setup-<version>.exe (NSIS, per user).
windows-installer: deps
	scripts/windows-installer.sh

# Fuzz each target for FUZZ_SECONDS (default 60).
fuzz: deps
	scripts/fuzz.sh $(or $(FUZZ_SECONDS),60)

# The Debian package: build/dosebridge_<version>_amd64.deb.
package: deps
	scripts/package.sh

# The sources as .clang-format wants them.
format-check: deps
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf build
