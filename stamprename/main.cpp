// stamprename: moves a file or directory to a name made from a template and
// the current UTC time, never replacing an existing file.

#include <ctime>

#include "platform/clock.h"
#include "platform/move.h"
#include "platform/streams.h"
#include "platform/zone.h"
#include "stamprename/name_template.h"

int main(int argc, char** argv)
{
    set_up_standard_streams();
    // A message that cannot be written must not change the outcome.
    ignore_broken_pipes();

    if (argc != 3) {
        // A caller may start the program without a name, which the system
        // may pass on as an empty one.
        const bool named = argc > 0 && argv[0][0] != '\0';
        write_message(standard_stream::output, {"Usage: ", named ? argv[0] : "stamprename", " oldname newname\n"});
        return -1;
    }
    const char* oldname = argv[1];
    const char* name_template = argv[2];

    std::tm now;
    if (!read_utc_time(&now)) {
        write_message(standard_stream::error, {"Error reading the current time.\n"});
        return -2;
    }
    zone_names zones;
    read_zone_names(&zones);

    char destination[260];
    if (build_destination_name(name_template, now, zones, destination, sizeof destination) == 0) {
        write_message(standard_stream::error, {"Error building destination name.\n"});
        return -2;
    }

    write_message(standard_stream::error, {"Renaming ", oldname, " to ", destination, ".\n"});
    if (const int error = move_no_replace(oldname, destination)) {
        write_error_report("Renaming file:", error);
        return -3;
    }
    return 0;
}
