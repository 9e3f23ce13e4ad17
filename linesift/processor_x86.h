#pragma once

// What this x86 processor offers of the instruction sets that the scans
// choose from, found once, at the first call (which may come before the
// program's static constructors have run). Every x86-64 processor has SSE2;
// a 32-bit one may not (Debian's i386 does not ask for it).
struct x86_processor {
    bool sse2;
    bool avx2;
    bool avx512; // AVX-512 F and BW
};

const x86_processor& this_x86_processor();
