// stamprename: moves a file or directory to a name made from a template and
// the current UTC time, never replacing an existing file.

#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/move.h"
#include "platform/streams.h"
#include "platform/zone.h"
#include "stamprename/name_template.h"

int main(int argc, char** argv)
{
    set_up_standard_streams();

    if (argc != 3) {
        // A caller may exec the program without a name, which Linux passes
        // on as an empty one.
        const bool named = argc > 0 && argv[0][0] != '\0';
        std::printf("Usage: %s oldname newname\n", named ? argv[0] : "stamprename");
        return -1;
    }
    const char* oldname = argv[1];
    const char* name_template = argv[2];

    std::tm now;
    if (!read_utc_time(&now)) {
        std::fputs("Error reading the current time.\n", stderr);
        return -2;
    }
    zone_names zones;
    read_zone_names(&zones);

    char destination[260];
    if (build_destination_name(name_template, now, zones, destination, sizeof destination) == 0) {
        std::fputs("Error building destination name.\n", stderr);
        return -2;
    }

    std::fprintf(stderr, "Renaming %s to %s.\n", oldname, destination);
    if (const int error = move_no_replace(oldname, destination)) {
        write_error_report("Renaming file:", error);
        return -3;
    }
    return 0;
}
