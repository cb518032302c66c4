// The reachability change as the notification that an observer of the local
// notification centre gets.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"
#include "SystemConfiguration/SCNetworkReachabilityFeed.h"
#include "objc/TarnReachability.h"
#include "objc/platform_comm.h"

namespace {

struct Seen {
    const void* object;
    int netInfo;  // the cached status as the observer found it
};

void observe(CFNotificationCenterRef, void* observer, CFNotificationName name, const void* object,
             CFDictionaryRef) {
    EXPECT_TRUE(CFEqual(name, kNetworkReachabilityChangedNotification));
    static_cast<std::vector<Seen>*>(observer)->push_back({object, getNetInfo()});
}

bool runMainLoopUntil(const std::vector<Seen>& seen, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < count && std::chrono::steady_clock::now() < until)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
    return seen.size() >= count;
}

TEST(ReachabilityNotification, EachChangeIsPostedWithItsWatchAfterTheCacheHasIt) {
    EXPECT_STREQ(CFStringGetCStringPtr(kNetworkReachabilityChangedNotification, kCFStringEncodingUTF8),
                 "kNetworkReachabilityChangedNotification");
    std::vector<Seen> seen;
    CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), &seen, observe,
                                    CFSTR("kNetworkReachabilityChangedNotification"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    // Away from what the load-time watch saw first (the machine's own
    // network), then back: two changes.
    const bool reachable = TarnReachability::getCacheReachabilityStatus(false) == kTarnReachable;
    SCNetworkReachabilityFeedFlags(reachable ? 0 : kSCNetworkReachabilityFlagsReachable);
    ASSERT_TRUE(runMainLoopUntil(seen, 1));
    SCNetworkReachabilityFeedFlags(reachable ? kSCNetworkReachabilityFlagsReachable : 0);
    ASSERT_TRUE(runMainLoopUntil(seen, 2));
    SCNetworkReachabilityStopFeed();
    CFNotificationCenterRemoveObserver(CFNotificationCenterGetLocalCenter(), &seen, nullptr, nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].object, nullptr);
    EXPECT_EQ(seen[1].object, seen[0].object) << "the load-time watch both times";
    EXPECT_EQ(seen[0].netInfo, reachable ? -1 : 1);
    EXPECT_EQ(seen[1].netInfo, reachable ? 1 : -1);
}

}  // namespace
