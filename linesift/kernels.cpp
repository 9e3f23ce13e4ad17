#include "linesift/kernels.h"

namespace {

// Zero before any constructor runs, and set at the first call: a guarded
// static would take the C++ runtime in for it.
kernel_set chosen;
bool known = false;

} // namespace

const kernel_set& kernels()
{
    if (!known) {
        chosen = best_kernels();
        known = true;
    }
    return chosen;
}
