// The reachability queries over the cached status, and the mobile-network stubs.

#include "objc/TarnReachability.h"
#include "objc/platform_comm.h"
#include "objc/scope_autoreleasepool.h"
#include "xlogger/xlogger.h"

// Looks the status up on the calling thread and drops the returned value; isNetworkConnected and
// getNetInfo then find it in the cache.
void FlushReachability() { TarnReachability::getCacheReachabilityStatus(true); }

// Answers from the cache without asking the system, so the result is as old as the last change or
// flush.
bool isNetworkConnected() {
    Scope_AutoReleasePool pool;
    int status = TarnReachability::getCacheReachabilityStatus(false);
    return status == kTarnReachable || status == kTarnReachableViaWWAN;
}

int getNetInfo() {
    xscope2(LevelVerbose, "", __FUNCTION__);
    Scope_AutoReleasePool pool;
    switch (TarnReachability::getCacheReachabilityStatus(false)) {
        case kTarnReachable:
            return 1;
        case kTarnReachableViaWWAN:
            return 2;
        default:
            return -1;
    }
}

int getSignal(bool) {
    xscope2(LevelVerbose, "", __FUNCTION__);
    Scope_AutoReleasePool pool;
    return 0;
}

bool getCurSIMInfo(SIMInfo&) { return false; }

// The result of getNetInfo is dropped and the record stays as the caller passed it.
bool getAPNInfo(APNInfo&) {
    getNetInfo();
    return false;
}

bool getCurRadioAccessNetworkInfo(RadioAccessNetworkInfo&) { return false; }
