#include "Text.h"

#include <unistd.h>

namespace brindle {

std::string MainBundle() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string exe(buf, static_cast<size_t>(n));
    std::string dir = exe.substr(0, exe.rfind('/'));
    const std::string tail = "/Contents/MacOS";
    if (dir.size() >= tail.size() && dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0)
        return dir.substr(0, dir.size() - tail.size());
    return dir;
}

}  // namespace brindle
