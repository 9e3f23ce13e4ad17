#include "linesift/processor_x86.h"

namespace {

x86_processor find_out()
{
    __builtin_cpu_init(); // it may run before the constructors that would do it
    return {__builtin_cpu_supports("avx2") != 0,
            __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0};
}

} // namespace

const x86_processor& this_x86_processor()
{
    static const x86_processor found = find_out();
    return found;
}
