#pragma once

// Requests that start the programs under test, by the paths that the
// end-to-end tests' targets give them (STAMPRENAME_PATH, LINESIFT_PATH).

#include <string>
#include <utility>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_dir.h"

inline run_request stamprename_request(const std::string& directory, const std::vector<std::string>& arguments,
                                       std::vector<std::string> environment = {})
{
    return program_request(STAMPRENAME_PATH, directory, arguments, std::move(environment));
}

inline run_request linesift_request(const scratch_dir& dir, const std::vector<std::string>& arguments)
{
    return program_request(LINESIFT_PATH, dir.path(), arguments);
}
