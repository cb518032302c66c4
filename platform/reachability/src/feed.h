#pragma once

// The test setting: fed flags in place of the kernel's answer.

#include <string>

#include "SystemConfiguration/SCNetworkReachability.h"

namespace screach {

// True when flags are fed, in the process or through the feed file; sets *flags.
bool fedFlags(SCNetworkReachabilityFlags* flags);

// The feed file named by the environment, or empty.
std::string feedFile();

// A non-blocking descriptor that becomes readable when the feed file changes;
// -1 on failure.
int openFeedWatch();

}  // namespace screach
