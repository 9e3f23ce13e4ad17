#!/usr/bin/env bash
# Builds and runs every test: a short run of each fuzzer (FUZZ_SECONDS each,
# default 60), then the whole suite, then the Windows programs' suite under
# Wine (and their zip), for x86-64 and for 32-bit x86, the suite of the
# 64-bit Arm build under qemu-user, and the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
cmake --workflow --preset test
cmake --workflow --preset windows
cmake --workflow --preset windows-i686
# The Linux programs for 64-bit Arm, their suite under qemu-user.
cmake --workflow --preset arm64
cmake --workflow --preset sanitize
