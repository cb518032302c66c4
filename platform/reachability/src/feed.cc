/*
 * Lets a test replace the kernel's reachability answer, with flags set in the process or read from
 * a file. The in-process feed wins over the file, and fedFlags returns false when neither is in
 * use. Both public setters change the shared state under its lock and then notify the scheduled
 * targets.
 */
#include "feed.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "SystemConfiguration/SCNetworkReachabilityFeed.h"

namespace screach {

void notifyScheduledTargets();  // reachability.cc

namespace {

// The switch is separate from the flags because 0 is a valid fed value, meaning unreachable.
struct InProcessFeed {
    std::mutex lock;
    bool on = false;
    SCNetworkReachabilityFlags flags = 0;
};

InProcessFeed& inProcess() {
    static InProcessFeed* feed = new InProcessFeed;  // used until the process ends
    return *feed;
}

SCNetworkReachabilityFlags readFeedFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!in || !(in >> text)) return 0;
    char* end = nullptr;
    // Base 0 accepts a 0x prefix, so "0x2" and "2" both give 2; trailing characters, as in "2x",
    // give 0.
    unsigned long value = strtoul(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0') return 0;
    return static_cast<SCNetworkReachabilityFlags>(value);
}

}  // namespace

std::string feedFile() {
    // Read on every use, so that a test may set it before it schedules a target.
    const char* value = getenv(kSCNetworkReachabilityFeedVariable);
    return value != nullptr ? value : "";
}

bool fedFlags(SCNetworkReachabilityFlags* flags) {
    {
        InProcessFeed& feed = inProcess();
        std::lock_guard<std::mutex> guard(feed.lock);
        if (feed.on) {
            *flags = feed.flags;
            return true;
        }
    }
    std::string path = feedFile();
    if (path.empty()) return false;
    *flags = readFeedFile(path);
    return true;
}

int openFeedWatch() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    // The folder, so that a file written anew and renamed over the old one is seen.
    std::string path = feedFile();
    std::string::size_type slash = path.rfind('/');
    // "/tmp/flags" gives "/tmp", "/flags" gives "/" and "flags" gives ".". Other files in the
    // folder wake the descriptor too.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (inotify_add_watch(fd, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace screach

void SCNetworkReachabilityFeedFlags(SCNetworkReachabilityFlags flags) {
    {
        screach::InProcessFeed& feed = screach::inProcess();
        std::lock_guard<std::mutex> guard(feed.lock);
        feed.on = true;
        feed.flags = flags;
    }
    // Called after the lock is released, since fedFlags takes the same non-recursive mutex.
    screach::notifyScheduledTargets();
}

void SCNetworkReachabilityStopFeed(void) {
    {
        screach::InProcessFeed& feed = screach::inProcess();
        std::lock_guard<std::mutex> guard(feed.lock);
        feed.on = false;
    }
    screach::notifyScheduledTargets();
}
