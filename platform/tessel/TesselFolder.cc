#include "tessel/TesselFolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tessel/TesselLog.h"

std::string TesselUserFolder() {
    std::string folder;
    const char* own = std::getenv("TESSEL_RUNTIME_DIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (own != nullptr && *own != '\0') {
        folder = own;
    } else if (runtime != nullptr && runtime[0] == '/') {
        folder = std::string(runtime) + "/tessel";
    } else {
        folder = "/tmp/tessel-" + std::to_string(geteuid());
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        tessel::logLine("cannot make the folder %s: %s", folder.c_str(), std::strerror(errno));
        return std::string();
    }
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        tessel::logLine("cannot read the folder %s: %s", folder.c_str(), std::strerror(errno));
        return std::string();
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0777) != 0700) {
        tessel::logLine("refused the folder %s: not a folder of mode 0700 owned by uid %u", folder.c_str(),
                        static_cast<unsigned>(geteuid()));
        return std::string();
    }
    return folder;
}
