#pragma once

#include <cstddef>

// Windows only: the text-mode translation of what goes to a standard
// stream. Copies data[0, length) to out, which holds out_size bytes (0 or
// more), with each LF turned into CR LF, as far as it fits. Returns the
// count of bytes of data used up and puts the count written to out in
// *produced.
std::size_t to_crlf(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t* produced);

// The same, from used bytes of data and written of out on, a machine word
// at a time: what to_crlf() does where the processor has no SSE2.
std::size_t to_crlf_from(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t used,
                         std::size_t written, std::size_t* produced);

// The same with SSE2 only, as where the processor has no SSSE3.
std::size_t to_crlf_sse2_only(const char* data, std::size_t length, char* out, std::size_t out_size,
                              std::size_t* produced);
