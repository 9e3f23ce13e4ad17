#include "platform/streams.h"

#include "platform/detail/error_text.h"

void write_error_report(const char* label, int error_number)
{
    write_report(label, error_text(error_number));
}
