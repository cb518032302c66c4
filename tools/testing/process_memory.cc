#include "testing/process_memory.h"

#include <fstream>
#include <string>

namespace vorn::testing {

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
size_t statusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return static_cast<size_t>(std::stoull(line.substr(name.size() + 1))) * 1024;
    return 0;
}

}  // namespace

size_t residentBytes() { return statusBytes("VmRSS"); }
size_t peakResidentBytes() { return statusBytes("VmHWM"); }

}  // namespace vorn::testing
