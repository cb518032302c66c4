#pragma once

// Starting and ending the engine's child processes.

#include <string>
#include <vector>

namespace engine {

struct ChildLaunch {
    std::string program;            // absolute path, run as given (no PATH search)
    std::vector<std::string> argv;  // argv[0] included
    // Descriptors the child gets at the given numbers; every other one
    // above 2 is closed.
    std::vector<std::pair<int, int>> fds;  // {descriptor in this process, number in the child}
    std::string outputFile;                // stdout and stderr, appended; empty: /dev/null
    bool inheritOutput = false;            // keep this process's stdout and stderr instead
    std::string temporaryFolder;           // the child's TMPDIR; empty: this process's
};

// Starts the child; it is killed when this process dies. -1 on failure.
int SpawnChild(const ChildLaunch& launch);

// Waits up to `seconds` for `pid` to end, then kills it and reaps it.
void EndChild(int pid, double seconds);

// `pid` and every process below it, by /proc.
std::vector<int> ProcessTree(int pid);

// Removes a folder and everything in it (without following links).
void RemoveTree(const std::string& path);

}  // namespace engine
