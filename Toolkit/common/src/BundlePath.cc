#include "BundlePath.h"

#include <limits.h>
#include <unistd.h>

std::string MainBundlePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return std::string();
    return BundlePathForExecutable(std::string(buffer, length));
}

std::string BundlePathForExecutable(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    static const std::string kMacOS = "/Contents/MacOS";
    if (folder.size() > kMacOS.size() &&
        folder.compare(folder.size() - kMacOS.size(), kMacOS.size(), kMacOS) == 0)
        return folder.substr(0, folder.size() - kMacOS.size());
    return folder;
}
