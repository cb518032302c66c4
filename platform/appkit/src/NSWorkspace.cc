/*
 * Opens URLs through LaunchServices and finds the running processes of a bundle by walking /proc
 * and comparing the identifier of the bundle that holds each executable.
 */
#include "AppKit/NSWorkspace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "AppKit/NSBundle.h"
#include "BundlePath.h"
#include "LaunchServices/LSOpen.h"

NSWorkspace* NSWorkspace::sharedWorkspace() {
    static NSWorkspace* workspace = new NSWorkspace;
    return workspace;
}

bool NSWorkspace::openURLs(const std::vector<std::string>& urls, const std::string&, NSWorkspaceLaunchOptions,
                           const void*, std::vector<std::string>*) {
    bool all = !urls.empty();
    // The call stands left of && so that a failed URL does not keep the later ones from being
    // tried.
    for (const std::string& url : urls) all = LSOpenURL(url) && all;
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
        // Entries that are not processes, such as "self", convert to 0.
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        char exe[4096];
        // readlink adds no terminator; one byte is kept back for it.
        const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof(exe) - 1);
        if (n <= 0) continue;
        exe[n] = '\0';
        if (NSBundle(BundlePathForExecutable(exe)).bundleIdentifier() == bundleIdentifier)
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}
