#pragma once

// Shared pieces of the tests that start the real engine (headless shell).

#include <CoreFoundation/CoreFoundation.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "testing/run_loop.h"
#include "testing/test_root.h"

namespace brindle_test {

// Runs the main run loop until `done` or `seconds` have passed.
inline bool RunUntil(const std::function<bool()>& done, double seconds = 30) {
    return vorn::testing::runLoopUntil(done, seconds);
}

// Process ids that still run (zombies count as gone).
inline bool Alive(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char buf[512] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string stat(buf, n);
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Points TMPDIR (this process's and its children's) at a folder of the test's
// root and returns it: what the engines of the test leave there is its own,
// seen by the test and removed with the root.
inline std::string UseOwnTemporaryFolder() {
    const std::string folder = vorn::testing::makeDir("tmp");
    setenv("TMPDIR", folder.c_str(), 1);
    return folder;
}

// The names in a folder.
inline std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

}  // namespace brindle_test
