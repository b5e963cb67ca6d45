# The front door. Each target first installs the Debian packages that it lacks.

TOOLS   := cmake ninja-build g++-multilib googletest clang-14 llvm-14-dev
MINGW   := g++-mingw-w64-i686-posix
CHECKS  := clang-format-14 clinfo:i386 ocl-icd-libopencl1:i386
JOBS    ?= $(shell nproc)
FUZZ_SECONDS ?= 600

LINUX   := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux32.cmake
OPTIONS_linux    := $(LINUX) -DCMAKE_BUILD_TYPE=Release
OPTIONS_sanitize := $(LINUX) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DQUARN_SANITIZE=ON
OPTIONS_fuzz     := $(OPTIONS_sanitize) -DQUARN_FUZZ=ON
OPTIONS_windows  := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw32.cmake -DCMAKE_BUILD_TYPE=Release

# $(call build,directory,targets)
define build
	@test -f build/$(1)/build.ninja || cmake -S . -B build/$(1) -G Ninja --log-level=WARNING $(OPTIONS_$(1))
	@cmake --build build/$(1) -j $(JOBS) --target $(2)
endef

.PHONY: linux windows demo bench test fuzz format clean
.NOTPARALLEL:

linux:
	@scripts/require-packages $(TOOLS)
	$(call build,linux,quarn)

windows:
	@scripts/require-packages $(TOOLS) $(MINGW)
	$(call build,windows,quarn)

demo bench: linux
	$(call build,linux,quarn_$@)
	@build/linux/quarn_$@

test:
	@scripts/require-packages $(TOOLS) $(MINGW) $(CHECKS)
	@scripts/sources | xargs clang-format-14 --dry-run -Werror
	@scripts/fetch-wine build/wine
	$(call build,linux,all)
	$(call build,sanitize,all)
	$(call build,windows,all)
	@echo 'subdirs(linux sanitize windows)' > build/CTestTestfile.cmake
	@ctest --test-dir build -j $(JOBS) --output-on-failure

fuzz:
	@scripts/require-packages $(TOOLS) libclang-rt-14-dev
	$(call build,linux,quarn save_binary)
	$(call build,fuzz,program_binary_fuzzer build_options_fuzzer printf_buffer_fuzzer)
	@tests/fuzz/run.sh build $(FUZZ_SECONDS)

format:
	@scripts/require-packages clang-format-14
	@scripts/sources | xargs clang-format-14 -i

clean:
	rm -rf build
