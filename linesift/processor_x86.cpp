#include "linesift/processor_x86.h"

namespace {

// Zero before any constructor runs; set at the first call. A guarded
// static would take the C++ runtime in for it.
x86_processor found;
bool known = false;

} // namespace

const x86_processor& this_x86_processor()
{
    if (!known) {
        __builtin_cpu_init(); // it may run before the constructors that would do it
        found.sse2 = __builtin_cpu_supports("sse2") != 0;
        found.avx2 = __builtin_cpu_supports("avx2") != 0;
        found.avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
        known = true;
    }
    return found;
}
