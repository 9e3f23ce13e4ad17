#include "platform/exit_status.h"

#include <climits>

// Windows passes the whole 32-bit status on; only a count past what an int
// holds is capped, so that it never wraps to a negative, failed, status.
int count_exit_status(long long count)
{
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
