#include "AppKit/NSWorkspace.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "AppKit/NSBundle.h"
#include "BundlePath.h"

extern char** environ;

NSWorkspace* NSWorkspace::sharedWorkspace() {
    static NSWorkspace* workspace = new NSWorkspace;
    return workspace;
}

bool NSWorkspace::openURLs(const std::vector<std::string>& urls, const std::string&, NSWorkspaceLaunchOptions,
                           const void*, std::vector<std::string>*) {
    bool all = !urls.empty();
    for (const std::string& url : urls) {
        // The URL is one argument and never reaches a shell.
        char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
            all = false;
            continue;
        }
        // The handler may run long; it is reaped without keeping anyone waiting.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    }
    return all;
}

std::vector<int> NSRunningApplication::runningApplicationsWithBundleIdentifier(
    const std::string& bundleIdentifier) {
    std::vector<int> pids;
    if (bundleIdentifier.empty()) return pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        char exe[4096];
        const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof(exe) - 1);
        if (n <= 0) continue;
        exe[n] = '\0';
        if (NSBundle(BundlePathForExecutable(exe)).bundleIdentifier() == bundleIdentifier)
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}
