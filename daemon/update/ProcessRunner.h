#pragma once

#include <string>
#include <vector>

// Runs argv[0] (found on PATH unless it holds a "/") with the argument
// vector as given, never through a shell string. Gives the exit status, or
// -1 when it could not be started.
int RunProgramAndWait(const std::vector<std::string>& argv);
