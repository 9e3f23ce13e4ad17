#pragma once

// Windows only: the runtime's error number (EACCES, ENOENT, ...) for a
// system error code as GetLastError() gives it. A code with no better
// description gives EINVAL.
int error_number_from_windows(unsigned long windows_error);
