#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts `program` (found on PATH unless it holds a "/") with the argument
// vector `argv` as given (argv[0] included), never through a shell string.
// The child keeps only standard input, output and error: no socket or file
// of the daemon lives on in it. With `newSession` it leads a session of its
// own (setsid). Gives 0 and the child's pid, or the error number.
int SpawnProgram(const std::string& program, const std::vector<std::string>& argv, bool newSession,
                 pid_t& pid);

// SpawnProgram(argv[0], argv) and waits for it. Gives the exit status, or -1
// when it could not be started.
int RunProgramAndWait(const std::vector<std::string>& argv);
