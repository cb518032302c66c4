#pragma once

#include <string>

namespace client {

// VornMini's start, main loop and shutdown, in the order its design gives
// them. Returns 0.
int RunMain(int argc, char** argv);

// Start-up steps that read the command line: one "CommandLine i:" line per
// element, the program path first; and the configuration loader's extra
// argument, the third element when there are more than two.
void LogCommandLine(int argc, char** argv);
std::wstring ConfigurationExtra(int argc, char** argv);

}  // namespace client
