#pragma once

// Network reachability: whether a host (an address, or a name that is
// resolved first) can be reached from this machine, as flags, and a callback
// when those flags change.
//
// The kernel is the source of truth: the flags come from a route lookup for
// the target (what `ip route get` asks), redone on every link, address or
// route change that rtnetlink reports; no copy of the routing tables is kept.
//   Reachable            a route exists and its interface is up with a carrier
//   IsDirect             ... and the target lies on a directly connected network
//                        (no gateway), or is this machine's own address
//   IsLocalAddress       the target is an address of this machine
//   TransientConnection  the route leaves through a point-to-point interface
// The zero addresses stand for the internet connection: 0.0.0.0 is reachable
// when an IPv4 default route is, and :: when a default route of either family
// is (IPv6 ones first). Bits this platform cannot
// tell (connection required, on demand, WWAN) stay clear.
//
// A scheduled target reports each change of its flags once, through its
// callback, on the run loop it is scheduled on or on the serial dispatch queue
// it was given; the flags at the time of scheduling are the baseline and are
// not reported. While scheduled, the target is kept alive by the layer.
//
// For tests, SystemConfiguration/SCNetworkReachabilityFeed.h replaces the
// kernel's answer with flags that a test feeds.

#include <sys/socket.h>

#include "CoreFoundation/CFRunLoop.h"
#include "dispatch/dispatch.h"

typedef struct OpaqueSCNetworkReachability* SCNetworkReachabilityRef;
typedef uint32_t SCNetworkReachabilityFlags;

enum {
    kSCNetworkReachabilityFlagsTransientConnection = 1 << 0,
    kSCNetworkReachabilityFlagsReachable = 1 << 1,
    kSCNetworkReachabilityFlagsConnectionRequired = 1 << 2,
    kSCNetworkReachabilityFlagsConnectionOnTraffic = 1 << 3,
    kSCNetworkReachabilityFlagsInterventionRequired = 1 << 4,
    kSCNetworkReachabilityFlagsConnectionOnDemand = 1 << 5,
    kSCNetworkReachabilityFlagsIsLocalAddress = 1 << 16,
    kSCNetworkReachabilityFlagsIsDirect = 1 << 17,
    kSCNetworkReachabilityFlagsIsWWAN = 1 << 18,
    kSCNetworkReachabilityFlagsConnectionAutomatic = kSCNetworkReachabilityFlagsConnectionOnTraffic,
};

typedef void (*SCNetworkReachabilityCallBack)(SCNetworkReachabilityRef target,
                                              SCNetworkReachabilityFlags flags, void* info);
typedef struct {
    CFIndex version;  // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    void* copyDescription;  // unused
} SCNetworkReachabilityContext;

// Null for an address of another family than IPv4 or IPv6, or an empty name.
// Creating asks nothing of the kernel and opens nothing.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(CFAllocatorRef allocator,
                                                                const struct sockaddr* address);
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(CFAllocatorRef allocator, const char* nodename);

// The current flags; false when the kernel could not be asked (then *flags is
// 0). A name that does not resolve gives true and 0.
Boolean SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags* flags);

// A null callout removes the callback.
Boolean SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target,
                                         SCNetworkReachabilityCallBack callout,
                                         SCNetworkReachabilityContext* context);

// A target is scheduled on one run loop (in one or more modes) or on one
// queue, not both. Unscheduling the last mode stops the watch.
Boolean SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef runLoop,
                                                 CFRunLoopMode runLoopMode);
Boolean SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef runLoop,
                                                   CFRunLoopMode runLoopMode);
// A null queue stops the watch. The watch on a queue reads the kernel on a
// thread of its own, which ends when the watch stops.
Boolean SCNetworkReachabilitySetDispatchQueue(SCNetworkReachabilityRef target, dispatch_queue_t queue);
