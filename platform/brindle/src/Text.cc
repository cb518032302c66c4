/*
 * Finds the folder of the running program's main bundle, giving an empty string when its URL or
 * path cannot be obtained.
 */
#include "Text.h"

#include <CoreFoundation/CoreFoundation.h>
#include <limits.h>

namespace brindle {

std::string MainBundle() {
    CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle());
    if (!url) return std::string();
    char path[PATH_MAX];
    bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
    CFRelease(url);
    return ok ? std::string(path) : std::string();
}

}  // namespace brindle
