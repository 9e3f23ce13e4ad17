#!/usr/bin/env bash
# Builds and runs every test: a short run of each fuzzer (FUZZ_SECONDS each,
# default 60), then the whole suite, then the Windows programs' suite under
# Wine (and their zip), for x86-64 and for 32-bit x86, the suites of the
# Linux programs for 64-bit Arm, i386, armhf, s390x, ppc64el, riscv64 and
# mips64el (under qemu-user, i386 natively), and the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
cmake --workflow --preset test
cmake --workflow --preset windows
cmake --workflow --preset windows-i686
# The Linux programs for 64-bit Arm and the other Debian release
# architectures, their suites under qemu-user (i386's on this machine's
# kernel).
for architecture in arm64 i386 armhf s390x ppc64el riscv64 mips64el; do
  cmake --workflow --preset "$architecture"
done
cmake --workflow --preset sanitize
