#pragma once

// Opening URLs with the desktop's handler through Launch Services
// (LaunchServices/LSOpen.h): one "xdg-open" per URL, each URL its single
// argument. The handler is not waited for.

#include <string>
#include <vector>

enum NSWorkspaceLaunchOptions { NSWorkspaceLaunchDefault = 0x00010000 };

class NSWorkspace {
public:
    static NSWorkspace* sharedWorkspace();
    // `bundleIdentifier` names the application a Mac would use; the desktop
    // chooses its own handler. True when every URL was handed to a handler.
    bool openURLs(const std::vector<std::string>& urls, const std::string& bundleIdentifier,
                  NSWorkspaceLaunchOptions options, const void* descriptor,
                  std::vector<std::string>* identifiers);
};

// The processes of this user whose executable lies in a bundle with `bundleIdentifier`.
class NSRunningApplication {
public:
    static std::vector<int> runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier);
};
