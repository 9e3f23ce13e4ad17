/*
 * Caps a count at 254: 300 gives 254, 12 stays 12.
 */
#include "platform/exit_status.h"

int count_exit_status(long long count)
{
    return count > 254 ? 254 : static_cast<int>(count);
}
