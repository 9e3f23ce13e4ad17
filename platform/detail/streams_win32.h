#pragma once

#include <cstddef>

// Windows only: the text-mode translation of what goes to a standard
// stream. Copies data[0, length) to out, which holds out_size bytes (at
// least 2), with each LF turned into CR LF, as far as it fits. Returns the
// count of bytes of data used up and puts the count written to out in
// *produced.
std::size_t to_crlf(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t* produced);
