/*
 * Wraps a system reachability target in a reference-counted object, reduces its flags to a status
 * and keeps one cached status for the process. While the program loads, g_loadTimeWatch creates a
 * watch, starts its notifier and stores the first status. Later the cache is overwritten by
 * ReachabilityCallback, scheduled on the main run loop, and by getCacheReachabilityStatus(true) on
 * the calling thread. A reference obtained from a factory must be matched by release(), and the
 * last release stops the notifier before it lets go of the target.
 */
#include "objc/TarnReachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include "CoreFoundation/CFNotificationCenter.h"
#include "objc/scope_autoreleasepool.h"

const CFStringRef kNetworkReachabilityChangedNotification = CFSTR("kNetworkReachabilityChangedNotification");

namespace {

// The watch created at load, kept for the life of the process, and the cached
// status. The cache is atomic: it is written on the main thread and on any
// thread that flushes it.
TarnReachability* gs_TarnnetReach = nullptr;
std::atomic<int> gs_Tarnstatus{kTarnNotReachable};

// The info pointer is the watch that TarnstartNotifier put in the context. The status is asked for
// afresh and not taken from the flags argument, so localWiFiRef decides how the flags are read.
void ReachabilityCallback(SCNetworkReachabilityRef, SCNetworkReachabilityFlags, void* info) {
    Scope_AutoReleasePool pool;
    auto* reachability = static_cast<TarnReachability*>(info);
    gs_Tarnstatus = reachability->currentReachabilityStatus();
    CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(),
                                         kNetworkReachabilityChangedNotification, reachability, nullptr,
                                         true);
}

TarnReachability* zeroAddress(int family) {
    struct sockaddr_storage storage = {};
    storage.ss_family = static_cast<sa_family_t>(family);
    return TarnReachability::reachabilityWithAddress(reinterpret_cast<struct sockaddr*>(&storage));
}

// The load-time watch. It asks the kernel for a route or two and opens the
// watch's descriptors; with no network, no run loop and no configuration it
// just caches 0.
struct LoadTimeWatch {
    LoadTimeWatch() {
        TarnReachability* watch = TarnReachability::reachabilityForInternetConnection();
        if (watch == nullptr) return;
        gs_TarnnetReach = watch;  // retained: the reference the factory gave
        gs_TarnnetReach->TarnstartNotifier();
        // Read after the notifier is started: in the other order, a change between the two steps
        // would be neither read nor reported.
        gs_Tarnstatus = gs_TarnnetReach->currentReachabilityStatus();
    }
    // No destructor: the watch is never stopped.
};

LoadTimeWatch g_loadTimeWatch;

}  // namespace

// The body does nothing. A reference to this symbol makes the linker take the object file out of a
// static library, and g_loadTimeWatch comes with it.
extern "C" void toolkit_reachability_load_watch(void) {}

TarnReachability::TarnReachability(SCNetworkReachabilityRef target)
    : reachabilityRef(target), localWiFiRef(false), m_references(1) {}

TarnReachability::~TarnReachability() {
    // Unscheduling has to come first, because the target holds a plain pointer to this object that
    // a later callback would still use.
    TarnstopNotifier();
    CFRelease(reachabilityRef);
}

TarnReachability* TarnReachability::retain() {
    m_references.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void TarnReachability::release() {
    // The release half publishes this owner's writes and the acquire half lets the deleting thread
    // see those of the others. In retain() relaxed is enough, since the caller already holds a
    // reference.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

TarnReachability* TarnReachability::reachabilityWithHostName(const std::string& hostName) {
    SCNetworkReachabilityRef target = SCNetworkReachabilityCreateWithName(nullptr, hostName.c_str());
    return target != nullptr ? new TarnReachability(target) : nullptr;
}

TarnReachability* TarnReachability::reachabilityWithAddress(const struct sockaddr* hostAddress) {
    SCNetworkReachabilityRef target = SCNetworkReachabilityCreateWithAddress(nullptr, hostAddress);
    return target != nullptr ? new TarnReachability(target) : nullptr;
}

// An unreachable IPv4 object is given back before the IPv6 one replaces it. The IPv6 object is
// returned whatever its status, and may be null, so callers have to test the pointer.
TarnReachability* TarnReachability::reachabilityForInternetConnection() {
    TarnReachability* ipv4 = zeroAddress(AF_INET);
    if (ipv4 != nullptr && ipv4->currentReachabilityStatus() != kTarnNotReachable) return ipv4;
    if (ipv4 != nullptr) ipv4->release();
    return zeroAddress(AF_INET6);
}

TarnReachability* TarnReachability::reachabilityForLocalWiFi() {
    struct sockaddr_in linkLocal = {};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0
    TarnReachability* reachability = reachabilityWithAddress(reinterpret_cast<struct sockaddr*>(&linkLocal));
    if (reachability != nullptr) reachability->localWiFiRef = true;
    return reachability;
}

int TarnReachability::getCacheReachabilityStatus(bool flush) {
    if (!flush) return gs_Tarnstatus.load();
    // A flush asks a temporary object and leaves the load-time watch alone. If none can be made, 0
    // is both cached and returned.
    TarnReachability* fresh = reachabilityForInternetConnection();
    int status = fresh != nullptr ? fresh->currentReachabilityStatus() : kTarnNotReachable;
    if (fresh != nullptr) fresh->release();
    gs_Tarnstatus = status;
    return status;
}

bool TarnReachability::TarnstartNotifier() {
    // The context has no retain callback, so scheduling does not keep this object alive; someone
    // must hold a reference for as long as changes are wanted.
    SCNetworkReachabilityContext context = {0, this, nullptr, nullptr, nullptr};
    if (!SCNetworkReachabilitySetCallback(reachabilityRef, ReachabilityCallback, &context)) return false;
    return SCNetworkReachabilityScheduleWithRunLoop(reachabilityRef, CFRunLoopGetMain(),
                                                    kCFRunLoopDefaultMode);
}

void TarnReachability::TarnstopNotifier() {
    if (reachabilityRef != nullptr)
        SCNetworkReachabilityUnscheduleFromRunLoop(reachabilityRef, CFRunLoopGetMain(),
                                                   kCFRunLoopDefaultMode);
}

int TarnReachability::currentReachabilityStatus() {
    SCNetworkReachabilityFlags flags = 0;
    if (!SCNetworkReachabilityGetFlags(reachabilityRef, &flags)) return kTarnNotReachable;
    return localWiFiRef ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

bool TarnReachability::connectionRequired() {
    SCNetworkReachabilityFlags flags = 0;
    if (!SCNetworkReachabilityGetFlags(reachabilityRef, &flags)) return false;
    return (flags & kSCNetworkReachabilityFlagsConnectionRequired) != 0;
}

// Reachable alone gives 1. Reachable with ConnectionRequired gives 0, unless the connection comes
// up by itself: adding ConnectionOnDemand or ConnectionOnTraffic gives 1 again, and adding
// InterventionRequired to that brings it back to 0.
int TarnReachability::networkStatusForFlags(SCNetworkReachabilityFlags flags) {
    if ((flags & kSCNetworkReachabilityFlagsReachable) == 0) return kTarnNotReachable;
    if ((flags & kSCNetworkReachabilityFlagsConnectionRequired) == 0) return kTarnReachable;
    if ((flags &
         (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand)) &&
        (flags & kSCNetworkReachabilityFlagsInterventionRequired) == 0)
        return kTarnReachable;
    return kTarnNotReachable;
}

// Both bits are needed: an address reached through a gateway lacks IsDirect and gives 0.
// ConnectionRequired plays no part here.
int TarnReachability::localWiFiStatusForFlags(SCNetworkReachabilityFlags flags) {
    const SCNetworkReachabilityFlags both =
        kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect;
    return (flags & both) == both ? kTarnReachable : kTarnNotReachable;
}
