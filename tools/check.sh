#!/usr/bin/env bash
# Builds and runs every test: a short run of each fuzzer (FUZZ_SECONDS each,
# default 60), then the whole suite, then the Windows programs' suite under
# Wine (and their zip), the 32-bit Windows programs built and checked, and
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Before the sanitizers, the suite of the 64-bit Arm build, under qemu-user.
# Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
cmake --workflow --preset test
cmake --workflow --preset windows
# Wine cannot run 32-bit programs here (see the README): built and checked only.
cmake --workflow --preset windows-i686
testing/scripts/check_windows_imports.sh build/windows-i686/bin/stamprename.exe build/windows-i686/bin/linesift.exe
# The Linux programs for 64-bit Arm, their suite under qemu-user.
cmake --workflow --preset arm64
cmake --workflow --preset sanitize
