#pragma once

// The test setting of the reachability layer: flags that a test feeds replace
// the kernel's answer for every target, so that a test can make the network go
// and come back. A scheduled target gets a fed change on its run loop or queue
// exactly as it gets a change of the kernel's routes.
//
// Two ways to feed:
//   - in a process: SCNetworkReachabilityFeedFlags / SCNetworkReachabilityStopFeed;
//   - for a program a test starts: the environment variable
//     VORN_REACHABILITY_FEED names a file that holds the flags as a number
//     (decimal, or hexadecimal after "0x"); a missing or unreadable file means
//     0. Every write to the file (in place, or a new file renamed over it) is a
//     change. The variable is read whenever flags are computed; whether a
//     scheduled target watches the file or the kernel is settled when it is
//     scheduled.

#include "SystemConfiguration/SCNetworkReachability.h"

// Names the environment variable of the feed file.
#define kSCNetworkReachabilityFeedVariable "VORN_REACHABILITY_FEED"

void SCNetworkReachabilityFeedFlags(SCNetworkReachabilityFlags flags);
// Back to the kernel (or to the feed file when the environment names one).
void SCNetworkReachabilityStopFeed(void);
