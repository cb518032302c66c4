#pragma once

// The toolkit's reachability watch over the system's reachability service
// (SystemConfiguration/SCNetworkReachability.h), and the process-wide cached
// status that the network queries of objc/platform_comm.h read.
//
// Every program that links the toolkit creates, while it loads, a watch for
// the internet connection scheduled on the main run loop and caches its
// status. Changes reach the cache only while the main run loop runs; in a
// program that never runs it the cache keeps the load-time status. Each change
// is also posted as kNetworkReachabilityChangedNotification. The watch
// costs a route lookup and two descriptors, starts no thread and is never
// torn down, so nothing of it runs during static destruction.

#include <sys/socket.h>

#include <atomic>
#include <string>

#include "CoreFoundation/CFString.h"
#include "SystemConfiguration/SCNetworkReachability.h"

// Reachability status.
enum {
    kTarnNotReachable = 0,
    kTarnReachable = 1,
    kTarnReachableViaWWAN = 2,  // never produced on this platform
};

// The notification posted on the local notification centre
// (CoreFoundation/CFNotificationCenter.h) after a watch's change has reached
// the cache, with the watch as its object. Nothing in the system observes it.
extern const CFStringRef kNetworkReachabilityChangedNotification;

// Reference counted: an object comes with one reference, which the caller
// owns and gives back with release() (there is no autorelease pool on this
// platform).
class TarnReachability {
public:
    // Null when the system refuses the target.
    static TarnReachability* reachabilityWithHostName(const std::string& hostName);
    static TarnReachability* reachabilityWithAddress(const struct sockaddr* hostAddress);
    // The IPv4 zero address, or the IPv6 one when the IPv4 status is 0.
    static TarnReachability* reachabilityForInternetConnection();
    // The IPv4 link-local network 169.254.0.0, read with the local Wi-Fi interpretation.
    static TarnReachability* reachabilityForLocalWiFi();

    // NO: the cached status; YES: the status of a fresh internet-connection
    // object, which is also stored in the cache.
    static int getCacheReachabilityStatus(bool flush);

    // Installs the change callback and schedules the target on the main run
    // loop in the default mode; true when both succeed.
    bool TarnstartNotifier();
    void TarnstopNotifier();

    int currentReachabilityStatus();
    bool connectionRequired();
    int networkStatusForFlags(SCNetworkReachabilityFlags flags);
    int localWiFiStatusForFlags(SCNetworkReachabilityFlags flags);

    TarnReachability* retain();
    void release();

    SCNetworkReachabilityRef reachabilityRef;
    bool localWiFiRef;

private:
    explicit TarnReachability(SCNetworkReachabilityRef target);
    ~TarnReachability();  // stops the notifier and releases the target

    TarnReachability(const TarnReachability&) = delete;
    TarnReachability& operator=(const TarnReachability&) = delete;

    std::atomic<long> m_references;
};

// Referenced by the toolkit's link options so that the load-time watch is
// part of every program that links the toolkit.
extern "C" void toolkit_reachability_load_watch(void);
