#include "tessel/TesselFolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tessel/FolderRule.h"
#include "tessel/TesselLog.h"

namespace tessel {
namespace {

std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Makes `folder` when missing and checks that it is the user's own private
// folder; false with the reason in `*why`.
bool privateFolder(const std::string& folder, std::string* why) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        *why = std::string("cannot make it: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        *why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0777) != 0700) {
        *why = "not a folder of mode 0700 owned by uid " + std::to_string(geteuid());
        return false;
    }
    return true;
}

std::string refused(const std::string& folder, const std::string& why) {
    logLine("refused the folder %s: %s", folder.c_str(), why.c_str());
    return std::string();
}

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string userFolderIn(const FolderPlaces& places) {
    std::string why;
    if (!places.own.empty()) {
        const std::string folder = withoutTrailingSlashes(places.own);
        return privateFolder(folder, &why) ? folder : refused(folder, why);
    }
    if (!places.runtime.empty() && places.runtime[0] == '/') {
        const std::string folder = withoutTrailingSlashes(places.runtime) + "/tessel";
        return privateFolder(folder, &why) ? folder : refused(folder, why);
    }
    const std::string shared =
        withoutTrailingSlashes(places.temporary) + "/tessel-" + std::to_string(geteuid());
    if (privateFolder(shared, &why)) return shared;

    // Anyone may make the shared name first, and the user cannot remove it
    // from the sticky folder; a name in the home folder is the user's alone.
    if (places.home.empty() || places.home[0] != '/') {
        logLine("refused the folder %s: %s; there is no home folder (HOME) to use instead", shared.c_str(),
                why.c_str());
        return std::string();
    }
    const std::string home = withoutTrailingSlashes(places.home);
    const std::string own = (home == "/" ? std::string() : home) + "/.tessel";
    std::string homeWhy;
    if (!privateFolder(own, &homeWhy)) {
        logLine("refused the folder %s: %s; and %s: %s", shared.c_str(), why.c_str(), own.c_str(),
                homeWhy.c_str());
        return std::string();
    }
    static std::atomic<bool> logged{false};  // every channel asks; the choice is logged once
    if (!logged.exchange(true))
        logLine("refused the folder %s: %s; the channels meet in %s instead", shared.c_str(), why.c_str(),
                own.c_str());
    return own;
}

}  // namespace tessel

std::string TesselUserFolder() {
    using tessel::variable;
    return tessel::userFolderIn(
        {variable("TESSEL_RUNTIME_DIR"), variable("XDG_RUNTIME_DIR"), "/tmp", variable("HOME")});
}
