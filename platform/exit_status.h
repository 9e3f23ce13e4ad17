#pragma once

// The process exit status that reports a count of results. Where statuses
// have only 8 bits (POSIX), the count is capped at 254 so that it can be
// told apart from 255, the failure status -1, and never wraps to 0. Where
// they have 32 (Windows), it is capped only where an int ends.
int count_exit_status(long long count);
