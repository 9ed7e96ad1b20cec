# Thin wrapper over the CMake presets. `make run` starts the service and the
# keeper, `make test` runs every test (scripts/test.sh).
.PHONY: run demo test deps deps-run deps-package build-release build-dev build-asan fuzz windows-zip \
	windows-installer package format-check uninstall clean

# What building and running the programs needs, and no more.
deps-run:
	@scripts/deps.sh run

deps-package:
	@scripts/deps.sh run package

# Everything: the programs', the tests' (with the Windows builds and fuzzing).
deps:
	@scripts/deps.sh run test

# The programs only: no test is built, so the tests' packages are not needed.
build-release: deps-run
	cmake --preset release -DBUILD_TESTING=OFF
	cmake --build --preset release --target dosebridge dosebridge_keeper

build-dev: deps
	cmake --preset dev
	cmake --build --preset dev

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan

# The service and the keeper in the foreground, the keeper on the user's own
# database; Ctrl-C stops both.
run: build-release
	@scripts/run.sh

# The service with a simulated dosimeter holding 180 hourly readings, and the
# history keeper beside it on a database under build/demo (never the user's own).
demo: build-release
	cmake --build --preset release --target dosebridge_sim
	@scripts/demo.sh

# Each stage prints its time; scripts/test.sh says which run where.
test: deps format-check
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
package: deps-package
	scripts/package.sh

# Removes what `cmake --install build/release` installed (the kept history stays).
uninstall:
	xargs -d '\n' rm -fv < build/release/install_manifest.txt
	@sed -n 's|^\(.*/dosebridge\)/.*|\1|p' build/release/install_manifest.txt | sort -u | \
		xargs -r -d '\n' -I{} find {} -depth -type d -empty -delete

# The sources as .clang-format wants them.
format-check: deps
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf build
