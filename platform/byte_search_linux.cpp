/*
 * Passes the search straight to memmem, which string.h declares as an extension.
 */
#include "platform/byte_search.h"

#include <string.h>

const char* find_bytes(const char* text, std::size_t length, const char* needle, std::size_t needle_length)
{
    return static_cast<const char*>(memmem(text, length, needle, needle_length));
}
